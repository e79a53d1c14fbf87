// The dummy byte generator: the draw-by-draw definition, and the same bytes
// computed a row of 65536 draws at a time, with AVX-512 or AVX2 where the
// processor and the operating system support them.
#include "portable/ByteGenerator.h"

#include <algorithm>
#include <atomic>
#include <new>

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
// unsigned comparisons into signed ones, and the bytes of G; hL + gL carries
// into hH exactly when the sum (mod 256) is below hL. Flipping bit 31 of a
// state flips bit 7 of hH and survives every draw, as the multiplier is odd.
constexpr std::uint8_t kByteFlip = 0x80;
constexpr std::uint32_t kStateFlip = 0x80000000u;
struct Column {
    std::uint8_t high;        // hH ^ 0x80
    std::uint8_t low;         // hL ^ 0x80
    std::uint8_t weight;      // e ^ 0x80
    std::uint8_t growthHigh;  // gH
    std::uint8_t growthLow;   // gL
};

constexpr Column ColumnOf(std::uint32_t s) {
    const std::uint32_t l = s & 0xFFFF;
    const std::uint32_t growth = (kRowGrowthFactor * l + kRowGrowthOffset) & 0xFFFF;
    return {static_cast<std::uint8_t>((s >> 24) ^ kByteFlip), static_cast<std::uint8_t>(((s >> 16) & 0xFF) ^ kByteFlip),
            static_cast<std::uint8_t>(((kDummyRange * l) >> 16) ^ kByteFlip), static_cast<std::uint8_t>(growth >> 8),
            static_cast<std::uint8_t>(growth & 0xFF)};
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
    const auto low = static_cast<std::uint8_t>(c.low + c.growthLow);
    const bool carry = SignedGreater(c.low, low);
    c.low = low;
    c.high = static_cast<std::uint8_t>(c.high + c.growthHigh + (carry ? 1 : 0));
    return c;
}

constexpr bool SameColumn(const Column& a, const Column& b) {
    return a.high == b.high && a.low == b.low && a.weight == b.weight && a.growthHigh == b.growthHigh &&
           a.growthLow == b.growthLow;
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

// The columns of a stream in groups of 64, one array a byte of Column, so
// that a vector of 32 or 64 columns is one aligned load. A row's 1024 groups
// take 320 KiB.
constexpr std::size_t kGroupColumns = 64;
constexpr std::size_t kRowGroups = kRowLength / kGroupColumns;

}  // namespace

struct alignas(64) DummyColumnGroup {
    std::uint8_t high[kGroupColumns];
    std::uint8_t low[kGroupColumns];
    std::uint8_t weight[kGroupColumns];
    std::uint8_t growthHigh[kGroupColumns];
    std::uint8_t growthLow[kGroupColumns];
};

namespace {

Column GetColumn(const DummyColumnGroup* groups, std::size_t j) {
    const DummyColumnGroup& g = groups[j / kGroupColumns];
    const std::size_t k = j % kGroupColumns;
    return {g.high[k], g.low[k], g.weight[k], g.growthHigh[k], g.growthLow[k]};
}

void SetColumn(DummyColumnGroup* groups, std::size_t j, const Column& c) {
    DummyColumnGroup& g = groups[j / kGroupColumns];
    const std::size_t k = j % kGroupColumns;
    g.high[k] = c.high;
    g.low[k] = c.low;
    g.weight[k] = c.weight;
    g.growthHigh[k] = c.growthHigh;
    g.growthLow[k] = c.growthLow;
}

// The state moves on by one draw before each column's.
void SetUpOneByOne(DummyColumnGroup* groups, std::size_t first, std::size_t end, std::uint32_t state) {
    for (std::size_t j = first; j < end; ++j) {
        state = kMultiplier * state + kIncrement;
        SetColumn(groups, j, ColumnOf(state));
    }
}

void RowsOneByOne(DummyColumnGroup* groups, std::size_t first, std::size_t end, std::uint8_t indexPlusOne,
                  std::uint8_t* out, std::size_t rowStride, std::size_t rows) {
    for (std::size_t q = 0; q < rows; ++q, out += rowStride) {
        for (std::size_t j = first; j < end; ++j) {
            const Column c = GetColumn(groups, j);
            out[j - first] = DummyByte(indexPlusOne - 1 + static_cast<std::uint32_t>(j), DrawnOf(c));
            SetColumn(groups, j, NextRow(c));
        }
    }
}

// Columns taken together in the vector kernels: their state (20 KiB) stays
// in the first level cache from one pass of rows to the next.
constexpr std::size_t kBlockColumns = 4096;
// Rows written while a vector of columns stays in registers: eight rows 64
// KiB apart still fit one set of an 8-way first level cache (16 ran at half
// the speed on a Zen 5).
constexpr std::size_t kRowsPerPass = 8;

// The columns [first, end) of which the vector kernels take [lead, trail),
// whole vectors of `width` columns; the others one by one.
struct VectorSpan {
    std::size_t lead;
    std::size_t trail;
};
VectorSpan SplitOff(DummyColumnGroup* groups, std::size_t first, std::size_t end, std::uint8_t indexPlusOne,
                    std::uint8_t* out, std::size_t rowStride, std::size_t rows, std::size_t width) {
    std::size_t lead = (first + width - 1) / width * width;
    std::size_t trail = end / width * width;
    if (lead >= trail) lead = trail = end;
    RowsOneByOne(groups, first, lead, indexPlusOne, out, rowStride, rows);
    RowsOneByOne(groups, trail, end, indexPlusOne, out + (trail - first), rowStride, rows);
    return {lead, trail};
}

bool Always(const CpuFeatures&) { return true; }

// Groups on the heap, aligned by hand: the allocator promises 8 or 16 bytes,
// and the runtime's aligned allocation is newer than Windows 98 and NT 4.0.
// Null when there is no memory for them.
// With extraBytes more after them.
DummyColumnGroup* NewGroups(std::size_t count, std::unique_ptr<std::uint8_t[]>& storage, std::size_t extraBytes = 0) {
    constexpr std::size_t kAlign = alignof(DummyColumnGroup);
    storage.reset(new (std::nothrow) std::uint8_t[count * sizeof(DummyColumnGroup) + extraBytes + kAlign - 1]);
    if (!storage) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(storage.get());
    return reinterpret_cast<DummyColumnGroup*>((address + kAlign - 1) / kAlign * kAlign);
}

#ifdef HALVORIX_X86

bool RunsAvx2(const CpuFeatures& cpu) { return cpu.avx2; }
bool RunsAvx512(const CpuFeatures& cpu) { return cpu.avx2 && cpu.avx512bw; }

#define HALVORIX_AVX2 __attribute__((target("avx2")))
#define HALVORIX_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

constexpr std::size_t kAvx2Columns = 32;

HALVORIX_AVX2 inline __m256i Broadcast32(std::uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
HALVORIX_AVX2 inline __m256i Broadcast16(std::uint32_t value) { return _mm256_set1_epi16(static_cast<short>(value)); }
HALVORIX_AVX2 inline __m256i Broadcast8(std::uint32_t value) { return _mm256_set1_epi8(static_cast<char>(value)); }
HALVORIX_AVX2 inline __m256i Load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
HALVORIX_AVX2 inline void Store(void* p, __m256i v) { _mm256_store_si256(static_cast<__m256i*>(p), v); }
HALVORIX_AVX2 inline void StoreOut(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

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
constexpr Jump kVectorDraws = JumpBy(kAvx2Columns);

HALVORIX_AVX2 inline __m256i FirstStates(std::uint32_t state, std::size_t v) {
    // With an odd multiplier, flipping bit 31 before a jump flips it after.
    const __m256i s = Broadcast32(state ^ kStateFlip);
    return _mm256_add_epi32(
        _mm256_mullo_epi32(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstRowLanes.multiplier[v]))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstRowLanes.increment[v])));
}

HALVORIX_AVX2 inline __m256i NextStates(__m256i s, __m256i multiplier, __m256i increment) {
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

HALVORIX_VECTOR_ENTRY HALVORIX_AVX2 void FirstRowAvx2(DummyColumnGroup* groups, std::size_t first, std::size_t end,
                                                      std::uint32_t state) {
    std::size_t lead = std::min(end, (first + kAvx2Columns - 1) / kAvx2Columns * kAvx2Columns);
    SetUpOneByOne(groups, first, lead, state);
    state = StateAfter(state, lead - first);
    const std::size_t trail = std::max(lead, end / kAvx2Columns * kAvx2Columns);
    __m256i s0 = FirstStates(state, 0), s1 = FirstStates(state, 1), s2 = FirstStates(state, 2),
            s3 = FirstStates(state, 3);
    const __m256i multiplier = Broadcast32(kVectorDraws.multiplier);
    const __m256i increment = Broadcast32(kVectorDraws.increment);
    const __m256i lowHalf = Broadcast32(0xFFFF);
    const __m256i range = Broadcast16(kDummyRange);
    const __m256i growthFactor = Broadcast16(kRowGrowthFactor);
    const __m256i growthOffset = Broadcast16(kRowGrowthOffset);
    const __m256i byteFlip = Broadcast8(kByteFlip);
    for (std::size_t j = lead; j < trail; j += kAvx2Columns) {
        DummyColumnGroup& g = groups[j / kGroupColumns];
        const std::size_t k = j % kGroupColumns;
        // h, its top bit flipped already by the flipped state.
        const __m256i h01 = _mm256_packus_epi32(_mm256_srli_epi32(s0, 16), _mm256_srli_epi32(s1, 16));
        const __m256i h23 = _mm256_packus_epi32(_mm256_srli_epi32(s2, 16), _mm256_srli_epi32(s3, 16));
        Store(g.high + k, HighBytes(h01, h23));
        Store(g.low + k, _mm256_xor_si256(LowBytes(h01, h23), byteFlip));
        // l packed to 16 bits first, so that each multiply serves 16 columns.
        const __m256i l01 = _mm256_packus_epi32(_mm256_and_si256(s0, lowHalf), _mm256_and_si256(s1, lowHalf));
        const __m256i l23 = _mm256_packus_epi32(_mm256_and_si256(s2, lowHalf), _mm256_and_si256(s3, lowHalf));
        // e = (255 l) >> 16, below 256.
        const __m256i e01 = _mm256_mulhi_epu16(l01, range);
        const __m256i e23 = _mm256_mulhi_epu16(l23, range);
        Store(g.weight + k, _mm256_xor_si256(_mm256_packus_epi16(e01, e23), byteFlip));
        // G = Ah l + Ch (mod 2^16).
        const __m256i g01 = _mm256_add_epi16(_mm256_mullo_epi16(l01, growthFactor), growthOffset);
        const __m256i g23 = _mm256_add_epi16(_mm256_mullo_epi16(l23, growthFactor), growthOffset);
        Store(g.growthHigh + k, HighBytes(g01, g23));
        Store(g.growthLow + k, LowBytes(g01, g23));
        s0 = NextStates(s0, multiplier, increment);
        s1 = NextStates(s1, multiplier, increment);
        s2 = NextStates(s2, multiplier, increment);
        s3 = NextStates(s3, multiplier, increment);
    }
    SetUpOneByOne(groups, trail, end, StateAfter(state, trail - lead));
}

// One row of a vector of columns, written to out, the columns moved on. With
// the comparison -1 where the drawn value is hH - 1 and the flipped hH equal
// to hH + 128 (mod 256), the byte is ((i + 1 + 128) - flipped hH) - comparison.
// Eight registers with the constants (the 32-bit mode has no more).
HALVORIX_AVX2 inline void RowAvx2(__m256i& high, __m256i& low, __m256i weight, __m256i growthHigh, __m256i growthLow,
                                  __m256i bytes, std::uint8_t* out) {
    const __m256i below = _mm256_add_epi8(low, _mm256_cmpgt_epi8(low, weight));
    const __m256i less = _mm256_cmpgt_epi8(high, below);
    StoreOut(out, _mm256_sub_epi8(_mm256_sub_epi8(bytes, high), less));
    const __m256i next = _mm256_add_epi8(low, growthLow);
    const __m256i carry = _mm256_cmpgt_epi8(low, next);
    low = next;
    high = _mm256_sub_epi8(_mm256_add_epi8(high, growthHigh), carry);
}

HALVORIX_VECTOR_ENTRY HALVORIX_AVX2 void RowsAvx2(DummyColumnGroup* groups, std::size_t first, std::size_t end,
                                                  std::uint8_t indexPlusOne, std::uint8_t* out, std::size_t rowStride,
                                                  std::size_t rows) {
    const VectorSpan span = SplitOff(groups, first, end, indexPlusOne, out, rowStride, rows, kAvx2Columns);
    const __m256i firstBytes =
        _mm256_add_epi8(Broadcast8(indexPlusOne + kByteFlip),
                        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                         22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
    for (std::size_t block = span.lead; block < span.trail; block += kBlockColumns) {
        const std::size_t blockEnd = std::min(span.trail, block + kBlockColumns);
        for (std::size_t q = 0; q < rows; q += kRowsPerPass) {
            const std::size_t passRows = std::min(kRowsPerPass, rows - q);
            for (std::size_t j = block; j < blockEnd; j += kAvx2Columns) {
                DummyColumnGroup& g = groups[j / kGroupColumns];
                const std::size_t k = j % kGroupColumns;
                __m256i high = Load(g.high + k);
                __m256i low = Load(g.low + k);
                const __m256i weight = Load(g.weight + k);
                const __m256i growthHigh = Load(g.growthHigh + k);
                const __m256i growthLow = Load(g.growthLow + k);
                const __m256i bytes = _mm256_add_epi8(firstBytes, Broadcast8(static_cast<std::uint32_t>(j)));
                std::uint8_t* o = out + (j - first) + q * rowStride;
                // Unrolled, the rows of a pass overlap instead of waiting on
                // the loop.
#pragma GCC unroll 8
                for (std::size_t t = 0; t < passRows; ++t, o += rowStride) {
                    RowAvx2(high, low, weight, growthHigh, growthLow, bytes, o);
                }
                Store(g.high + k, high);
                Store(g.low + k, low);
            }
        }
    }
}

// The same with 64 columns a register and the comparisons in mask registers
// (opmask registers are there in the 32-bit mode too), a comparison's -1 a
// masked addition of a register of -1. Eight vector registers. Three
// comparisons a row: the comparisons into a mask are what bounds the loop
// (four, hH > hL or hH = hL and hL > e, ran 10 per cent slower on a Zen 5).
constexpr std::size_t kAvx512Columns = 64;

// x, less one in the bytes of mask k; x, plus one there. Written out for
// clang, which turns each into a masked move and an addition (0.32x memset
// in cache against 0.36x); GCC keeps the masked step, and in the 32-bit
// build all eight registers for the row, where the written-out form spills
// one.
HALVORIX_AVX512 inline __m512i MaskedDecrement(__m512i x, __mmask64 k, __m512i minusOne) {
#ifdef __clang__
    __asm__("vpaddb %2, %0, %0%{%1%}" : "+v"(x) : "Yk"(k), "v"(minusOne));
    return x;
#else
    return _mm512_mask_add_epi8(x, k, x, minusOne);
#endif
}
HALVORIX_AVX512 inline __m512i MaskedIncrement(__m512i x, __mmask64 k, __m512i minusOne) {
#ifdef __clang__
    __asm__("vpsubb %2, %0, %0%{%1%}" : "+v"(x) : "Yk"(k), "v"(minusOne));
    return x;
#else
    return _mm512_mask_sub_epi8(x, k, x, minusOne);
#endif
}

HALVORIX_AVX512 inline void RowAvx512(__m512i& high, __m512i& low, __m512i weight, __m512i growthHigh,
                                      __m512i growthLow, __m512i bytes, __m512i minusOne, std::uint8_t* out) {
    const __m512i below = MaskedDecrement(low, _mm512_cmpgt_epi8_mask(low, weight), minusOne);
    const __mmask64 less = _mm512_cmpgt_epi8_mask(high, below);
    _mm512_storeu_si512(out, MaskedIncrement(_mm512_sub_epi8(bytes, high), less, minusOne));
    const __m512i next = _mm512_add_epi8(low, growthLow);
    const __mmask64 carry = _mm512_cmpgt_epi8_mask(low, next);
    low = next;
    high = MaskedIncrement(_mm512_add_epi8(high, growthHigh), carry, minusOne);
}

HALVORIX_VECTOR_ENTRY HALVORIX_AVX512 void RowsAvx512(DummyColumnGroup* groups, std::size_t first, std::size_t end,
                                                      std::uint8_t indexPlusOne, std::uint8_t* out,
                                                      std::size_t rowStride, std::size_t rows) {
    const VectorSpan span = SplitOff(groups, first, end, indexPlusOne, out, rowStride, rows, kAvx512Columns);
    alignas(64) static constexpr std::uint8_t kLanes[kAvx512Columns] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const __m512i firstBytes =
        _mm512_add_epi8(_mm512_set1_epi8(static_cast<char>(indexPlusOne + kByteFlip)), _mm512_load_si512(kLanes));
    const __m512i minusOne = _mm512_set1_epi8(-1);
    for (std::size_t block = span.lead; block < span.trail; block += kBlockColumns) {
        const std::size_t blockEnd = std::min(span.trail, block + kBlockColumns);
        for (std::size_t q = 0; q < rows; q += kRowsPerPass) {
            const std::size_t passRows = std::min(kRowsPerPass, rows - q);
            for (std::size_t j = block; j < blockEnd; j += kAvx512Columns) {
                DummyColumnGroup& g = groups[j / kGroupColumns];
                __m512i high = _mm512_load_si512(g.high);
                __m512i low = _mm512_load_si512(g.low);
                const __m512i weight = _mm512_load_si512(g.weight);
                const __m512i growthHigh = _mm512_load_si512(g.growthHigh);
                const __m512i growthLow = _mm512_load_si512(g.growthLow);
                const __m512i bytes = _mm512_add_epi8(firstBytes, _mm512_set1_epi8(static_cast<char>(j)));
                std::uint8_t* o = out + (j - first) + q * rowStride;
#pragma GCC unroll 8
                for (std::size_t t = 0; t < passRows; ++t, o += rowStride) {
                    RowAvx512(high, low, weight, growthHigh, growthLow, bytes, minusOne, o);
                }
                _mm512_store_si512(g.high, high);
                _mm512_store_si512(g.low, low);
            }
        }
    }
}

#endif  // HALVORIX_X86

constexpr DummyFillKernel kKernels[] = {
#ifdef HALVORIX_X86
    {"avx512", &FirstRowAvx2, &RowsAvx512, &RunsAvx512},
    {"avx2", &FirstRowAvx2, &RowsAvx2, &RunsAvx2},
#endif
    {"bytewise", nullptr, nullptr, &Always},
};

std::atomic<const DummyFillKernel*> g_selected{nullptr};

// A stream with fewer bytes than this draws them one at a time: below two
// rows the first-row pass would cost more than it saves.
constexpr std::uint64_t kLeastColumnBytes = 2 * kRowLength;

// The check: 4200 columns (a block of the vector kernels and more, whole
// AVX-512 and AVX2 vectors, a few columns beyond them) set up from a state,
// then passes of rows cut at every place a pass can be cut: 11 rows (a pass
// of 8, one of 3) of all, 2 rows of a span that starts and ends inside
// vectors, 1 row of all.
constexpr std::size_t kCheckColumns = 4200;
constexpr std::size_t kCheckGroups = (kCheckColumns + kGroupColumns - 1) / kGroupColumns;
struct CheckPass {
    std::size_t first, end, rows;
};
constexpr std::size_t kCheckMostRows = 11;
constexpr CheckPass kCheckPasses[] = {{0, kCheckColumns, kCheckMostRows}, {37, 4161, 2}, {0, kCheckColumns, 1}};
struct CheckStart {
    std::uint32_t state;
    std::uint8_t indexPlusOne;
};
constexpr CheckStart kCheckStarts[] = {{0x9E3779B9u, 0x81}, {0xFFFFFFFFu, 0}};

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

bool AgreesWithDraws(const DummyFillKernel& kernel) {
    if (kernel.setUp == nullptr || kernel.rows == nullptr) return true;  // the definition itself
    std::unique_ptr<std::uint8_t[]> storage;
    DummyColumnGroup* const groups = NewGroups(kCheckGroups, storage);
    const std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[kCheckColumns * kCheckMostRows]);
    // Each column's state before its next draw.
    const std::unique_ptr<std::uint32_t[]> before(new (std::nothrow) std::uint32_t[kCheckColumns]);
    if (groups == nullptr || !out || !before) return false;
    for (const CheckStart& start : kCheckStarts) {
        kernel.setUp(groups, 0, kCheckColumns, start.state);
        before[0] = start.state;
        for (std::size_t j = 1; j < kCheckColumns; ++j) before[j] = kMultiplier * before[j - 1] + kIncrement;
        for (const CheckPass& pass : kCheckPasses) {
            const std::size_t width = pass.end - pass.first;
            kernel.rows(groups, pass.first, pass.end, start.indexPlusOne, out.get(), width, pass.rows);
            for (std::size_t r = 0; r < pass.rows; ++r) {
                for (std::size_t j = pass.first; j < pass.end; ++j) {
                    std::uint32_t s = before[j];
                    const std::uint32_t drawn = NextRandom(s, kDummyRange);
                    const auto expected = static_cast<std::uint8_t>(start.indexPlusOne + j - drawn);
                    if (out[r * width + j - pass.first] != expected) return false;
                    before[j] = kRowJump(before[j]);
                }
            }
        }
        // The columns end where the draws do.
        for (std::size_t j = 0; j < kCheckColumns; ++j) {
            if (!SameColumn(GetColumn(groups, j), ColumnOf(kMultiplier * before[j] + kIncrement))) return false;
        }
    }
    return true;
}

const DummyFillKernel& FirstSoundDummyFillKernel(std::span<const DummyFillKernel> kernels, const CpuFeatures& cpu,
                                                 DummyFillCheck agrees) {
    return FirstUsableKernel(kernels, [&cpu, agrees](const DummyFillKernel& k) { return k.runsOn(cpu) && agrees(k); });
}

const DummyFillKernel& SelectedDummyFillKernel() {
    return SettleKernel(g_selected, []() -> const DummyFillKernel& {
        return FirstSoundDummyFillKernel(DummyFillKernels(), DetectCpuFeatures());
    });
}

DummyByteStream::DummyByteStream(std::uint32_t state, std::uint32_t firstIndex, std::uint64_t count,
                                 const DummyFillKernel& kernel)
    : state_(state), index_(firstIndex), indexPlusOne_(static_cast<std::uint8_t>(firstIndex + 1)) {
    if (count < kLeastColumnBytes || kernel.setUp == nullptr || kernel.rows == nullptr) return;
    groups_ = NewGroups(kRowGroups, storage_, kRowLength);
    if (groups_ == nullptr) return;
    scratch_ = reinterpret_cast<std::uint8_t*>(groups_ + kRowGroups);
    rows_ = kernel.rows;
    kernel.setUp(groups_, 0, kRowLength, state);
}

DummyByteStream::~DummyByteStream() = default;

void DummyByteStream::Fill(std::uint8_t* out, std::size_t count) {
    if (groups_ == nullptr) {
        FillBytewise(state_, index_, out, count);
        index_ += static_cast<std::uint32_t>(count);
        return;
    }
    std::size_t done = 0;
    if (column_ != 0) {  // the rest of a row begun
        done = std::min(count, kRowLength - column_);
        rows_(groups_, column_, column_ + done, indexPlusOne_, out, kRowLength, 1);
        column_ = (column_ + done) % kRowLength;
    }
    const std::size_t fullRows = (count - done) / kRowLength;
    if (fullRows != 0) {
        rows_(groups_, 0, kRowLength, indexPlusOne_, out + done, kRowLength, fullRows);
        done += fullRows * kRowLength;
    }
    if (done < count) {
        column_ = count - done;
        rows_(groups_, 0, column_, indexPlusOne_, out + done, kRowLength, 1);
    }
    state_ = StateAfter(state_, count);
    index_ += static_cast<std::uint32_t>(count);
}

void DummyByteStream::Skip(std::size_t count) {
    if (groups_ != nullptr) {
        // The kernel moves the columns on as it makes the bytes; those passed
        // over go, each row onto the last, to the scratch row.
        std::size_t left = count;
        if (column_ != 0 && left != 0) {  // the rest of a row begun
            const std::size_t part = std::min(left, kRowLength - column_);
            rows_(groups_, column_, column_ + part, indexPlusOne_, scratch_, 0, 1);
            column_ = (column_ + part) % kRowLength;
            left -= part;
        }
        if (left >= kRowLength) rows_(groups_, 0, kRowLength, indexPlusOne_, scratch_, 0, left / kRowLength);
        if (left % kRowLength != 0) {
            column_ = left % kRowLength;
            rows_(groups_, 0, column_, indexPlusOne_, scratch_, 0, 1);
        }
    }
    state_ = StateAfter(state_, count);
    index_ += static_cast<std::uint32_t>(count);
}

void FillDummyBytes(const DummyFillKernel& kernel, std::uint32_t& state, std::uint32_t firstIndex, std::uint8_t* out,
                    std::size_t count) {
    DummyByteStream stream(state, firstIndex, count, kernel);
    stream.Fill(out, count);
    state = stream.state();
}

}  // namespace halvorix
