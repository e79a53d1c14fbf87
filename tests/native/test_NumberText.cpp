#include "portable/NumberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace halvorix {
namespace {

constexpr NumberSettings kDotComma{'.', ','};
constexpr NumberSettings kCommaDot{',', '.'};
constexpr NumberSettings kNoGrouping{'.', '\0'};

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

struct RenderingCase {
    std::int64_t value;
    const char* expected;
};

TEST(SizeText, UnitsAndRoundingWithDotAndComma) {
    constexpr RenderingCase kCases[] = {
        {0, "0 B"},
        {-1, "-1 B"},
        {-5000, "-5,000 B"},
        {999, "999 B"},
        {1023, "1,023 B"},
        {1024, "1.00 KB"},
        {1029, "1.00 KB"},
        {1034, "1.01 KB"},
        {1152, "1.13 KB"},  // 1.125: half away from zero
        {1536, "1.50 KB"},
        {1048575, "1,024.00 KB"},
        {1048576, "1.00 MB"},
        {123456789, "117.74 MB"},
        {1073741823, "1,024.00 MB"},
        {1073741824, "1.00 GB"},
        {4294967295, "4.00 GB"},
        {5497558138880, "5,120.00 GB"},
        {kInt64Max, "8,589,934,592.00 GB"},
        // Negative counts stay in bytes; 19 digits keep only 18 significant ones,
        // ties to even.
        {-1000000000000000025, "-1,000,000,000,000,000,020 B"},
        {-1000000000000000035, "-1,000,000,000,000,000,040 B"},
        {kInt64Min, "-9,223,372,036,854,775,810 B"},
        // (1234567890 + 1/8) GB less one byte is 1234567890.124999999068...: the
        // 18-digit step gives ...890.12500000, which then rounds up to .13 (one
        // rounding straight to two decimals would give .12).
        {(std::int64_t{1234567890} * 8 + 1) * (std::int64_t{1} << 27) - 1, "1,234,567,890.13 GB"},
        {(std::int64_t{1234567890} * 8 + 1) * (std::int64_t{1} << 27), "1,234,567,890.13 GB"},
        {(std::int64_t{1234567890} * 8 + 1) * (std::int64_t{1} << 27) - (std::int64_t{1} << 5),
         "1,234,567,890.12 GB"},
    };
    for (const auto& c : kCases) EXPECT_EQ(SizeText(c.value, kDotComma), c.expected) << c.value;
}

TEST(SizeText, CommaDecimalsAndDotGroups) {
    constexpr RenderingCase kCases[] = {
        {1536, "1,50 KB"},
        {1234567, "1,18 MB"},
        {5497558138880, "5.120,00 GB"},
        {-5000, "-5.000 B"},
        {kInt64Max, "8.589.934.592,00 GB"},
    };
    for (const auto& c : kCases) EXPECT_EQ(SizeText(c.value, kCommaDot), c.expected) << c.value;
}

TEST(SizeText, EmptyThousandsSeparatorWritesNoGroups) {
    constexpr RenderingCase kCases[] = {
        {1023, "1023 B"},
        {5497558138880, "5120.00 GB"},
        {1048575, "1024.00 KB"},
        {kInt64Min, "-9223372036854775810 B"},
    };
    for (const auto& c : kCases) EXPECT_EQ(SizeText(c.value, kNoGrouping), c.expected) << c.value;
}

TEST(FloatingText, PlainDigitsBelowTenToTheFifteenthThenExponentForm) {
    constexpr RenderingCase kCases[] = {
        {0, "0"},
        {-1, "-1"},
        {-5000, "-5000"},
        {1023, "1023"},
        {1024, "1024"},
        {123456789, "123456789"},
        {4294967295, "4294967295"},
        {999999999999999, "999999999999999"},
        {-999999999999999, "-999999999999999"},
        {1000000000000000, "1E15"},
        {1234567890123456, "1.23456789012346E15"},
        {1234567890123449, "1.23456789012345E15"},
        {9999999999999995, "1E16"},
        {9999999999999994, "9.99999999999999E15"},
        {150000000000000000, "1.5E17"},
        {kInt64Max, "9.22337203685478E18"},
        {kInt64Min, "-9.22337203685478E18"},
        // Digits 16 to 19 "4999": the 18-digit step rounds up to ...45500, the
        // 15-digit step then up again.
        {1234567890123454999, "1.23456789012346E18"},
        // A tie at the 19th digit goes to the even 18th: 9 is odd, up; 8 stays.
        {1234567890123454995, "1.23456789012346E18"},
        {1234567890123454985, "1.23456789012345E18"},
        {-1234567890123454995, "-1.23456789012346E18"},
    };
    for (const auto& c : kCases) EXPECT_EQ(FloatingText(c.value, kDotComma), c.expected) << c.value;
}

TEST(FloatingText, UsesOnlyTheDecimalSeparator) {
    EXPECT_EQ(FloatingText(1234567890123456, kCommaDot), "1,23456789012346E15");
    EXPECT_EQ(FloatingText(999999999999999, kCommaDot), "999999999999999");
    EXPECT_EQ(FloatingText(1234567890123456, kNoGrouping), "1.23456789012346E15");
}

TEST(IntegerText, FullSignedRangeWithoutSeparators) {
    constexpr RenderingCase kCases[] = {
        {0, "0"},
        {-1, "-1"},
        {-5000, "-5000"},
        {1023, "1023"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {kInt64Max, "9223372036854775807"},
        {kInt64Min, "-9223372036854775808"},
    };
    for (const auto& c : kCases) EXPECT_EQ(IntegerText(c.value), c.expected) << c.value;
}

TEST(HexadecimalText, UpperCaseDigitsPaddedToTheMinimum) {
    struct HexCase {
        std::uint64_t value;
        int minimum;
        const char* expected;
    };
    constexpr HexCase kCases[] = {
        {0xABCD, 6, "00ABCD"},
        {0xCBF43926, 6, "CBF43926"},
        {0, 6, "000000"},
        {0, 0, "0"},
        {0, -4, "0"},
        {0xabcdef, 1, "ABCDEF"},
        {0xFFFFFFFFFFFFFFFF, 0, "FFFFFFFFFFFFFFFF"},
        {0x1, 32, "00000000000000000000000000000001"},
        {0x1, 33, "1"},  // above 32 the minimum counts as none
        {0xABCD, 1000, "ABCD"},
    };
    for (const auto& c : kCases) EXPECT_EQ(HexadecimalText(c.value, c.minimum), c.expected) << c.value;
}

TEST(NumberSettings, DefaultToDotAndComma) {
    const NumberSettings defaults;
    EXPECT_EQ(defaults.decimalSeparator, '.');
    EXPECT_EQ(defaults.thousandsSeparator, ',');
    EXPECT_EQ(SizeText(5497558138880, defaults), "5,120.00 GB");
    EXPECT_EQ(FloatingText(1234567890123456, defaults), "1.23456789012346E15");
}

// ---------------------------------------------------------------------------
// An independent oracle. A size quotient v / 2^p equals v * 5^p / 10^p, so the
// oracle multiplies out v * 5^p as a decimal big integer (the value scaled by
// 10^p), rounds it at decimal places of that integer, and writes the answer
// with "." and "," before translating them to the settings.

// Little-endian decimal digits; empty for zero.
using BigDecimal = std::vector<int>;

BigDecimal ToBigDecimal(std::uint64_t n) {
    BigDecimal digits;
    digits.reserve(64);
    for (; n != 0; n /= 10) digits.push_back(static_cast<int>(n % 10));
    return digits;
}

void MultiplyBy(BigDecimal& number, int factor) {
    int carry = 0;
    for (int& digit : number) {
        const int product = digit * factor + carry;
        digit = product % 10;
        carry = product / 10;
    }
    for (; carry != 0; carry /= 10) number.push_back(carry % 10);
}

void AddOneAt(BigDecimal& number, std::size_t place) {
    while (number.size() <= place) number.push_back(0);
    for (; place < number.size(); ++place) {
        if (++number[place] < 10) return;
        number[place] = 0;
    }
    number.push_back(1);
}

enum class Rounding { HalfEven, HalfUp };

// Rounds to a multiple of 10^place.
void RoundAtPlace(BigDecimal& number, std::size_t place, Rounding rounding) {
    if (place == 0) return;
    if (place > number.size()) {  // below a tenth of 10^place
        number.clear();
        return;
    }
    const int first = number[place - 1];
    bool restIsZero = true;
    for (std::size_t i = 0; i + 1 < place; ++i) restIsZero = restIsZero && number[i] == 0;
    bool up = first >= 5;
    if (rounding == Rounding::HalfEven && first == 5 && restIsZero) {
        up = place < number.size() && number[place] % 2 == 1;
    }
    for (std::size_t i = 0; i < place; ++i) number[i] = 0;
    if (up) AddOneAt(number, place);
    while (!number.empty() && number.back() == 0) number.pop_back();
}

void RoundToSignificant(BigDecimal& number, std::size_t digits, Rounding rounding) {
    if (number.size() > digits) RoundAtPlace(number, number.size() - digits, rounding);
}

// The digits from place `high` down to place `low` (inclusive), most
// significant first, zeros where the number has none.
std::string DigitsBetween(const BigDecimal& number, int high, int low) {
    std::string text;
    for (int place = high; place >= low; --place) {
        const bool present = place >= 0 && place < static_cast<int>(number.size());
        text += static_cast<char>('0' + (present ? number[static_cast<std::size_t>(place)] : 0));
    }
    return text;
}

std::string Grouped(const std::string& digits) {
    std::string reversed;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && i % 3 == 0) reversed += ',';
        reversed += digits[digits.size() - 1 - i];
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

std::uint64_t AbsoluteValue(std::int64_t v) {
    return v == kInt64Min ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(v < 0 ? -v : v);
}

// Size text with "." and ",".
std::string OracleSizeText(std::int64_t v) {
    int power = 0;
    const char* unit = "B";
    if (v >= 1073741824) {
        power = 30, unit = "GB";
    } else if (v >= 1048576) {
        power = 20, unit = "MB";
    } else if (v >= 1024) {
        power = 10, unit = "KB";
    }
    BigDecimal scaled = ToBigDecimal(AbsoluteValue(v));
    constexpr int kFivePowerTen = 9765625;  // 5^10; each unit power is a multiple of ten
    for (int i = 0; i < power; i += 10) MultiplyBy(scaled, kFivePowerTen);
    RoundToSignificant(scaled, 18, Rounding::HalfEven);
    const int decimals = power == 0 ? 0 : 2;
    if (power > decimals) RoundAtPlace(scaled, static_cast<std::size_t>(power - decimals), Rounding::HalfUp);

    const int integerDigits = std::max(1, static_cast<int>(scaled.size()) - power);
    std::string text = (v < 0 && !scaled.empty()) ? "-" : "";
    text += Grouped(DigitsBetween(scaled, power + integerDigits - 1, power));
    if (decimals > 0) text += "." + DigitsBetween(scaled, power - 1, power - decimals);
    return text + " " + unit;
}

// Floating text with ".".
std::string OracleFloatingText(std::int64_t v) {
    BigDecimal digits = ToBigDecimal(AbsoluteValue(v));
    RoundToSignificant(digits, 18, Rounding::HalfEven);
    RoundToSignificant(digits, 15, Rounding::HalfUp);
    if (digits.empty()) return "0";
    const std::string all = DigitsBetween(digits, static_cast<int>(digits.size()) - 1, 0);
    std::string text = v < 0 ? "-" : "";
    if (all.size() <= 15) return text + all;
    const std::string mantissa = all.substr(0, all.find_last_not_of('0') + 1);
    text += mantissa.substr(0, 1);
    if (mantissa.size() > 1) text += "." + mantissa.substr(1);
    return text + "E" + std::to_string(all.size() - 1);
}

std::string Localized(const std::string& canonical, const NumberSettings& settings) {
    std::string text;
    text.reserve(canonical.size());
    for (const char c : canonical) {
        if (c == '.') {
            text += settings.decimalSeparator;
        } else if (c == ',') {
            if (settings.thousandsSeparator != '\0') text += settings.thousandsSeparator;
        } else {
            text += c;
        }
    }
    return text;
}

TEST(NumberTextOracle, AgreesWithTheTablesAbove) {
    // The oracle itself must reproduce the hand-checked rows before it judges anything.
    EXPECT_EQ(OracleSizeText(1152), "1.13 KB");
    EXPECT_EQ(OracleSizeText(1048575), "1,024.00 KB");
    EXPECT_EQ(OracleSizeText(kInt64Min), "-9,223,372,036,854,775,810 B");
    EXPECT_EQ(OracleSizeText((std::int64_t{1234567890} * 8 + 1) * (std::int64_t{1} << 27) - 1), "1,234,567,890.13 GB");
    EXPECT_EQ(OracleSizeText(0), "0 B");
    EXPECT_EQ(OracleFloatingText(9999999999999995), "1E16");
    EXPECT_EQ(OracleFloatingText(1234567890123454985), "1.23456789012345E18");
    EXPECT_EQ(OracleFloatingText(kInt64Min), "-9.22337203685478E18");
}

// Values where the renderings are most likely to go wrong: powers of two and
// of ten and their neighbours, the unit thresholds, quotients that end exactly
// in a 5 at the third decimal (ties at the kept digit), quotients just below
// such a tie with ten integer digits (double rounding in GB), and 19-digit
// values around a tie at the 19th digit.
std::vector<std::int64_t> BoundaryValues() {
    std::vector<std::int64_t> values = {0, kInt64Min, kInt64Min + 1, kInt64Max, kInt64Max - 1};
    auto around = [&values](std::int64_t centre, std::int64_t reach) {
        for (std::int64_t d = -reach; d <= reach; ++d) {
            if ((d > 0 && centre > kInt64Max - d) || (d < 0 && centre < kInt64Min - d)) continue;
            values.push_back(centre + d);
            if (centre + d != kInt64Min) values.push_back(-(centre + d));
        }
    };
    for (int bit = 0; bit < 63; ++bit) around(std::int64_t{1} << bit, 3);
    for (std::int64_t p = 1; p <= kInt64Max / 10; p *= 10) around(p, 3);
    std::mt19937_64 random(20080709);
    for (const int power : {10, 20, 30}) {
        const std::int64_t unitSize = std::int64_t{1} << power;
        const std::int64_t maxWhole = power == 30 ? (kInt64Max >> 30) - 1 : 1023;
        for (int n = 0; n < 300; ++n) {
            const std::int64_t whole = 1 + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(maxWhole));
            for (const int eighth : {1, 3, 5, 7}) around(whole * unitSize + eighth * (unitSize / 8), 2);
        }
    }
    // Ten integer digits in GB: just below a tie at the third decimal the 18-digit step
    // already produces the tie.
    for (int n = 0; n < 500; ++n) {
        const std::int64_t whole = 1000000000 + static_cast<std::int64_t>(random() % 7589934591);
        for (const int eighth : {1, 3, 5, 7}) around((whole * 8 + eighth) << 27, 6);
    }
    for (int n = 0; n < 2500; ++n) {
        const std::int64_t high = 100000000000000 + static_cast<std::int64_t>(random() % 822337203685477);
        for (const int tail : {4985, 4995, 4999, 5000, 5005, 9995, 9999}) {
            values.push_back(high * 10000 + tail);
            values.push_back(-(high * 10000 + tail));
        }
    }
    return values;
}

std::vector<std::int64_t> RandomValues(std::size_t count) {
    std::mt19937_64 random(19980101);
    std::vector<std::int64_t> values;
    values.reserve(count);
    while (values.size() < count) {
        const auto bits = static_cast<std::int64_t>(random());
        values.push_back(bits);                                              // mostly huge
        values.push_back(bits >> (random() % 64));                           // every magnitude
        values.push_back(static_cast<std::int64_t>(random() % 4096) - 2048);  // bytes, both signs
    }
    return values;
}

void ExpectAgreement(const std::vector<std::int64_t>& values) {
    for (const std::int64_t v : values) {
        const std::string size = OracleSizeText(v);
        const std::string floating = OracleFloatingText(v);
        for (const NumberSettings& settings : {kDotComma, kCommaDot, kNoGrouping}) {
            ASSERT_EQ(SizeText(v, settings), Localized(size, settings)) << v;
            ASSERT_EQ(FloatingText(v, settings), Localized(floating, settings)) << v;
        }
    }
}

TEST(NumberTextOracle, BoundaryValues) { ExpectAgreement(BoundaryValues()); }

TEST(NumberTextOracle, RandomValues) { ExpectAgreement(RandomValues(100000)); }

}  // namespace
}  // namespace halvorix
