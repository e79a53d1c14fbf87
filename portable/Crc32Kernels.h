#pragma once
// The CRC-32 kernels behind Crc32Update, each usable on its own, and the
// arithmetic they share. Crc32Update runs the first kernel of the list that
// this machine runs and that passes its check; tests and benchmarks run
// every one directly.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "portable/CpuFeatures.h"

namespace halvorix {

// Continues a running register, like Crc32Update.
using Crc32Function = std::uint32_t (*)(std::uint32_t crc, const unsigned char* data, std::size_t length);

// What decides the kernels a machine runs: its processor's features, and
// whether its operating system saves the XMM registers across task switches,
// which CPUID cannot tell (Windows 95 and NT 4.0 do not).
struct Crc32Machine {
    CpuFeatures cpu;
    bool xmmStateSaved = false;
};

// This machine, asked anew on each call.
Crc32Machine ThisCrc32Machine();

struct Crc32Kernel {
    const char* name;
    Crc32Function update;
    bool (*runsOn)(const Crc32Machine& machine);
    bool supported() const { return runsOn(ThisCrc32Machine()); }
};

// Fastest first, widest first among the carry-less ones; the last two
// ("slice16", "bytewise") run everywhere.
std::span<const Crc32Kernel> Crc32Kernels();

// The kernel a machine's features choose: the first of the list that runs
// on it (the check before first use aside).
const Crc32Kernel& Crc32KernelFor(const Crc32Machine& machine);

// Whether update gives the answers of the table kernel on a fixed buffer of
// a few KiB: several lengths, alignments and starting registers, chosen to
// reach every loop and tail of the carry-less kernels.
bool AgreesWithTables(Crc32Function update);
using Crc32Check = bool (*)(Crc32Function update);

// The first kernel of the list that runs on the machine and agrees with the
// tables: the carry-less kernels rest on folding constants and lane handling
// that only a processor with those instructions ever runs, so every kernel
// is checked before first use, and one that disagrees is passed over for the
// next. The list's last kernel must run everywhere. agrees stands for the
// check, so that a test can see it asked about every kernel of the list.
const Crc32Kernel& FirstSoundCrc32Kernel(std::span<const Crc32Kernel> kernels, const Crc32Machine& machine,
                                         Crc32Check agrees = &AgreesWithTables);

// FirstSoundCrc32Kernel(Crc32Kernels(), ThisCrc32Machine()), the kernel
// Crc32Update uses, settled on first use.
const Crc32Kernel& SelectedCrc32Kernel();

// Reflected polynomial: bit i holds the coefficient of x^(31-i).
inline constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320u;

// Entry i: i put through eight steps of shift-right-and-XOR.
constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ kCrc32Polynomial : c >> 1;
        table[i] = c;
    }
    return table;
}
inline constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();
static_assert(kCrc32Table[1] == 0x77073096u && kCrc32Table[255] == 0x2D02EF8Du);

// x^n mod P in the register's reflected form (x^0 is 0x80000000): each step
// multiplies by x, which in reflected form is a shift right, reducing by P
// when the x^32 term falls out of bit 0.
constexpr std::uint32_t XPowModP(unsigned n) {
    std::uint32_t r = 0x80000000u;
    for (unsigned i = 0; i < n; ++i) r = (r & 1u) ? (r >> 1) ^ kCrc32Polynomial : r >> 1;
    return r;
}

// Folding constants of the carry-less-multiply kernels. A 128-bit lane holds
// a polynomial A of degree < 128, its first byte's bit 0 the coefficient of
// x^127; the lane's low 64 bits are the high-degree half H, the high 64 bits
// the low-degree half L: A = H x^64 + L. Moving A forward by D bits (so that
// it can be added to the data D bits later) needs only A x^D mod P:
//   A x^D = H x^(D+64) + L x^D.
// A carry-less multiply of two 64-bit reflected values yields their product
// times x (bit k of the 128-bit result is the coefficient of x^(126-k)), and
// a 32-bit reflected constant K in the low half of a 64-bit operand stands
// for K x^32; so the product of a half with K is (half) K x^33. Hence
//   H x^(D+64) = H * (x^(D+31) mod P) x^33   (constant for the low half),
//   L x^D      = L * (x^(D-33) mod P) x^33   (constant for the high half),
// both congruent mod P, and the sum of the two 96-bit products is again a
// 128-bit lane. The register value itself is only reduced at the very end,
// by running the byte tables over the stored lanes.
struct Crc32FoldConstants {
    std::uint32_t lowHalf;   // x^(D+31) mod P
    std::uint32_t highHalf;  // x^(D-33) mod P
};
constexpr Crc32FoldConstants FoldConstantsFor(unsigned distanceBits) {
    return {XPowModP(distanceBits + 31), XPowModP(distanceBits - 33)};
}

// The fold distances the kernels use: one 128-bit lane; one 256-bit
// register; four 128-bit lanes or one 512-bit register; four 256-bit
// registers; four 512-bit registers. The wide kernels also move each lane
// left at the end by its own multiple of 128 bits.
inline constexpr Crc32FoldConstants kFoldBy128 = FoldConstantsFor(128);
inline constexpr Crc32FoldConstants kFoldBy256 = FoldConstantsFor(256);
inline constexpr Crc32FoldConstants kFoldBy512 = FoldConstantsFor(512);
inline constexpr Crc32FoldConstants kFoldBy1024 = FoldConstantsFor(1024);
inline constexpr Crc32FoldConstants kFoldBy2048 = FoldConstantsFor(2048);

}  // namespace halvorix
