// Every kernel this processor supports against the byte-wise definition.
// The input's first bytes choose the starting register, an offset into the
// buffer and how often the rest is repeated, so that short inputs reach the
// vector kernels' long paths too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "portable/Crc32Kernels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 6;
    constexpr std::size_t kAlignment = 64;
    if (size < kHeader) return 0;
    std::uint32_t start;
    std::memcpy(&start, data, sizeof start);
    const std::size_t offset = data[4] % kAlignment;
    const std::size_t repeats = 1 + data[5] % 64;
    const std::uint8_t* body = data + kHeader;
    const std::size_t bodySize = size - kHeader;

    // Exactly sized after the offset, so a read past the end is caught.
    std::vector<unsigned char> storage(offset + bodySize * repeats);
    for (std::size_t r = 0; r < repeats && bodySize != 0; ++r) {
        std::memcpy(storage.data() + offset + r * bodySize, body, bodySize);
    }
    const unsigned char* message = storage.data() + offset;
    const std::size_t length = bodySize * repeats;

    const auto kernels = halvorix::Crc32Kernels();
    const std::uint32_t expected = kernels.back().update(start, message, length);
    for (const halvorix::Crc32Kernel& kernel : kernels) {
        if (kernel.supported() && kernel.update(start, message, length) != expected) std::abort();
    }
    return 0;
}
