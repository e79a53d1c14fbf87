#include "base/AsciiText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace halvorix {
namespace {

using namespace std::string_literals;

TEST(UpperAscii, ChangesOnlyTheAsciiLowerCaseLetters) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case kCases[] = {
        {"", ""},
        {"hdd", "HDD"},
        {"Free", "FREE"},
        {"az@[`{AZ09", "AZ@[`{AZ09"},  // the neighbours of both letter ranges stay
        // Bytes above 127 are no letters here whatever the code page says:
        // \xE4 is a lower-case letter in 1252, \x82\xA0 a character in 932.
        {"\xE4\xC4\x82\xA0x", "\xE4\xC4\x82\xA0X"},
        {"a\0b"s, "A\0B"s},
    };
    for (const Case& c : kCases) EXPECT_EQ(UpperAscii(c.text), c.expected) << c.text;
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        const bool lower = code >= 'a' && code <= 'z';
        EXPECT_EQ(UpperAscii(c), lower ? static_cast<char>(code - 32) : c) << code;
        EXPECT_EQ(IsAsciiLetter(c), lower || (code >= 'A' && code <= 'Z')) << code;
    }
}

TEST(EqualsAsciiNoCase, WholeTextAgainstAnUpperCaseWord) {
    struct Case {
        std::string_view text;
        std::string_view word;
        bool expected;
    };
    constexpr Case kCases[] = {
        {"unc", "UNC", true},      {"GlobalRoot", "GLOBALROOT", true}, {"", "", true},
        {"UN", "UNC", false},      {"UNCX", "UNC", false},             {"", "UNC", false},
        {"\xF5nc", "UNC", false},  {"unc ", "UNC", false},
    };
    for (const Case& c : kCases) EXPECT_EQ(EqualsAsciiNoCase(c.text, c.word), c.expected) << c.text;
}

}  // namespace
}  // namespace halvorix
