// Which dates and times exist, and their MS-DOS packing.
#include "portable/DateRules.h"

#include "base/Failure.h"

namespace halvorix {
namespace {

constexpr unsigned kFirstYear = 1;
constexpr unsigned kLastYear = 9999;
constexpr unsigned kMonthsInYear = 12;
constexpr unsigned kHoursInDay = 24;
constexpr unsigned kMinutesInHour = 60;
constexpr unsigned kSecondsInMinute = 60;
constexpr unsigned kMillisecondsInSecond = 1000;
constexpr unsigned kDaysInMonth[kMonthsInYear] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The MS-DOS date counts years from 1980 in 7 bits.
constexpr unsigned kDosFirstYear = 1980;
constexpr unsigned kDosLastYear = 2107;
constexpr unsigned kDosMonthShift = 5;
constexpr unsigned kDosYearShift = 9;
constexpr unsigned kDosMinuteShift = 5;
constexpr unsigned kDosHourShift = 11;
constexpr unsigned kDosSecondsPerUnit = 2;
constexpr unsigned kDosDateShift = 16;

constexpr bool IsLeapYear(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr unsigned DaysInMonth(unsigned year, unsigned month) {
    return month == 2 && IsLeapYear(year) ? 29 : kDaysInMonth[month - 1];
}

}  // namespace

CalendarDateTime MakeDateTime(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                              std::uint16_t minute, std::uint16_t second, std::uint16_t millisecond) {
    const bool dateExists = year >= kFirstYear && year <= kLastYear && month >= 1 && month <= kMonthsInYear &&
                            day >= 1 && day <= DaysInMonth(year, month);
    const bool timeExists = hour < kHoursInDay && minute < kMinutesInHour && second < kSecondsInMinute &&
                            millisecond < kMillisecondsInSecond;
    if (!dateExists || !timeExists) ThrowFailure();
    return {year, month, day, hour, minute, second, millisecond};
}

std::uint32_t PackFileDate(const CalendarDateTime& when) {
    if (when.year < kDosFirstYear || when.year > kDosLastYear) return 0;
    const std::uint32_t date =
        when.day | (std::uint32_t{when.month} << kDosMonthShift) | ((when.year - kDosFirstYear) << kDosYearShift);
    const std::uint32_t time = (when.second / kDosSecondsPerUnit) | (std::uint32_t{when.minute} << kDosMinuteShift) |
                               (std::uint32_t{when.hour} << kDosHourShift);
    return (date << kDosDateShift) | time;
}

}  // namespace halvorix
