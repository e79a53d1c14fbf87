#include "portable/NumberText.h"

#include <array>
#include <charconv>

namespace halvorix {
namespace {

// Every rendering first fixes the number to this many significant digits,
// ties to even, and only then to the digits it shows.
constexpr int kWorkingDigits = 18;
constexpr int kFloatingDigits = 15;
// Floating text switches to the exponent form outside 10^-4 <= |x| < 10^15.
constexpr int kLargestPlainExponent = 15;
constexpr int kSmallestPlainExponent = -3;
constexpr int kSizeDecimals = 2;
constexpr int kGroupDigits = 3;
constexpr int kMaxHexDigits = 32;  // a larger minimum counts as none

// A 64-bit magnitude has at most 20 digits and a quotient by 2^30 at most 30
// more after the point.
constexpr int kMaxExactDigits = 20 + 30;

struct SizeUnit {
    std::int64_t threshold;  // smallest value shown in this unit
    int shift;               // divisor 2^shift
    int decimals;
    const char* suffix;
};

// Largest first; every value below 1024 (negatives too) falls to bytes.
constexpr std::array<SizeUnit, 4> kSizeUnits{{
    {std::int64_t{1} << 30, 30, kSizeDecimals, " GB"},
    {std::int64_t{1} << 20, 20, kSizeDecimals, " MB"},
    {std::int64_t{1} << 10, 10, kSizeDecimals, " KB"},
    {INT64_MIN, 0, 0, " B"},
}};

// value = 0.d[0] d[1] ... d[count-1] x 10^exponent, digits as 0..9, no
// leading or trailing zeros; zero has count 0, exponent 0 and no sign.
struct DecimalForm {
    bool negative = false;
    int exponent = 0;
    int count = 0;
    std::array<std::uint8_t, kMaxExactDigits> digits{};
};

void Normalize(DecimalForm& form) {
    int lead = 0;
    while (lead < form.count && form.digits[lead] == 0) ++lead;
    if (lead > 0) {
        for (int i = lead; i < form.count; ++i) form.digits[i - lead] = form.digits[i];
        form.count -= lead;
        form.exponent -= lead;
    }
    while (form.count > 0 && form.digits[form.count - 1] == 0) --form.count;
    if (form.count == 0) form = DecimalForm{};
}

// The exact decimal expansion of magnitude / 2^shift (shift at most 30): the
// remainder stays below 2^30, so ten times it still fits 64 bits, and each
// step yields one more digit of the finite expansion.
DecimalForm ExactQuotient(std::uint64_t magnitude, int shift, bool negative) {
    DecimalForm form;
    form.negative = negative;
    const std::uint64_t whole = magnitude >> shift;
    if (whole != 0) {
        char text[20];
        const auto end = std::to_chars(text, text + sizeof text, whole).ptr;
        for (const char* p = text; p != end; ++p) form.digits[form.count++] = static_cast<std::uint8_t>(*p - '0');
        form.exponent = form.count;
    }
    const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
    std::uint64_t remainder = magnitude & mask;
    while (remainder != 0) {
        remainder *= 10;
        form.digits[form.count++] = static_cast<std::uint8_t>(remainder >> shift);
        remainder &= mask;
    }
    Normalize(form);
    return form;
}

enum class Ties { kToEven, kAwayFromZero };

// Cuts the form to `keep` significant digits, rounding at the first dropped one.
void KeepDigits(DecimalForm& form, int keep, Ties ties) {
    if (form.count <= keep) return;
    if (keep < 0) {
        form = DecimalForm{};
        return;
    }
    const std::uint8_t first = form.digits[keep];
    bool up = first >= 5;
    if (ties == Ties::kToEven && first == 5 && form.count == keep + 1) {
        // Exactly half (no trailing zeros are stored): up only to reach an even digit.
        up = keep > 0 && form.digits[keep - 1] % 2 != 0;
    }
    form.count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && form.digits[i] == 9) form.digits[i--] = 0;
        if (i < 0) {
            form.digits[0] = 1;
            form.count = 1;
            ++form.exponent;
        } else {
            ++form.digits[i];
        }
    }
    Normalize(form);
}

std::uint64_t Magnitude(std::int64_t value) {
    // Negating in unsigned arithmetic keeps INT64_MIN exact.
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

char DigitCharacter(const DecimalForm& form, int index) {
    return static_cast<char>('0' + (index >= 0 && index < form.count ? form.digits[index] : 0));
}

void AppendDecimal(std::string& text, int value) {
    char buffer[12];
    text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

}  // namespace

std::string IntegerText(std::int64_t value) {
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string FloatingText(std::int64_t value, const NumberSettings& settings) {
    DecimalForm form = ExactQuotient(Magnitude(value), 0, value < 0);
    KeepDigits(form, kWorkingDigits, Ties::kToEven);
    KeepDigits(form, kFloatingDigits, Ties::kAwayFromZero);

    if (form.count == 0) return "0";
    std::string text;
    if (form.negative) text += '-';
    const int e = form.exponent;
    if (e > kLargestPlainExponent || e < kSmallestPlainExponent) {
        text += DigitCharacter(form, 0);
        if (form.count > 1) {
            text += settings.decimalSeparator;
            for (int i = 1; i < form.count; ++i) text += DigitCharacter(form, i);
        }
        text += 'E';
        AppendDecimal(text, e - 1);
    } else if (e >= 1) {
        for (int i = 0; i < e; ++i) text += DigitCharacter(form, i);
        if (form.count > e) {
            text += settings.decimalSeparator;
            for (int i = e; i < form.count; ++i) text += DigitCharacter(form, i);
        }
    } else {
        text += '0';
        text += settings.decimalSeparator;
        text.append(static_cast<std::size_t>(-e), '0');
        for (int i = 0; i < form.count; ++i) text += DigitCharacter(form, i);
    }
    return text;
}

std::string SizeText(std::int64_t value, const NumberSettings& settings) {
    const SizeUnit* unit = kSizeUnits.data();
    while (value < unit->threshold) ++unit;
    DecimalForm form = ExactQuotient(Magnitude(value), unit->shift, value < 0);
    KeepDigits(form, kWorkingDigits, Ties::kToEven);
    const int shown = form.exponent + unit->decimals;
    KeepDigits(form, shown < kWorkingDigits ? shown : kWorkingDigits, Ties::kAwayFromZero);

    std::string text;
    if (form.negative) text += '-';
    const int integerDigits = form.exponent > 0 ? form.exponent : 0;
    if (integerDigits == 0) text += '0';
    for (int i = 0; i < integerDigits; ++i) {
        text += DigitCharacter(form, i);
        const int placesAfter = integerDigits - 1 - i;
        if (settings.thousandsSeparator != '\0' && placesAfter > 0 && placesAfter % kGroupDigits == 0) {
            text += settings.thousandsSeparator;
        }
    }
    if (unit->decimals > 0) {
        text += settings.decimalSeparator;
        for (int i = 0; i < unit->decimals; ++i) text += DigitCharacter(form, form.exponent + i);
    }
    text += unit->suffix;
    return text;
}

std::string HexadecimalText(std::uint64_t value, int minimumDigits) {
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    char reversed[16];
    int count = 0;
    do {
        reversed[count++] = kHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    const int minimum = minimumDigits > kMaxHexDigits ? 0 : minimumDigits;
    std::string text;
    if (minimum > count) text.append(static_cast<std::size_t>(minimum - count), '0');
    while (count > 0) text += reversed[--count];
    return text;
}

}  // namespace halvorix
