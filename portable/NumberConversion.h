#pragma once
#include <cstdint>
#include <string_view>

namespace halvorix {

// Argument text to a signed 32-bit number; throws Failure on any text that is
// not exactly blanks, an optional sign and decimal or marked hexadecimal digits.
std::int32_t ConvertNumber(std::string_view text);

}  // namespace halvorix
