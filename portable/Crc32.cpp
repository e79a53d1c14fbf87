// CRC-32 kernels: the byte-wise definition, slicing by 16, and carry-less
// multiply folding with 128-bit, 256-bit and 512-bit registers, picked at run
// time from what the processor and the operating system support, each
// carry-less kernel only after it has agreed with the tables.
#include "portable/Crc32.h"

#include <bit>
#include <cstring>

#include "base/OsXmmState.h"
#include "portable/Crc32Kernels.h"
#include "portable/KernelChoice.h"

#ifdef HALVORIX_X86
#include <immintrin.h>
#endif

namespace halvorix {
namespace {

static_assert(std::endian::native == std::endian::little, "the word-wise kernels read little-endian words");

// kSlice[k][b]: the register contribution of byte b followed by k zero bytes.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 16>;
constexpr SliceTables MakeSliceTables() {
    SliceTables tables{};
    tables[0] = kCrc32Table;
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t b = 0; b < 256; ++b) {
            tables[k][b] = (tables[k - 1][b] >> 8) ^ kCrc32Table[tables[k - 1][b] & 0xFF];
        }
    }
    return tables;
}
constexpr SliceTables kSlice = MakeSliceTables();
static_assert(kSlice[0][1] == 0x77073096u && kSlice[1][1] == 0x191B3141u);

std::uint32_t Load32(const unsigned char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

std::uint32_t Bytewise(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) crc = kCrc32Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::uint32_t Slice16(std::uint32_t crc, const unsigned char* p, std::size_t length) {
    constexpr std::size_t kStep = 16;
    for (; length >= kStep; p += kStep, length -= kStep) {
        const std::uint32_t a = Load32(p) ^ crc;
        const std::uint32_t b = Load32(p + 4);
        const std::uint32_t c = Load32(p + 8);
        const std::uint32_t d = Load32(p + 12);
        crc = kSlice[15][a & 0xFF] ^ kSlice[14][(a >> 8) & 0xFF] ^ kSlice[13][(a >> 16) & 0xFF] ^ kSlice[12][a >> 24] ^
              kSlice[11][b & 0xFF] ^ kSlice[10][(b >> 8) & 0xFF] ^ kSlice[9][(b >> 16) & 0xFF] ^ kSlice[8][b >> 24] ^
              kSlice[7][c & 0xFF] ^ kSlice[6][(c >> 8) & 0xFF] ^ kSlice[5][(c >> 16) & 0xFF] ^ kSlice[4][c >> 24] ^
              kSlice[3][d & 0xFF] ^ kSlice[2][(d >> 8) & 0xFF] ^ kSlice[1][(d >> 16) & 0xFF] ^ kSlice[0][d >> 24];
    }
    return Bytewise(crc, p, length);
}

bool Always(const Crc32Machine&) { return true; }

#ifdef HALVORIX_X86

bool RunsClmul128(const Crc32Machine& machine) {
    return machine.cpu.pclmul && machine.cpu.sse41 && machine.xmmStateSaved;
}
bool RunsClmul256(const Crc32Machine& machine) { return RunsClmul128(machine) && machine.cpu.avx2Clmul; }
bool RunsClmul512(const Crc32Machine& machine) { return RunsClmul128(machine) && machine.cpu.avx512Clmul; }

#define HALVORIX_CLMUL128 __attribute__((target("pclmul,sse4.1")))
#define HALVORIX_CLMUL256 __attribute__((target("pclmul,sse4.1,avx2,vpclmulqdq")))
#define HALVORIX_CLMUL512 __attribute__((target("pclmul,sse4.1,avx512f,avx512bw,avx512vl,vpclmulqdq")))

HALVORIX_CLMUL128 inline __m128i Constants128(Crc32FoldConstants k) {
    return _mm_set_epi32(0, static_cast<int>(k.highHalf), 0, static_cast<int>(k.lowHalf));
}

// lane * x^D + data, congruent mod P (see Crc32FoldConstants).
HALVORIX_CLMUL128 inline __m128i Fold128(__m128i lane, __m128i k, __m128i data) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)), data);
}

HALVORIX_CLMUL128 inline __m128i Load128(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Four 128-bit lanes, 64 bytes a round: eight of the 32-bit mode's eight
// vector registers at most (four lanes, the constant, two products).
HALVORIX_VECTOR_ENTRY HALVORIX_CLMUL128 std::uint32_t Clmul128(std::uint32_t crc, const unsigned char* p,
                                                               std::size_t length) {
    constexpr std::size_t kLane = 16;
    constexpr std::size_t kRound = 4 * kLane;
    if (length < kRound) return Slice16(crc, p, length);

    const __m128i k4Lanes = Constants128(kFoldBy512);
    // The register so far, added to the first 32 bits of the data, carries
    // the bytes before these forward.
    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = Load128(p + kLane);
    __m128i x2 = Load128(p + 2 * kLane);
    __m128i x3 = Load128(p + 3 * kLane);
    for (p += kRound, length -= kRound; length >= kRound; p += kRound, length -= kRound) {
        x0 = Fold128(x0, k4Lanes, Load128(p));
        x1 = Fold128(x1, k4Lanes, Load128(p + kLane));
        x2 = Fold128(x2, k4Lanes, Load128(p + 2 * kLane));
        x3 = Fold128(x3, k4Lanes, Load128(p + 3 * kLane));
    }
    const __m128i k1Lane = Constants128(kFoldBy128);
    x0 = Fold128(Fold128(Fold128(x0, k1Lane, x1), k1Lane, x2), k1Lane, x3);
    for (; length >= kLane; p += kLane, length -= kLane) x0 = Fold128(x0, k1Lane, Load128(p));

    // The lane as 16 bytes of message: their CRC from a zero register is the
    // lane's polynomial times x^32 mod P, the register value.
    unsigned char lane[kLane];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x0);
    return Slice16(Slice16(0, lane, kLane), p, length);
}

// The constants that move four registers of W bytes to the end of the
// message, lane by lane: for register i and lane j the distance to the last
// lane of register 3, in the layout of Constants128; zero for that lane
// itself, which LastLane keeps as it is.
template <std::size_t W>
struct alignas(64) LaneReduction {
    std::uint32_t words[4][W / 4];
};
template <std::size_t W>
constexpr LaneReduction<W> MakeLaneReduction() {
    constexpr std::size_t kLanes = W / 16;
    LaneReduction<W> reduction{};
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < kLanes; ++j) {
            const std::size_t lanesToGo = (3 - i) * kLanes + (kLanes - 1 - j);
            if (lanesToGo == 0) continue;
            const Crc32FoldConstants k = FoldConstantsFor(static_cast<unsigned>(128 * lanesToGo));
            reduction.words[i][4 * j] = k.lowHalf;
            reduction.words[i][4 * j + 2] = k.highHalf;
        }
    }
    return reduction;
}

// The last lane: 16 bytes of message whose CRC from a zero register is the
// lane's polynomial times x^32 mod P, the register value.
HALVORIX_CLMUL128 inline std::uint32_t LaneCrc(__m128i lane) {
    unsigned char bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), lane);
    return Slice16(0, bytes, sizeof bytes);
}

HALVORIX_CLMUL256 inline __m256i Constants256(Crc32FoldConstants k) {
    const __m128i lane = _mm_set_epi32(0, static_cast<int>(k.highHalf), 0, static_cast<int>(k.lowHalf));
    return _mm256_broadcastsi128_si256(lane);
}

// Two 128-bit lanes a register (VEX encoding, no three-way XOR). A
// VPCLMULQDQ issues as often whatever its width, so twice the lanes a
// multiply fold twice the bytes (docs/developer.md has the figures).
struct Ops256 {
    using Vector = __m256i;
    static constexpr std::size_t kBytes = 32;
    // Named constants, not computed in the kernel: a compiler may otherwise
    // run the 2000 steps of the power of x on every call.
    static constexpr Crc32FoldConstants kByGroup = kFoldBy1024;
    static constexpr LaneReduction<kBytes> kReduction = MakeLaneReduction<kBytes>();

    HALVORIX_CLMUL256 static Vector Load(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    HALVORIX_CLMUL256 static Vector Broadcast(Crc32FoldConstants k) { return Constants256(k); }
    HALVORIX_CLMUL256 static Vector Constants(const std::uint32_t* words) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
    }
    HALVORIX_CLMUL256 static Vector Fold(Vector lanes, Vector k, Vector data) {
        return _mm256_xor_si256(
            _mm256_xor_si256(_mm256_clmulepi64_epi128(lanes, k, 0x00), _mm256_clmulepi64_epi128(lanes, k, 0x11)), data);
    }
    HALVORIX_CLMUL256 static Vector LastLane(Vector x) {
        constexpr int kHighLaneWords = 0xF0;
        return _mm256_blend_epi32(_mm256_setzero_si256(), x, kHighLaneWords);
    }
    HALVORIX_CLMUL256 static std::uint32_t RegisterCrc(Vector x) {
        return LaneCrc(_mm_xor_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
    }
    // AVX2 has no byte-masked load: the group's message bytes are placed
    // after the zeros in a buffer of their own, the register added there.
    HALVORIX_CLMUL256 static void LoadFirstGroup(const unsigned char* p, std::size_t zeros, std::uint32_t crc,
                                                 Vector& x0, Vector& x1, Vector& x2, Vector& x3) {
        alignas(32) unsigned char group[4 * kBytes] = {};
        std::memcpy(group + zeros, p, sizeof group - zeros);
        const std::uint32_t first = Load32(group + zeros) ^ crc;
        std::memcpy(group + zeros, &first, sizeof first);
        x0 = Load(group);
        x1 = Load(group + kBytes);
        x2 = Load(group + 2 * kBytes);
        x3 = Load(group + 3 * kBytes);
    }
};

#define HALVORIX_FOLD_NAME Clmul256
#define HALVORIX_FOLD_TARGET HALVORIX_CLMUL256
#define HALVORIX_FOLD_OPS Ops256
#include "portable/Crc32FoldKernel.inc"
#undef HALVORIX_FOLD_NAME
#undef HALVORIX_FOLD_TARGET
#undef HALVORIX_FOLD_OPS

HALVORIX_CLMUL512 inline __m512i Constants512(Crc32FoldConstants k) {
    return _mm512_set4_epi32(0, static_cast<int>(k.highHalf), 0, static_cast<int>(k.lowHalf));
}

// Four 128-bit lanes a register, the data added in the same step as the two
// products. Four registers, a constant and two products: seven of the 32-bit
// mode's eight vector registers.
struct Ops512 {
    using Vector = __m512i;
    static constexpr std::size_t kBytes = 64;
    static constexpr Crc32FoldConstants kByGroup = kFoldBy2048;
    static constexpr LaneReduction<kBytes> kReduction = MakeLaneReduction<kBytes>();

    HALVORIX_CLMUL512 static Vector Load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    HALVORIX_CLMUL512 static Vector Broadcast(Crc32FoldConstants k) { return Constants512(k); }
    HALVORIX_CLMUL512 static Vector Constants(const std::uint32_t* words) { return _mm512_load_si512(words); }
    HALVORIX_CLMUL512 static Vector Fold(Vector lanes, Vector k, Vector data) {
        constexpr int kXor3 = 0x96;
        return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x00),
                                         _mm512_clmulepi64_epi128(lanes, k, 0x11), data, kXor3);
    }
    HALVORIX_CLMUL512 static Vector LastLane(Vector x) {
        constexpr __mmask8 kHighLaneWords = 0xC0;
        return _mm512_maskz_mov_epi64(kHighLaneWords, x);
    }
    // The lanes added by swapping halves, then neighbours; the zero-masked
    // forms, as GCC 12 warns of the undefined source in the unmasked ones.
    HALVORIX_CLMUL512 static std::uint32_t RegisterCrc(Vector x) {
        constexpr __mmask8 kAll = 0xFF;
        constexpr int kSwapHalves = 0x4E;
        constexpr int kSwapNeighbours = 0xB1;
        x = _mm512_xor_si512(x, _mm512_maskz_shuffle_i64x2(kAll, x, x, kSwapHalves));
        x = _mm512_xor_si512(x, _mm512_maskz_shuffle_i64x2(kAll, x, x, kSwapNeighbours));
        unsigned char lanes[kBytes];
        _mm512_storeu_si512(lanes, x);
        return Slice16(0, lanes, 16);
    }
    // Masked loads from where the zeros would begin: the bytes before the
    // message are never read (a masked-off byte cannot fault). The register
    // goes to the 32-bit words it covers, two when the zeros are no whole
    // number of words.
    HALVORIX_CLMUL512 static void LoadFirstGroup(const unsigned char* p, std::size_t zeros, std::uint32_t crc,
                                                 Vector& x0, Vector& x1, Vector& x2, Vector& x3) {
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p) - zeros;
        const unsigned shift = 8 * (zeros % 4);
        const std::uint32_t low = crc << shift;
        const std::uint32_t high = shift != 0 ? crc >> (32 - shift) : 0;
        const std::uint64_t lowWord = std::uint64_t{1} << (zeros / 4);
        const std::uint64_t highWord = shift != 0 ? lowWord << 1 : 0;
        Vector* const registers[] = {&x0, &x1, &x2, &x3};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t before = i * kBytes;
            const __mmask64 message = zeros <= before            ? ~__mmask64{0}
                                      : zeros >= before + kBytes ? __mmask64{0}
                                                                 : ~__mmask64{0} << (zeros - before);
            const unsigned words = 16 * static_cast<unsigned>(i);
            constexpr int kXor3 = 0x96;
            *registers[i] = _mm512_ternarylogic_epi32(
                _mm512_maskz_loadu_epi8(message, reinterpret_cast<const void*>(start + before)),
                _mm512_maskz_set1_epi32(static_cast<__mmask16>(lowWord >> words), static_cast<int>(low)),
                _mm512_maskz_set1_epi32(static_cast<__mmask16>(highWord >> words), static_cast<int>(high)), kXor3);
        }
    }
};

#define HALVORIX_FOLD_NAME Clmul512
#define HALVORIX_FOLD_TARGET HALVORIX_CLMUL512
#define HALVORIX_FOLD_OPS Ops512
#include "portable/Crc32FoldKernel.inc"
#undef HALVORIX_FOLD_NAME
#undef HALVORIX_FOLD_TARGET
#undef HALVORIX_FOLD_OPS

#endif  // HALVORIX_X86

constexpr Crc32Kernel kKernels[] = {
#ifdef HALVORIX_X86
    {"clmul512", &Clmul512, &RunsClmul512}, {"clmul256", &Clmul256, &RunsClmul256},
    {"clmul128", &Clmul128, &RunsClmul128},
#endif
    {"slice16", &Slice16, &Always},         {"bytewise", &Bytewise, &Always},
};

// The check buffer: 4 KiB and one 64-byte alignment step of fixed
// pseudo-random bytes, aligned so that the offsets below are alignments.
constexpr std::size_t kCheckBytes = 4096 + 64;
struct alignas(64) CheckBuffer {
    std::array<unsigned char, kCheckBytes> bytes;
};
constexpr CheckBuffer MakeCheckBuffer() {
    CheckBuffer buffer{};
    std::uint32_t state = 0x2545F491u;
    for (unsigned char& b : buffer.bytes)
        b = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
    return buffer;
}
constexpr CheckBuffer kCheckBuffer = MakeCheckBuffer();

// Lengths on both sides of every round, register and lane size (256, 128,
// 64, 32, 16 bytes), whole buffers and short ones, each at another offset
// from a 64-byte boundary and from another starting register. For the wide
// kernels' groups of 256 and 128 bytes the lengths also give every kind of
// first group: no zeros (4096, 256), zeros of less than a register and of
// more (4095, 3000, 300), the register split between two words or two
// registers (4033, 1029, 777, 322, 387), the most zeros the register still
// fits after (260) and the 1 to 3 bytes that go through the table first
// (257, 258, 515).
struct CheckCase {
    std::uint16_t offset;
    std::uint16_t length;
    std::uint32_t start;
};
constexpr CheckCase kCheckCases[] = {
    {0, 4096, 0xFFFFFFFFu},  {1, 4095, 0x00000000u},  {63, 4033, 0x12345678u}, {5, 3000, 0x80000001u},
    {17, 2047, 0xFFFFFFFFu}, {32, 1029, 0xDEADBEEFu}, {3, 777, 0xFFFFFFFFu},   {48, 511, 0x00000001u},
    {9, 300, 0xFFFFFFFFu},   {60, 256, 0x7FFFFFFFu},  {2, 255, 0xFFFFFFFFu},   {33, 191, 0xA5A5A5A5u},
    {7, 129, 0xFFFFFFFFu},   {40, 128, 0x00000000u},  {11, 127, 0xFFFFFFFFu},  {0, 100, 0x55555555u},
    {21, 64, 0xFFFFFFFFu},   {13, 63, 0x0F0F0F0Fu},   {1, 47, 0xFFFFFFFFu},    {35, 33, 0xFFFFFFFFu},
    {30, 32, 0x00000000u},   {27, 31, 0xFFFFFFFFu},   {19, 17, 0x3C3C3C3Cu},   {6, 16, 0xFFFFFFFFu},
    {44, 15, 0x13579BDFu},   {50, 1, 0xFFFFFFFFu},    {0, 0, 0x2468ACE0u},     {4, 257, 0xFFFFFFFFu},
    {12, 513, 0x00000000u},  {8, 258, 0xC3C3C3C3u},   {15, 515, 0xFFFFFFFFu},  {24, 260, 0x89ABCDEFu},
    {37, 322, 0xFFFFFFFFu},  {56, 387, 0x0000FFFFu},
};
static_assert([] {
    for (const CheckCase& c : kCheckCases) {
        if (c.offset + c.length > kCheckBytes) return false;
    }
    return true;
}());

std::atomic<const Crc32Kernel*> g_selected{nullptr};

// a * b mod P, both in the register's reflected form (x^0 is 0x80000000).
constexpr std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) product ^= b;
        b = (b & 1u) != 0 ? (b >> 1) ^ kCrc32Polynomial : b >> 1;  // b times x
    }
    return product;
}
constexpr std::array<std::uint32_t, 64> MakeByteSquares() {
    std::array<std::uint32_t, 64> squares{};
    squares[0] = XPowModP(8);
    for (std::size_t i = 1; i < squares.size(); ++i) squares[i] = MultiplyModP(squares[i - 1], squares[i - 1]);
    return squares;
}
constexpr std::array<std::uint32_t, 64> kByteSquares = MakeByteSquares();
static_assert(kByteSquares[1] == XPowModP(16) && kByteSquares[6] == XPowModP(512));

}  // namespace

Crc32Machine ThisCrc32Machine() { return {DetectCpuFeatures(), OsSavesXmmState()}; }

std::span<const Crc32Kernel> Crc32Kernels() { return kKernels; }

bool AgreesWithTables(Crc32Function update) {
    for (const CheckCase& c : kCheckCases) {
        const unsigned char* data = kCheckBuffer.bytes.data() + c.offset;
        if (update(c.start, data, c.length) != Slice16(c.start, data, c.length)) return false;
    }
    return true;
}

const Crc32Kernel& Crc32KernelFor(const Crc32Machine& machine) {
    return FirstUsableKernel(Crc32Kernels(), [&machine](const Crc32Kernel& k) { return k.runsOn(machine); });
}

// Every row is checked, whatever it is: nothing in a row can let a kernel
// that computes wrong answers on this machine be chosen.
const Crc32Kernel& FirstSoundCrc32Kernel(std::span<const Crc32Kernel> kernels, const Crc32Machine& machine,
                                         Crc32Check agrees) {
    return FirstUsableKernel(
        kernels, [&machine, agrees](const Crc32Kernel& k) { return k.runsOn(machine) && agrees(k.update); });
}

const Crc32Kernel& SelectedCrc32Kernel() {
    return SettleKernel(
        g_selected, []() -> const Crc32Kernel& { return FirstSoundCrc32Kernel(Crc32Kernels(), ThisCrc32Machine()); });
}

std::uint32_t Crc32Update(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    return SelectedCrc32Kernel().update(crc, data, length);
}

std::uint32_t Crc32Join(std::uint32_t afterA, std::uint32_t bFromZero, std::uint64_t bLength) {
    // x^(8 * length) by squaring: kByteSquares[i] is x^(8 * 2^i) mod P.
    std::uint32_t moved = afterA;
    for (unsigned i = 0; bLength != 0; ++i, bLength >>= 1) {
        if ((bLength & 1u) != 0) moved = MultiplyModP(moved, kByteSquares[i]);
    }
    return moved ^ bFromZero;
}

}  // namespace halvorix
