#pragma once
#include <cstdint>

namespace halvorix {

// The generator behind dummy files: a 32-bit linear congruential generator.
std::uint32_t NextRandom(std::uint32_t& state, std::uint32_t range);

}  // namespace halvorix
