#include "portable/DigitConversion.h"

namespace halvorix {

std::uint16_t ConvertDigits(std::string_view text) {
    // Unsigned 16-bit arithmetic wraps modulo 65536 at every step, and a byte
    // below '0' simply subtracts: " 7" gives (-16) * 10 + 7.
    std::uint16_t value = 0;
    for (const char c : text) {
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned char>(c) - 48u);
    }
    return value;
}

}  // namespace halvorix
