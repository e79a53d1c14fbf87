// Number and digit conversion of arbitrary argument bytes, checked against a
// reference reading of the same grammar and against the renderings.
#include "base/Failure.h"
#include "portable/NumberConversion.h"
#include "portable/DigitConversion.h"
#include "portable/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using halvorix::ConvertDigits;
using halvorix::ConvertNumber;
using halvorix::Failure;

std::optional<std::int32_t> TryConvert(std::string_view text) {
    try {
        return ConvertNumber(text);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// Blanks, a sign, then decimal digits or a marker and hexadecimal digits,
// read with the string operations of the standard library.
std::optional<std::int32_t> ReferenceConvert(std::string_view text) {
    std::string_view body = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    const bool negative = body.starts_with('-');
    if (negative || body.starts_with('+')) body.remove_prefix(1);
    std::size_t marker = 0;
    for (const std::string_view prefix : {"$", "x", "X", "0x", "0X"}) {
        if (body.starts_with(prefix)) marker = prefix.size();
    }
    const bool hex = marker != 0;
    std::string_view digits = body.substr(marker);
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > (hex ? 8u : 10u)) return std::nullopt;
    std::uint64_t magnitude = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hex ? 16 : 10);
    if (hex) {
        const auto bits = static_cast<std::uint32_t>(magnitude);
        return static_cast<std::int32_t>(negative ? ~bits + 1 : bits);
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::uint32_t folded = 0;
    for (const unsigned char c : text) folded = (folded * 10 + c + 65536 - 48) % 65536;
    if (ConvertDigits(text) != folded) __builtin_trap();

    const std::optional<std::int32_t> value = TryConvert(text);
    if (value != ReferenceConvert(text)) __builtin_trap();
    if (value) {
        if (TryConvert(halvorix::IntegerText(*value)) != value) __builtin_trap();
        const std::string hex = "$" + halvorix::HexadecimalText(static_cast<std::uint32_t>(*value), 0);
        if (TryConvert(hex) != value) __builtin_trap();
    }
    return 0;
}
