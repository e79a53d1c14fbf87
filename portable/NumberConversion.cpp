#include "portable/NumberConversion.h"

#include "base/Failure.h"

#include <algorithm>

namespace halvorix {
namespace {

// Hexadecimal text is the 32 bits of a signed number: eight digits at most,
// not counting leading zeros.
constexpr int kMaxHexSignificantDigits = 8;
constexpr std::uint64_t kLargestPositive = 2147483647;
constexpr std::uint64_t kLargestNegated = 2147483648;

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void NotANumber() { ThrowFailure(); }

// The length of the hexadecimal marker at the start of `text`, 0 when there is none.
std::size_t HexMarkerLength(std::string_view text) {
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
    if (text.starts_with("0x") || text.starts_with("0X")) return 2;
    return 0;
}

std::uint32_t HexBits(std::string_view digits) {
    if (digits.empty()) NotANumber();
    std::uint32_t bits = 0;
    int significant = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0) NotANumber();
        if (significant > 0 || digit != 0) ++significant;
        if (significant > kMaxHexSignificantDigits) NotANumber();
        bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    return bits;
}

// The magnitude of decimal digits, failing as soon as no signed 32-bit value
// could have it.
std::uint64_t DecimalMagnitude(std::string_view digits) {
    if (digits.empty()) NotANumber();
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        if (!IsDecimalDigit(c)) NotANumber();
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > kLargestNegated) NotANumber();
    }
    return magnitude;
}

}  // namespace

std::int32_t ConvertNumber(std::string_view text) {
    // Only the space character counts as a blank; a tab is bad text.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (const std::size_t marker = HexMarkerLength(text); marker != 0) {
        const std::uint32_t bits = HexBits(text.substr(marker));
        // Negation wraps like the 32-bit number it is, so "-$80000000" stays -2^31.
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }
    const std::uint64_t magnitude = DecimalMagnitude(text);
    if (!negative && magnitude > kLargestPositive) NotANumber();
    const auto magnitudeValue = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -magnitudeValue : magnitudeValue);
}

}  // namespace halvorix
