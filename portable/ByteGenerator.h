#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace halvorix {

// The generator behind dummy files: a 32-bit linear congruential generator.
// The state becomes state * 134775813 + 1 (mod 2^32); the result is the high
// 32 bits of range * state, so 0 to range - 1.
std::uint32_t NextRandom(std::uint32_t& state, std::uint32_t range);

// Byte i of a dummy file: (i + 1 - NextRandom(state, 255)) mod 256, one draw
// per byte in the order of i.
std::uint8_t NextDummyByte(std::uint32_t& state, std::uint32_t index);

// The dummy bytes of indices firstIndex .. firstIndex + count - 1, exactly as
// count successive NextDummyByte calls give them; state ends as they leave it.
void FillDummyBytes(std::uint32_t& state, std::uint32_t firstIndex, std::uint8_t* out, std::size_t count);

// The state count draws after state, without drawing them.
std::uint32_t StateAfter(std::uint32_t state, std::uint64_t count);

// The implementations behind FillDummyBytes, each usable on its own.
using DummyFillFunction = void (*)(std::uint32_t& state, std::uint32_t firstIndex, std::uint8_t* out,
                                   std::size_t count);

struct DummyFillKernel {
    const char* name;
    DummyFillFunction fill;
    bool (*supported)();
};

// Fastest first; the last ("bytewise") runs everywhere.
std::span<const DummyFillKernel> DummyFillKernels();

// The kernel FillDummyBytes uses on this processor, settled on first use.
const DummyFillKernel& SelectedDummyFillKernel();

}  // namespace halvorix
