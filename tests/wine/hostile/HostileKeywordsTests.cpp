// The driver's reading of argument texts, which its checks rest on: it must
// make of a number or a date field what the library makes of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/wine/hostile/HostileKeywords.h"

namespace halvorix::hostile {
namespace {

TEST(HostilePlannedConversions, FollowTheLibrarysNumberRules) {
    struct NumberCase {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const NumberCase numbers[] = {
        {"  42", 42},         {"+7", 7},          {"012", 12},           {"-0x10", -16},    {"$FFFFFFFF", -1},
        {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"$000000001", 1}, {"X1f", 31}, {"-0", 0},
        {"12 ", std::nullopt}, {"- 5", std::nullopt}, {"1e3", std::nullopt}, {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt}, {"\t5", std::nullopt}, {"$123456789", std::nullopt}, {"", std::nullopt},
        {"$", std::nullopt},  {"0x", std::nullopt}, {"--1", std::nullopt},
    };
    for (const NumberCase& c : numbers) EXPECT_EQ(PlannedNumber(c.text), c.value) << Escaped(c.text);

    struct DigitCase {
        const char* text;
        std::uint16_t value;
    };
    const DigitCase digits[] = {{"2008", 2008}, {"07", 7}, {"", 0}, {"65536", 0}, {"7 ", 54}, {" 7", 65383}};
    for (const DigitCase& c : digits) EXPECT_EQ(PlannedDigits(c.text), c.value) << Escaped(c.text);

    EXPECT_TRUE(DateTimeExists(2008, 2, 29, 23, 59, 59));
    EXPECT_FALSE(DateTimeExists(2007, 2, 29, 0, 0, 0));
    EXPECT_FALSE(DateTimeExists(1900, 2, 29, 0, 0, 0));
    EXPECT_TRUE(DateTimeExists(2000, 2, 29, 0, 0, 0));
    EXPECT_FALSE(DateTimeExists(2008, 1, 1, 24, 0, 0));
}

TEST(HostileEscaping, ShowsEveryByteReadably) {
    EXPECT_EQ(Escaped(std::string("C:\\a\"\xE9\x01", 7)), "\"C:\\\\a\\\"\\xE9\\x01\"");
    EXPECT_EQ(Escaped(std::vector<std::string>{"A", ""}), "[\"A\", \"\"]");
}

}  // namespace
}  // namespace halvorix::hostile
