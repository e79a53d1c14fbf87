#include "portable/StreamListing.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace halvorix {
namespace {

// FILE_STREAM_INFORMATION's fields, by their offsets.
constexpr std::size_t kNextEntryOffsetAt = 0;
constexpr std::size_t kStreamNameLengthAt = 4;
constexpr std::size_t kStreamNameAt = 24;
constexpr std::size_t kRecordAlignment = 8;

constexpr std::u16string_view kMainStream = u"::$DATA";
constexpr std::u16string_view kDataType = u"$DATA";
// A stream's name would reach beyond it as a path.
constexpr std::u16string_view kNeverInStreamNames{u"\0\\/", 3};

std::uint32_t ReadUint32(const unsigned char* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char16_t c) {
            return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// ":name:TYPE", or ":name" where the type is left out (then $DATA): the
// type of a named stream, or nothing for a text that is no stream name.
std::optional<std::u16string_view> TypeOfNamedStream(std::u16string_view name) {
    if (name.size() < 2 || name[0] != u':') return std::nullopt;
    if (name.find_first_of(kNeverInStreamNames) != std::u16string_view::npos) return std::nullopt;
    const std::size_t typeColon = name.find(u':', 1);
    if (typeColon == 1) return std::nullopt;  // "::TYPE", the main stream's form
    if (typeColon == std::u16string_view::npos) return kDataType;
    if (name.find(u':', typeColon + 1) != std::u16string_view::npos) return std::nullopt;
    return name.substr(typeColon + 1);
}

}  // namespace

std::optional<std::vector<std::u16string>> NamedDataStreams(const unsigned char* records, std::size_t written) {
    std::vector<std::u16string> names;
    if (written == 0) return names;
    for (std::size_t at = 0;;) {
        if (written - at < kStreamNameAt) return std::nullopt;
        const std::uint32_t next = ReadUint32(records + at + kNextEntryOffsetAt);
        const std::uint32_t nameBytes = ReadUint32(records + at + kStreamNameLengthAt);
        if (nameBytes % sizeof(char16_t) != 0 || nameBytes > written - at - kStreamNameAt) {
            return std::nullopt;
        }
        std::u16string name(nameBytes / sizeof(char16_t), u'\0');
        std::memcpy(name.data(), records + at + kStreamNameAt, nameBytes);
        // A file system may name the main stream with no name at all.
        if (!name.empty() && !EqualsAsciiNoCase(name, kMainStream)) {
            const std::optional<std::u16string_view> type = TypeOfNamedStream(name);
            if (!type) return std::nullopt;
            if (EqualsAsciiNoCase(*type, kDataType)) names.push_back(std::move(name));
        }
        if (next == 0) return names;
        if (next < kStreamNameAt + nameBytes || next % kRecordAlignment != 0 || next >= written - at) {
            return std::nullopt;
        }
        at += next;
    }
}

}  // namespace halvorix
