#include "base/Failure.h"
#include "portable/NumberConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace halvorix {
namespace {

using namespace std::string_view_literals;

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

struct NumberCase {
    std::string_view text;
    std::int32_t expected;
};

TEST(ConvertNumber, AcceptsBlanksSignAndDecimalOrMarkedHexadecimal) {
    constexpr NumberCase kCases[] = {
        {"0", 0},
        {"  42", 42},
        {"+7", 7},
        {"-0", 0},
        {"012", 12},
        {"0000000000000000000012", 12},
        {"   -12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", kInt32Min},
        {"+2147483647", 2147483647},
        {"-0x10", -16},
        {"0x10", 16},
        {"0XFF", 255},
        {"x7f", 127},
        {"X7F", 127},
        {"$aBcD", 0xABCD},
        {"  +$10", 16},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"-$FFFFFFFF", 1},
        {"$80000000", kInt32Min},
        {"-$80000000", kInt32Min},  // negation wraps in 32 bits
        {"-$1", -1},
        // Leading zeros are not significant digits.
        {"$000000001", 1},
        {"0x00000000FFFFFFFF", -1},
        {"$0", 0},
    };
    for (const auto& c : kCases) {
        EXPECT_NO_THROW(EXPECT_EQ(ConvertNumber(c.text), c.expected) << c.text) << c.text;
    }
}

TEST(ConvertNumber, RejectsEverythingElse) {
    constexpr std::string_view kTexts[] = {
        "",
        " ",
        "12 ",
        "- 5",
        "+ 5",
        "1e3",
        "2147483648",
        "-2147483649",
        "99999999999999999999999",
        "\t5",
        "\n5",
        "0x",
        "$",
        "x",
        "-",
        "+",
        "$123456789",
        "0x100000000",
        "+-1",
        "--1",
        "0x-1",
        "$+1",
        "5a",
        "0xG",
        "$FFFFFFFF ",
        "00x10",
        "0$10",
        "1,000",
        "1.5",
        "5\0"sv,
        "\x35\xB9"sv,
    };
    for (const std::string_view text : kTexts) EXPECT_THROW(ConvertNumber(text), Failure) << '"' << text << '"';
}

}  // namespace
}  // namespace halvorix
