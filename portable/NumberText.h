#pragma once
// The four renderings of numbers: integer, floating, size and hexadecimal text.
#include <cstdint>
#include <string>

namespace halvorix {

struct NumberSettings {
    char decimalSeparator = '.';
    char thousandsSeparator = ',';  // '\0': no grouping at all
};

std::string IntegerText(std::int64_t value);
std::string FloatingText(std::int64_t value, const NumberSettings& settings);
std::string SizeText(std::int64_t value, const NumberSettings& settings);
std::string HexadecimalText(std::uint64_t value, int minimumDigits);

}  // namespace halvorix
