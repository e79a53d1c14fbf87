#include "files/DateRules.h"
#include "extension/Failure.h"

namespace halvorix {

CalendarDateTime MakeDateTime(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) { ThrowFailure("not available yet"); }
std::uint32_t PackFileDate(const CalendarDateTime&) { ThrowFailure("not available yet"); }

}  // namespace halvorix
