// Which dates and times exist, and their MS-DOS packing. Built natively and
// into the Windows tests.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/Failure.h"
#include "portable/DateRules.h"

namespace halvorix {
namespace {

struct Fields {
    std::uint16_t year, month, day, hour, minute, second, millisecond;
};

bool Exists(const Fields& f) {
    try {
        const CalendarDateTime made = MakeDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
        EXPECT_EQ(made.year, f.year);
        EXPECT_EQ(made.month, f.month);
        EXPECT_EQ(made.day, f.day);
        EXPECT_EQ(made.hour, f.hour);
        EXPECT_EQ(made.minute, f.minute);
        EXPECT_EQ(made.second, f.second);
        EXPECT_EQ(made.millisecond, f.millisecond);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

TEST(DateRules, WhichDatesExist) {
    struct Case {
        const char* what;
        Fields fields;
        bool exists;
    };
    const Case cases[] = {
        {"29 February 2008", {2008, 2, 29, 12, 34, 57, 0}, true},
        {"29 February 2007", {2007, 2, 29, 0, 0, 0, 0}, false},
        {"28 February 2007", {2007, 2, 28, 0, 0, 0, 0}, true},
        {"29 February 1900 (not a leap year)", {1900, 2, 29, 0, 0, 0, 0}, false},
        {"29 February 2000 (a leap year)", {2000, 2, 29, 0, 0, 0, 0}, true},
        {"29 February 2004", {2004, 2, 29, 0, 0, 0, 0}, true},
        {"29 February 2100 (not a leap year)", {2100, 2, 29, 0, 0, 0, 0}, false},
        {"29 February 2400", {2400, 2, 29, 0, 0, 0, 0}, true},
        {"30 February 2000", {2000, 2, 30, 0, 0, 0, 0}, false},
        {"31 April", {2008, 4, 31, 0, 0, 0, 0}, false},
        {"30 April", {2008, 4, 30, 0, 0, 0, 0}, true},
        {"31 June", {2008, 6, 31, 0, 0, 0, 0}, false},
        {"31 September", {2008, 9, 31, 0, 0, 0, 0}, false},
        {"31 November", {2008, 11, 31, 0, 0, 0, 0}, false},
        {"31 December", {2008, 12, 31, 0, 0, 0, 0}, true},
        {"31 January", {2008, 1, 31, 0, 0, 0, 0}, true},
        {"32 January", {2008, 1, 32, 0, 0, 0, 0}, false},
        {"day 0", {2008, 1, 0, 0, 0, 0, 0}, false},
        {"month 0", {2008, 0, 1, 0, 0, 0, 0}, false},
        {"month 13", {2008, 13, 1, 0, 0, 0, 0}, false},
        {"year 0", {0, 1, 1, 0, 0, 0, 0}, false},
        {"year 1", {1, 1, 1, 0, 0, 0, 0}, true},
        {"year 9999, last moment", {9999, 12, 31, 23, 59, 59, 999}, true},
        {"year 10000", {10000, 1, 1, 0, 0, 0, 0}, false},
        {"year 65535", {65535, 1, 1, 0, 0, 0, 0}, false},
        {"hour 24", {2008, 1, 1, 24, 0, 0, 0}, false},
        {"minute 60", {2008, 1, 1, 0, 60, 0, 0}, false},
        {"second 60", {2008, 1, 1, 0, 0, 60, 0}, false},
        {"millisecond 1000", {2008, 1, 1, 0, 0, 0, 1000}, false},
        {"millisecond 999", {2008, 1, 1, 0, 0, 0, 999}, true},
        {"a blank before the day (65383)", {2008, 1, 65383, 0, 0, 0, 0}, false},
        {"a blank after the day 7 (54)", {2008, 1, 54, 0, 0, 0, 0}, false},
        {"a blank after the minute 5 (34)", {2008, 1, 1, 0, 34, 0, 0}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(Exists(c.fields), c.exists) << c.what;
}

TEST(DateRules, PacksTheMsDosDateAndTime) {
    struct Case {
        const char* what;
        Fields fields;
        std::uint32_t packed;
    };
    const Case cases[] = {
        // Date half 14429, time half 25692: the odd second goes down to 56.
        {"29 February 2008, 12:34:57", {2008, 2, 29, 12, 34, 57, 0}, 0x385D645Cu},
        {"the same at 12:34:56", {2008, 2, 29, 12, 34, 56, 0}, 0x385D645Cu},
        {"1 January 1980, midnight", {1980, 1, 1, 0, 0, 0, 0}, 0x00210000u},
        {"31 December 2107, 23:59:59", {2107, 12, 31, 23, 59, 59, 0}, (127u << 25 | 12u << 21 | 31u << 16) | 0xBF7Du},
        {"31 December 1979", {1979, 12, 31, 23, 59, 59, 0}, 0},
        {"1 January 2108", {2108, 1, 1, 0, 0, 0, 0}, 0},
        {"year 1", {1, 1, 1, 0, 0, 0, 0}, 0},
        {"year 9999", {9999, 12, 31, 0, 0, 0, 0}, 0},
        {"milliseconds do not count",
         {2000, 6, 15, 8, 9, 10, 999},
         (20u << 25 | 6u << 21 | 15u << 16) | (8u << 11 | 9u << 5 | 5u)},
    };
    for (const Case& c : cases) {
        const Fields& f = c.fields;
        const CalendarDateTime when = MakeDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
        EXPECT_EQ(PackFileDate(when), c.packed) << c.what;
    }
    const CalendarDateTime leapDay = MakeDateTime(2008, 2, 29, 12, 34, 57, 0);
    EXPECT_EQ(PackFileDate(leapDay) >> 16, 14429u);
    EXPECT_EQ(PackFileDate(leapDay) & 0xFFFF, 25692u);
}

}  // namespace
}  // namespace halvorix
