#pragma once
// ASCII-only text helpers: a to z and A to Z are the only letters; every
// other byte, those of the ANSI code page above 127 included, stays as it is.
#include <cstddef>
#include <string>
#include <string_view>

namespace halvorix {

constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

inline std::string UpperAscii(std::string text) {
    for (char& c : text) c = UpperAscii(c);
    return text;
}

// text equals word (given in upper case) but for the case of ASCII letters.
inline bool EqualsAsciiNoCase(std::string_view text, std::string_view upperWord) {
    if (text.size() != upperWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (UpperAscii(text[i]) != upperWord[i]) return false;
    }
    return true;
}

}  // namespace halvorix
