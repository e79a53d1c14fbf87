#include "tests/wine/hostile/HostileKeywords.h"

#include <algorithm>
#include <cstdio>

namespace halvorix::hostile {
namespace {

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

}  // namespace

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return text;
}

const KeywordRow* FindKeyword(std::string_view keywordText) {
    const std::string upper = UpperAscii(std::string(keywordText));
    for (const KeywordRow& row : kKeywords) {
        if (upper == row.keyword) return &row;
    }
    return nullptr;
}

std::string_view TextAt(const std::vector<std::string>& texts, std::size_t i) {
    return i < texts.size() ? std::string_view(texts[i]) : std::string_view();
}

std::optional<std::int32_t> PlannedNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string_view rest = text.substr(i);
    bool hex = false;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        hex = true;
        rest.remove_prefix(2);
    } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
        hex = true;
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    if (hex) {
        if (!std::all_of(rest.begin(), rest.end(), IsHexDigit)) return std::nullopt;
        while (rest.size() > 1 && rest[0] == '0') rest.remove_prefix(1);
        if (rest.size() > 8) return std::nullopt;
        std::uint32_t bits = 0;
        for (char c : rest) bits = bits * 16 + static_cast<std::uint32_t>(HexValue(c));
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    if (!std::all_of(rest.begin(), rest.end(), IsDigit)) return std::nullopt;
    std::int64_t value = 0;
    for (char c : rest) {
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::uint16_t PlannedDigits(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) value = (value * 10 + static_cast<unsigned char>(c) - 48) & 0xFFFFu;
    return static_cast<std::uint16_t>(value);
}

bool DateTimeExists(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const unsigned days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day >= 1 && day <= days;
}

bool IsOption(std::string_view argument, std::string_view word) { return UpperAscii(std::string(argument)) == word; }

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && UpperAscii(std::string(text.substr(0, start.size()))) == UpperAscii(std::string(start));
}

std::string Escaped(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string Escaped(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + Escaped(texts[i]);
    return out + "]";
}

}  // namespace halvorix::hostile
