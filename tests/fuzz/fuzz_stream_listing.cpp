// Any bytes read as a stream list: nothing read outside them (the
// sanitizers), and every name given is a named stream's, whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "portable/StreamListing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly sized, so a read past the end is caught.
    const std::vector<unsigned char> records(data, data + size);
    const std::optional<std::vector<std::u16string>> names = halvorix::NamedDataStreams(records.data(), size);
    if (!names) return 0;
    for (const std::u16string& name : *names) {
        if (name.size() < 2 || name[0] != u':' || name[1] == u':' || 2 * name.size() > size) std::abort();
    }
    return 0;
}
