// The dummy byte generator: the draw-by-draw definition, and the same bytes
// computed a row of 65536 draws at a time with AVX2 where the processor and
// the operating system support it.
#include "portable/ByteGenerator.h"

#include <algorithm>
#include <atomic>

#include "portable/CpuFeatures.h"
#include "portable/KernelChoice.h"

#ifdef HALVORIX_X86
#include <immintrin.h>
#endif

namespace halvorix {
namespace {

constexpr std::uint32_t kMultiplier = 134775813u;  // 0x08088405
constexpr std::uint32_t kIncrement = 1u;
constexpr std::uint32_t kDummyRange = 255;

// What a number of draws does to the state: s -> multiplier * s + increment.
struct Jump {
    std::uint32_t multiplier;
    std::uint32_t increment;
    constexpr std::uint32_t operator()(std::uint32_t s) const { return multiplier * s + increment; }
};

// The draws of first, then those of second.
constexpr Jump Then(Jump first, Jump second) {
    return {second.multiplier * first.multiplier, second.multiplier * first.increment + second.increment};
}

constexpr Jump JumpBy(std::uint64_t draws) {
    Jump result{1, 0};
    Jump power{kMultiplier, kIncrement};
    for (; draws != 0; draws >>= 1) {
        if ((draws & 1) != 0) result = Then(result, power);
        power = Then(power, power);
    }
    return result;
}
static_assert(JumpBy(1)(0) == 1 && JumpBy(2)(0) == 134775814u && JumpBy(3)(7) == JumpBy(1)(JumpBy(2)(7)));

constexpr std::uint8_t DummyByte(std::uint32_t index, std::uint32_t drawn) {
    return static_cast<std::uint8_t>(index + 1 - drawn);
}

void FillBytewise(std::uint32_t& state, std::uint32_t firstIndex, std::uint8_t* out, std::size_t count) {
    std::uint32_t s = state;  // a local: stores through out could alias state
    for (std::size_t k = 0; k < count; ++k) out[k] = NextDummyByte(s, firstIndex + static_cast<std::uint32_t>(k));
    state = s;
}

bool Always() { return true; }

#ifdef HALVORIX_X86

// Columns. A row is 65536 draws, and a whole row changes the state by
//   s -> A s + C  with  A = 1 + 2^16 Ah,  C = 2^16 Ch  (mod 2^32),
// so the low half l of a state comes back one row later and the high half h
// grows by G(l) = Ah l + Ch (mod 2^16). Column j of the bytes (indices j,
// j + 65536, j + 2 * 65536, ...) thus costs one draw for its first row and a
// 16-bit addition for every row after it. The drawn value follows from the
// halves as well:
//   floor(255 s / 2^32) = floor((255 h + e) / 2^16),  e = floor(255 l / 2^16),
// because the fraction dropped from 255 l / 2^16 is below 1 and cannot carry
// the integer 255 h + e over a multiple of 2^16. With hH and hL the bytes of
// h, 255 h + e = 2^16 hH + (255 hL + e - 256 hH), the bracket between -2^16
// and 2^16; so the drawn value is hH, less 1 exactly when the bracket is
// negative, that is when
//   h > 256 hL + e:  hH > hL, or hH = hL and hL > e,
// which is hH > hL - [hL > e] (hL > e leaves hL - 1 at least 0): two byte
// comparisons and an addition. Since 65536 is a multiple of 256, all rows of
// a column share the (i + 1) mod 256 of their bytes.
constexpr std::size_t kRowLength = 65536;
constexpr Jump kRowJump = JumpBy(kRowLength);
static_assert((kRowJump.multiplier & 0xFFFF) == 1 && (kRowJump.increment & 0xFFFF) == 0);
constexpr std::uint32_t kRowGrowthFactor = kRowJump.multiplier >> 16;  // Ah
constexpr std::uint32_t kRowGrowthOffset = kRowJump.increment >> 16;   // Ch

// A column keeps its bytes hH, hL and e with bit 7 flipped, which turns
// unsigned comparisons into signed ones, and the bytes of G, with the
// flipped limit above which hL + gL carries into hH. Flipping bit 31 of a
// state flips bit 7 of hH and survives every draw, as the multiplier is odd.
constexpr std::uint8_t kByteFlip = 0x80;
constexpr std::uint32_t kStateFlip = 0x80000000u;
struct Column {
    std::uint8_t high;        // hH ^ 0x80
    std::uint8_t low;         // hL ^ 0x80
    std::uint8_t weight;      // e ^ 0x80
    std::uint8_t growthHigh;  // gH
    std::uint8_t growthLow;   // gL
    std::uint8_t carryLimit;  // (255 - gL) ^ 0x80
};

constexpr Column ColumnOf(std::uint32_t s) {
    const std::uint32_t l = s & 0xFFFF;
    const std::uint32_t growth = (kRowGrowthFactor * l + kRowGrowthOffset) & 0xFFFF;
    const auto growthLow = static_cast<std::uint8_t>(growth & 0xFF);
    return {static_cast<std::uint8_t>((s >> 24) ^ kByteFlip),
            static_cast<std::uint8_t>(((s >> 16) & 0xFF) ^ kByteFlip),
            static_cast<std::uint8_t>(((kDummyRange * l) >> 16) ^ kByteFlip),
            static_cast<std::uint8_t>(growth >> 8),
            growthLow,
            static_cast<std::uint8_t>((0xFF - growthLow) ^ kByteFlip)};
}

constexpr bool SignedGreater(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::int8_t>(a) > static_cast<std::int8_t>(b);
}

// The drawn value, compared as the vector kernel compares.
constexpr std::uint32_t DrawnOf(const Column& c) {
    const auto below = static_cast<std::uint8_t>(c.low - (SignedGreater(c.low, c.weight) ? 1 : 0));
    const bool less = SignedGreater(c.high, below);
    return static_cast<std::uint32_t>(c.high ^ kByteFlip) - (less ? 1 : 0);
}

// One row on: h += G, the low bytes carrying into the high ones.
constexpr Column NextRow(Column c) {
    const bool carry = SignedGreater(c.low, c.carryLimit);
    c.low = static_cast<std::uint8_t>(c.low + c.growthLow);
    c.high = static_cast<std::uint8_t>(c.high + c.growthHigh + (carry ? 1 : 0));
    return c;
}

constexpr bool SameColumn(const Column& a, const Column& b) {
    return a.high == b.high && a.low == b.low && a.weight == b.weight && a.growthHigh == b.growthHigh &&
           a.growthLow == b.growthLow && a.carryLimit == b.carryLimit;
}
constexpr bool ColumnsAgreeWithDraws(std::uint32_t s) {
    const auto drawn = static_cast<std::uint32_t>((static_cast<std::uint64_t>(kDummyRange) * s) >> 32);
    return DrawnOf(ColumnOf(s)) == drawn && SameColumn(NextRow(ColumnOf(s)), ColumnOf(kRowJump(s))) &&
           ColumnOf(s ^ kStateFlip).high == (ColumnOf(s).high ^ kByteFlip);
}
static_assert(ColumnsAgreeWithDraws(0) && ColumnsAgreeWithDraws(1) && ColumnsAgreeWithDraws(0xFFFFFFFFu) &&
              ColumnsAgreeWithDraws(0x00FFFFFFu) && ColumnsAgreeWithDraws(0xFF000000u) &&
              ColumnsAgreeWithDraws(0x12345678u) && ColumnsAgreeWithDraws(0x8000FFFFu) &&
              ColumnsAgreeWithDraws(0x80FF7F00u) && ColumnsAgreeWithDraws(0x7FFF8000u) &&
              ColumnsAgreeWithDraws(0x7F7F0000u) && ColumnsAgreeWithDraws(0x7F7FFFFFu) &&
              ColumnsAgreeWithDraws(0x4242C3C3u) && ColumnsAgreeWithDraws(0x00FF00FFu) &&
              ColumnsAgreeWithDraws(0x80807F80u) && ColumnsAgreeWithDraws(0x80808081u) &&
              ColumnsAgreeWithDraws(0x01010102u) && ColumnsAgreeWithDraws(0x01010101u));

// Below two rows the first-row pass would cost more than it saves.
constexpr std::size_t kMinimumColumnFill = 2 * kRowLength;
// Columns taken together: their bytes (6 KiB) stay in the first level cache
// while all rows of the fill are written.
constexpr std::size_t kBlockColumns = 1024;

// A block's columns, one array per byte of Column.
struct ColumnBlock {
    std::uint8_t high[kBlockColumns];
    std::uint8_t low[kBlockColumns];
    std::uint8_t weight[kBlockColumns];
    std::uint8_t growthHigh[kBlockColumns];
    std::uint8_t growthLow[kBlockColumns];
    std::uint8_t carryLimit[kBlockColumns];

    Column Get(std::size_t j) const {
        return {high[j], low[j], weight[j], growthHigh[j], growthLow[j], carryLimit[j]};
    }
    void SetState(std::size_t j, const Column& c) {
        high[j] = c.high;
        low[j] = c.low;
    }
};

// The columns [firstColumn, columns) of `rows` rows one by one, for the
// columns that do not fill a group.
void RowsOneByOne(ColumnBlock& block, std::size_t firstColumn, std::size_t columns, std::uint8_t indexPlusOne,
                  std::uint8_t* out, std::size_t rows) {
    for (std::size_t q = 0; q < rows; ++q, out += kRowLength) {
        for (std::size_t j = firstColumn; j < columns; ++j) {
            const Column c = block.Get(j);
            out[j] = DummyByte(indexPlusOne - 1 + static_cast<std::uint32_t>(j), DrawnOf(c));
            block.SetState(j, NextRow(c));
        }
    }
}

bool HasAvx2() { return DetectCpuFeatures().avx2; }

#define HALVORIX_AVX2 __attribute__((target("avx2")))

// The vector kernels work on groups of 32 columns, one register a byte.
constexpr std::size_t kGroup = 32;

HALVORIX_AVX2 inline __m256i Broadcast32(std::uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
HALVORIX_AVX2 inline __m256i Broadcast16(std::uint32_t value) {
    return _mm256_set1_epi16(static_cast<short>(value));
}
HALVORIX_AVX2 inline __m256i Broadcast8(std::uint32_t value) { return _mm256_set1_epi8(static_cast<char>(value)); }
HALVORIX_AVX2 inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
HALVORIX_AVX2 inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// Draws for the first row, 32 a round in four registers of 32-bit states.
// Packing registers 0 and 1 (and 2 and 3) to 16 bits and the two results to
// bytes interleaves 128-bit halves twice over, so register v holds in lane
// 4k + e (k = 0, 1; e = 0..3) the state of column 16k + 4v + e, and the
// bytes come out in column order. The states carry bit 31 flipped.
struct FirstRowLanes {
    std::uint32_t multiplier[4][8];
    std::uint32_t increment[4][8];
};
constexpr FirstRowLanes MakeFirstRowLanes() {
    FirstRowLanes lanes{};
    for (std::size_t v = 0; v < 4; ++v) {
        for (std::size_t k = 0; k < 2; ++k) {
            for (std::size_t e = 0; e < 4; ++e) {
                const Jump jump = JumpBy(16 * k + 4 * v + e + 1);
                lanes.multiplier[v][4 * k + e] = jump.multiplier;
                lanes.increment[v][4 * k + e] = jump.increment;
            }
        }
    }
    return lanes;
}
constexpr FirstRowLanes kFirstRowLanes = MakeFirstRowLanes();
constexpr Jump kGroupDraws = JumpBy(kGroup);

HALVORIX_AVX2 inline __m256i FirstStates(std::uint32_t state, std::size_t v) {
    // With an odd multiplier, flipping bit 31 before a jump flips it after.
    const __m256i s = Broadcast32(state ^ kStateFlip);
    return _mm256_add_epi32(_mm256_mullo_epi32(s, Load(kFirstRowLanes.multiplier[v])),
                            Load(kFirstRowLanes.increment[v]));
}

HALVORIX_AVX2 inline __m256i NextGroup(__m256i s, __m256i multiplier, __m256i increment) {
    return _mm256_add_epi32(_mm256_mullo_epi32(s, multiplier), increment);
}

// The high and low bytes of two registers of 16-bit values, in column order.
HALVORIX_AVX2 inline __m256i HighBytes(__m256i a, __m256i b) {
    return _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
}
HALVORIX_AVX2 inline __m256i LowBytes(__m256i a, __m256i b) {
    const __m256i mask = Broadcast16(0xFF);
    return _mm256_packus_epi16(_mm256_and_si256(a, mask), _mm256_and_si256(b, mask));
}

HALVORIX_VECTOR_ENTRY HALVORIX_AVX2 void FirstRowAvx2(std::uint32_t& state, ColumnBlock& block) {
    const std::uint32_t start = state;
    __m256i s0 = FirstStates(start, 0), s1 = FirstStates(start, 1), s2 = FirstStates(start, 2),
            s3 = FirstStates(start, 3);
    const __m256i multiplier = Broadcast32(kGroupDraws.multiplier);
    const __m256i increment = Broadcast32(kGroupDraws.increment);
    const __m256i lowHalf = Broadcast32(0xFFFF);
    const __m256i range = Broadcast16(kDummyRange);
    const __m256i growthFactor = Broadcast16(kRowGrowthFactor);
    const __m256i growthOffset = Broadcast16(kRowGrowthOffset);
    const __m256i byteFlip = Broadcast8(kByteFlip);
    const __m256i limitFlip = Broadcast8(0xFF ^ kByteFlip);
    for (std::size_t j = 0; j < kBlockColumns; j += kGroup) {
        // h, its top bit flipped already by the flipped state.
        const __m256i h01 = _mm256_packus_epi32(_mm256_srli_epi32(s0, 16), _mm256_srli_epi32(s1, 16));
        const __m256i h23 = _mm256_packus_epi32(_mm256_srli_epi32(s2, 16), _mm256_srli_epi32(s3, 16));
        Store(block.high + j, HighBytes(h01, h23));
        Store(block.low + j, _mm256_xor_si256(LowBytes(h01, h23), byteFlip));
        // l packed to 16 bits first, so that each multiply serves 16 columns.
        const __m256i l01 = _mm256_packus_epi32(_mm256_and_si256(s0, lowHalf), _mm256_and_si256(s1, lowHalf));
        const __m256i l23 = _mm256_packus_epi32(_mm256_and_si256(s2, lowHalf), _mm256_and_si256(s3, lowHalf));
        // e = (255 l) >> 16, below 256.
        const __m256i e01 = _mm256_mulhi_epu16(l01, range);
        const __m256i e23 = _mm256_mulhi_epu16(l23, range);
        Store(block.weight + j, _mm256_xor_si256(_mm256_packus_epi16(e01, e23), byteFlip));
        // G = Ah l + Ch (mod 2^16).
        const __m256i g01 = _mm256_add_epi16(_mm256_mullo_epi16(l01, growthFactor), growthOffset);
        const __m256i g23 = _mm256_add_epi16(_mm256_mullo_epi16(l23, growthFactor), growthOffset);
        const __m256i growthLow = LowBytes(g01, g23);
        Store(block.growthHigh + j, HighBytes(g01, g23));
        Store(block.growthLow + j, growthLow);
        Store(block.carryLimit + j, _mm256_xor_si256(growthLow, limitFlip));
        s0 = NextGroup(s0, multiplier, increment);
        s1 = NextGroup(s1, multiplier, increment);
        s2 = NextGroup(s2, multiplier, increment);
        s3 = NextGroup(s3, multiplier, increment);
    }
    state = StateAfter(start, kBlockColumns);
}

// Rows written while one group's columns stay in registers: eight rows 64 KiB
// apart still fit one set of an 8-way first level cache (a few per cent
// faster than four on a first-generation EPYC).
constexpr std::size_t kRowsPerPass = 8;

// Writes `rows` rows of the block's first `columns` columns (rows kRowLength
// bytes apart), column j with the bytes (indexPlusOne + j - drawn) mod 256,
// and moves the columns on by as many rows. With the comparison -1 where the
// drawn value is hH - 1 and the flipped hH equal to hH + 128 (mod 256), the
// bytes are ((i + 1 + 128) - flipped hH) - comparison.
HALVORIX_VECTOR_ENTRY HALVORIX_AVX2 void RowsAvx2(ColumnBlock& block, std::size_t columns, std::uint8_t indexPlusOne,
                                                  std::uint8_t* out, std::size_t rows) {
    const std::size_t grouped = columns - columns % kGroup;
    const __m256i firstGroupBytes = _mm256_add_epi8(
        Broadcast8(indexPlusOne + kByteFlip),
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                         26, 27, 28, 29, 30, 31));
    const __m256i groupStep = Broadcast8(kGroup);
    for (std::size_t q = 0; q < rows; q += kRowsPerPass) {
        const std::size_t passRows = std::min(kRowsPerPass, rows - q);
        __m256i groupBytes = firstGroupBytes;
        for (std::size_t j = 0; j < grouped; j += kGroup) {
            __m256i high = Load(block.high + j);
            __m256i low = Load(block.low + j);
            std::uint8_t* o = out + q * kRowLength + j;
            // Unrolled, the rows of a pass overlap instead of waiting on the
            // loop: 10 to 50 per cent more bytes a second on Zen 3, the most
            // when the machine is busy.
#pragma GCC unroll 8
            for (std::size_t t = 0; t < passRows; ++t, o += kRowLength) {
                const __m256i below = _mm256_add_epi8(low, _mm256_cmpgt_epi8(low, Load(block.weight + j)));
                const __m256i less = _mm256_cmpgt_epi8(high, below);
                Store(o, _mm256_sub_epi8(_mm256_sub_epi8(groupBytes, high), less));
                const __m256i carry = _mm256_cmpgt_epi8(low, Load(block.carryLimit + j));
                low = _mm256_add_epi8(low, Load(block.growthLow + j));
                high = _mm256_sub_epi8(_mm256_add_epi8(high, Load(block.growthHigh + j)), carry);
            }
            Store(block.high + j, high);
            Store(block.low + j, low);
            groupBytes = _mm256_add_epi8(groupBytes, groupStep);
        }
        RowsOneByOne(block, grouped, columns, indexPlusOne, out + q * kRowLength, passRows);
    }
}

void FillAvx2(std::uint32_t& state, std::uint32_t firstIndex, std::uint8_t* out, std::size_t count) {
    if (count < kMinimumColumnFill) return FillBytewise(state, firstIndex, out, count);
    const std::size_t fullRows = count / kRowLength;
    const std::size_t rest = count % kRowLength;
    ColumnBlock block;
    std::uint32_t s = state;  // the first row's draws, block after block
    for (std::size_t first = 0; first < kRowLength; first += kBlockColumns) {
        FirstRowAvx2(s, block);
        const auto indexPlusOne = static_cast<std::uint8_t>(firstIndex + first + 1);
        RowsAvx2(block, kBlockColumns, indexPlusOne, out + first, fullRows);
        if (rest > first) {
            RowsAvx2(block, std::min(kBlockColumns, rest - first), indexPlusOne, out + fullRows * kRowLength + first,
                     1);
        }
    }
    state = StateAfter(state, count);
}

#endif  // HALVORIX_X86

constexpr DummyFillKernel kKernels[] = {
#ifdef HALVORIX_X86
    {"avx2", &FillAvx2, &HasAvx2},
#endif
    {"bytewise", &FillBytewise, &Always},
};

std::atomic<const DummyFillKernel*> g_selected{nullptr};

}  // namespace

std::uint32_t NextRandom(std::uint32_t& state, std::uint32_t range) {
    state = kMultiplier * state + kIncrement;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(range) * state) >> 32);
}

std::uint8_t NextDummyByte(std::uint32_t& state, std::uint32_t index) {
    return DummyByte(index, NextRandom(state, kDummyRange));
}

std::uint32_t StateAfter(std::uint32_t state, std::uint64_t count) { return JumpBy(count)(state); }

std::span<const DummyFillKernel> DummyFillKernels() { return kKernels; }

const DummyFillKernel& SelectedDummyFillKernel() { return SelectKernel(g_selected, DummyFillKernels()); }

void FillDummyBytes(std::uint32_t& state, std::uint32_t firstIndex, std::uint8_t* out, std::size_t count) {
    SelectedDummyFillKernel().fill(state, firstIndex, out, count);
}

}  // namespace halvorix
