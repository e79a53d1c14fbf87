#pragma once
#include <cstdint>

namespace halvorix {

struct CalendarDateTime {
    std::uint16_t year, month, day, hour, minute, second, millisecond;
};

// Throws Failure when a field is out of range.
CalendarDateTime MakeDateTime(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                              std::uint16_t minute, std::uint16_t second, std::uint16_t millisecond);

// MS-DOS date (high 16 bits) and time (low 16 bits); 0 outside 1980 to 2107.
std::uint32_t PackFileDate(const CalendarDateTime& when);

}  // namespace halvorix
