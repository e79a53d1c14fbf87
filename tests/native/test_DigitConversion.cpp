#include "portable/DigitConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace halvorix {
namespace {

using namespace std::string_view_literals;

TEST(ConvertDigits, FoldsEveryByteAsADigitModulo65536) {
    struct DigitCase {
        std::string_view text;
        std::uint16_t expected;
    };
    constexpr DigitCase kCases[] = {
        {"", 0},
        {"2008", 2008},
        {"07", 7},
        {"9", 9},
        {"65535", 65535},
        {"65536", 0},
        {"65537", 1},
        {"131073", 1},
        {"7 ", 54},      // 70 + 32 - 48
        {" 7", 65383},   // (32 - 48) * 10 + 7 wrapped
        {"-1", 65507},   // (45 - 48) * 10 + 1 wrapped
        {"A", 17},
        {"\xFF", 207},   // byte 255, not a negative char
        {"\x80", 80},
        {"\x00"sv, 65488},
        {"99999999999999999999", 65535},
    };
    for (const auto& c : kCases) EXPECT_EQ(ConvertDigits(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace halvorix
