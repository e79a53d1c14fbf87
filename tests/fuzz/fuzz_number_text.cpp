// Renderings of arbitrary values under arbitrary separators: every text must
// have the shape of its form and stand for the value it renders.
#include "portable/NumberText.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using halvorix::NumberSettings;

[[noreturn]] void Fail() { __builtin_trap(); }

void Check(bool condition) {
    if (!condition) Fail();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::uint64_t Magnitude(std::int64_t v) { return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); }

std::uint64_t ParseUnsigned(std::string_view digits, int base = 10) {
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
    Check(error == std::errc{} && end == digits.data() + digits.size());
    return n;
}

void CheckIntegerText(std::int64_t v) {
    const std::string text = halvorix::IntegerText(v);
    std::int64_t back = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
    Check(error == std::errc{} && end == text.data() + text.size() && back == v);
    Check(text[0] != '+' && (text == "0" || text.find_first_not_of('-') == text.find_first_not_of("-0")));
}

void CheckFloatingText(std::int64_t v, const NumberSettings& settings) {
    const std::string text = halvorix::FloatingText(v, settings);
    const std::uint64_t magnitude = Magnitude(v);
    if (magnitude < 1000000000000000) {
        Check(text == halvorix::IntegerText(v));
        return;
    }
    // Exponent form: [-]d[<sep>digits]E<exponent>, 15 significant digits at most.
    std::string_view rest = text;
    if (v < 0) {
        Check(rest.starts_with('-'));
        rest.remove_prefix(1);
    }
    const std::size_t e = rest.rfind('E');
    Check(e != std::string_view::npos);
    const std::uint64_t exponent = ParseUnsigned(rest.substr(e + 1));
    Check(exponent >= 15 && exponent <= 18 && rest[e + 1] != '0');
    std::string_view mantissa = rest.substr(0, e);
    Check(!mantissa.empty() && IsDigit(mantissa[0]) && mantissa[0] != '0');
    std::string digits(1, mantissa[0]);
    if (mantissa.size() > 1) {
        Check(mantissa.size() > 2 && mantissa[1] == settings.decimalSeparator);
        digits += mantissa.substr(2);
        Check(digits.back() != '0');
    }
    Check(digits.size() <= 15);
    // The rounding error is at most half a unit in the 15th digit plus half a
    // unit in the 18th: 200 * error <= 1001 * 10^(exponent - 15).
    unsigned __int128 shown = ParseUnsigned(digits);
    for (std::size_t i = digits.size(); i <= exponent; ++i) shown *= 10;
    unsigned __int128 unit = 1;
    for (std::uint64_t i = 15; i < exponent; ++i) unit *= 10;
    const unsigned __int128 exact = magnitude;
    const unsigned __int128 error = shown > exact ? shown - exact : exact - shown;
    Check(200 * error <= 1001 * unit);
}

struct Unit {
    std::int64_t threshold;
    int shift;
    std::string_view suffix;
};
constexpr Unit kUnits[] = {{1 << 30, 30, " GB"}, {1 << 20, 20, " MB"}, {1 << 10, 10, " KB"}, {INT64_MIN, 0, " B"}};

void CheckSizeText(std::int64_t v, const NumberSettings& settings) {
    const std::string text = halvorix::SizeText(v, settings);
    const Unit* unit = kUnits;
    while (v < unit->threshold) ++unit;
    std::string_view rest = text;
    Check(rest.ends_with(unit->suffix));
    rest.remove_suffix(unit->suffix.size());

    std::uint64_t hundredths = 0;
    if (unit->shift != 0) {
        Check(rest.size() >= 3 && IsDigit(rest[rest.size() - 1]) && IsDigit(rest[rest.size() - 2]) &&
              rest[rest.size() - 3] == settings.decimalSeparator);
        hundredths = ParseUnsigned(rest.substr(rest.size() - 2));
        rest.remove_suffix(3);
    }
    if (v < 0) {
        Check(rest.starts_with('-'));
        rest.remove_prefix(1);
    }
    // Separators sit at every fourth place counted from the right, never first.
    const bool grouped = settings.thousandsSeparator != '\0';
    std::string integer;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (grouped && (rest.size() - 1 - i) % 4 == 3) {
            Check(i != 0 && rest[i] == settings.thousandsSeparator);
        } else {
            Check(IsDigit(rest[i]));
            integer += rest[i];
        }
    }
    Check(!integer.empty());
    Check(integer == "0" || integer[0] != '0');
    Check(integer.size() <= 19);

    const std::uint64_t magnitude = Magnitude(v);
    const std::uint64_t whole = ParseUnsigned(integer);
    if (unit->shift == 0) {
        if (magnitude < 1000000000000000000) {
            Check(whole == magnitude);
        } else {
            // 19 digits keep 18 significant ones.
            Check(integer.size() == 19 && whole % 10 == 0);
            Check(whole + 5 >= magnitude && whole <= magnitude + 5);
        }
        return;
    }
    const std::uint64_t mask = (std::uint64_t{1} << unit->shift) - 1;
    const std::uint64_t floor = (magnitude >> unit->shift) * 100 + (((magnitude & mask) * 100) >> unit->shift);
    const std::uint64_t shown = whole * 100 + hundredths;
    Check(shown == floor || shown == floor + 1);
}

void CheckHexadecimalText(std::uint64_t value, int minimum) {
    const std::string text = halvorix::HexadecimalText(value, minimum);
    Check(text.find_first_not_of("0123456789ABCDEF") == std::string::npos);
    Check(ParseUnsigned(text, 16) == value);
    std::size_t digits = 1;
    for (std::uint64_t rest = value >> 4; rest != 0; rest >>= 4) ++digits;
    const std::size_t padded = minimum > 32 || minimum < 0 ? 0 : static_cast<std::size_t>(minimum);
    Check(text.size() == (padded > digits ? padded : digits));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t bytes[11] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
    const auto value = static_cast<std::int64_t>(bits);
    // Short inputs give small values; read them also sign-extended to reach small negatives.
    const int unused = size < 8 ? static_cast<int>(64 - 8 * size) : 0;
    const std::int64_t extended = size == 0 ? 0 : static_cast<std::int64_t>(bits << unused) >> unused;
    const NumberSettings settings{static_cast<char>(bytes[8]), static_cast<char>(bytes[9])};
    const int minimum = static_cast<std::int8_t>(bytes[10]);

    for (const std::int64_t v : {value, extended}) {
        CheckIntegerText(v);
        CheckFloatingText(v, settings);
        CheckSizeText(v, settings);
        CheckHexadecimalText(static_cast<std::uint64_t>(v), minimum);
    }
    return 0;
}
