// The reading of a file's stream list, record by record, and the lists it
// refuses because they may hide a stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "portable/StreamListing.h"

namespace halvorix {
namespace {

using Names = std::vector<std::u16string>;

struct Record {
    Record(std::u16string name, std::optional<std::uint32_t> next = {}, std::optional<std::uint32_t> nameBytes = {})
        : name(std::move(name)), next(next), nameBytes(nameBytes) {}
    std::u16string name;
    std::optional<std::uint32_t> next;       // the next record's offset as written; where empty, where it lies
    std::optional<std::uint32_t> nameBytes;  // the name's length as written; where empty, its own
};

// The records laid out as the system lays them out: each on an 8-byte
// boundary (where packed, right after the one before), the last one's next
// offset 0.
std::vector<unsigned char> Layout(const std::vector<Record>& records, bool packed = false) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const std::size_t start = bytes.size();
        const auto nameBytes = static_cast<std::uint32_t>(r.name.size() * sizeof(char16_t));
        const std::size_t end = start + 24 + nameBytes;
        const std::size_t padded = packed ? end : (end + 7) / 8 * 8;
        bytes.resize(i + 1 == records.size() ? end : padded);
        const std::uint32_t next = r.next.value_or(i + 1 == records.size() ? 0 : padded - start);
        const std::uint32_t length = r.nameBytes.value_or(nameBytes);
        const std::uint64_t size = 1000 + i;
        std::memcpy(&bytes[start], &next, 4);
        std::memcpy(&bytes[start + 4], &length, 4);
        std::memcpy(&bytes[start + 8], &size, 8);
        std::memcpy(&bytes[start + 16], &size, 8);
        std::memcpy(&bytes[start + 24], r.name.data(), nameBytes);
    }
    return bytes;
}

std::optional<Names> Read(const std::vector<Record>& records) {
    const std::vector<unsigned char> bytes = Layout(records);
    return NamedDataStreams(bytes.data(), bytes.size());
}

TEST(StreamListing, NamedDataStreamsInTheirOrder) {
    struct Case {
        const char* what;
        std::vector<Record> records;
        Names named;
    };
    const Case cases[] = {
        {"nothing written: a file system that lists no stream", {}, {}},
        {"the main stream alone", {{u"::$DATA"}}, {}},
        {"the main stream with an empty name", {{u""}, {u":a:$DATA"}}, {u":a:$DATA"}},
        {"two named streams after the main one",
         {{u"::$DATA"}, {u":Zone.Identifier:$DATA"}, {u":thumb:$DATA"}},
         {u":Zone.Identifier:$DATA", u":thumb:$DATA"}},
        {"a named stream before the main one, the type in any case",
         {{u":a:$data"}, {u"::$Data"}},
         {u":a:$data"}},
        {"an empty file's one named stream", {{u":only:$DATA"}}, {u":only:$DATA"}},
        {"a name without its type is a data stream", {{u"::$DATA"}, {u":plain"}}, {u":plain"}},
        {"a stream of another type is no data", {{u"::$DATA"}, {u":log:$LOGGED_UTILITY_STREAM"}}, {}},
        {"a name of one character", {{u":x:$DATA"}}, {u":x:$DATA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.records), std::optional<Names>(c.named));
    }
}

TEST(StreamListing, AListThatMayHideAStreamIsRefused) {
    struct Case {
        const char* what;
        std::vector<Record> records;
    };
    const Case cases[] = {
        {"the next record past what was written", {{u"::$DATA", 4096}}},
        {"the next record within its own name", {{u":a:$DATA", 24}, {u":b:$DATA"}}},
        {"the next record off its boundary", {{u"::$DATA", 44}, {u":b:$DATA"}}},
        {"a name running past what was written", {{u":a:$DATA", std::nullopt, 400}}},
        {"a name of an odd number of bytes", {{u":a:$DATA", std::nullopt, 7}}},
        {"a name without its colon", {{u"a:$DATA"}}},
        {"a name with a backslash", {{u":..\\b:$DATA"}}},
        {"a name with a slash", {{u":a/b:$DATA"}}},
        {"a name with three colons", {{u":a:b:$DATA"}}},
        {"an empty stream name", {{u"::"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.records), std::nullopt);
    }
}

TEST(StreamListing, ARecordCutShortOrOffItsBoundaryIsRefused) {
    std::vector<unsigned char> bytes = Layout({{u"::$DATA"}, {u":zone:$DATA"}});
    for (std::size_t written = 1; written < bytes.size(); ++written) {
        SCOPED_TRACE(written);
        const std::optional<Names> names = NamedDataStreams(bytes.data(), written);
        // Cut within the first record, or within the second's: nothing whole
        // can be read as the list.
        EXPECT_EQ(names, std::nullopt);
    }
    const std::vector<unsigned char> packed = Layout({{u"::$DATA"}, {u":zone:$DATA"}}, true);
    EXPECT_EQ(NamedDataStreams(packed.data(), packed.size()), std::nullopt) << "a record off its boundary";
    const std::u16string withNul(u":a\0b:$DATA", 10);
    EXPECT_EQ(Read({{withNul}}), std::nullopt) << "a name with a NUL";
}

}  // namespace
}  // namespace halvorix
