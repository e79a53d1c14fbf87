#pragma once
#include <cstdint>
#include <string_view>

namespace halvorix {

// Date field text to an unsigned 16-bit number. Never fails: every byte counts
// as a digit (code - 48) and the value wraps modulo 65536.
std::uint16_t ConvertDigits(std::string_view text);

}  // namespace halvorix
