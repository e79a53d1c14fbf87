// CRC-32 kernels: the byte-wise definition, slicing by 16, and carry-less
// multiply folding with 128-bit, 256-bit and 512-bit registers, picked at run
// time from what the processor and the operating system support, each
// carry-less kernel only after it has agreed with the tables.
#include "files/Crc32.h"

#include <bit>
#include <cstring>

#include "files/Crc32Kernels.h"

#ifdef HALVORIX_X86
#include <immintrin.h>
#endif

#ifdef _WIN32
#include <windows.h>

#include "base/OptionalExport.h"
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

// Whether the operating system saves the XMM registers across task
// switches. CPUID cannot tell: Windows 95 and NT 4.0 do not, and SSE code
// faults there even on a processor that has it (such systems still run in
// virtual machines). Windows says so through IsProcessorFeaturePresent,
// which Windows 95 lacks; where it is missing or says no, the table kernels
// serve. The other systems this is built for always save it.
bool OsSavesXmmState() {
#ifdef _WIN32
    const auto isPresent = Kernel32Export<decltype(&::IsProcessorFeaturePresent)>("IsProcessorFeaturePresent");
    return isPresent != nullptr && isPresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != FALSE;
#else
    return true;
#endif
}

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
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
                         data);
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

HALVORIX_CLMUL256 inline __m256i Constants256(Crc32FoldConstants k) {
    const __m128i lane = _mm_set_epi32(0, static_cast<int>(k.highHalf), 0, static_cast<int>(k.lowHalf));
    return _mm256_broadcastsi128_si256(lane);
}

// Two independent 128-bit folds at once (VEX encoding, no three-way XOR).
HALVORIX_CLMUL256 inline __m256i Fold256(__m256i lanes, __m256i k, __m256i data) {
    return _mm256_xor_si256(
        _mm256_xor_si256(_mm256_clmulepi64_epi128(lanes, k, 0x00), _mm256_clmulepi64_epi128(lanes, k, 0x11)), data);
}

HALVORIX_CLMUL256 inline __m256i Load256(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Four 256-bit registers, 128 bytes a round: with the constant and the two
// products seven of the 32-bit mode's eight vector registers, the data read
// straight from memory. On Zen 3 a VPCLMULQDQ issues every second cycle
// whatever its width, so this runs at twice the 128-bit kernel and more
// registers (tried up to eight) gain nothing. Shorter inputs go to Clmul128.
HALVORIX_VECTOR_ENTRY HALVORIX_CLMUL256 std::uint32_t Clmul256(std::uint32_t crc, const unsigned char* p,
                                                              std::size_t length) {
    constexpr std::size_t kRegister = 32;
    constexpr std::size_t kRound = 4 * kRegister;
    if (length < kRound) return Clmul128(crc, p, length);

    const __m256i k4Registers = Constants256(kFoldBy1024);
    __m256i x0 = _mm256_xor_si256(Load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m256i x1 = Load256(p + kRegister);
    __m256i x2 = Load256(p + 2 * kRegister);
    __m256i x3 = Load256(p + 3 * kRegister);
    for (p += kRound, length -= kRound; length >= kRound; p += kRound, length -= kRound) {
        x0 = Fold256(x0, k4Registers, Load256(p));
        x1 = Fold256(x1, k4Registers, Load256(p + kRegister));
        x2 = Fold256(x2, k4Registers, Load256(p + 2 * kRegister));
        x3 = Fold256(x3, k4Registers, Load256(p + 3 * kRegister));
    }
    const __m256i k1Register = Constants256(kFoldBy256);
    x0 = Fold256(Fold256(Fold256(x0, k1Register, x1), k1Register, x2), k1Register, x3);
    for (; length >= kRegister; p += kRegister, length -= kRegister) x0 = Fold256(x0, k1Register, Load256(p));

    unsigned char lanes[kRegister];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), x0);
    return Slice16(Slice16(0, lanes, kRegister), p, length);
}

HALVORIX_CLMUL512 inline __m512i Constants512(Crc32FoldConstants k) {
    return _mm512_set4_epi32(0, static_cast<int>(k.highHalf), 0, static_cast<int>(k.lowHalf));
}

// Four independent 128-bit folds at once, the data added in the same step.
HALVORIX_CLMUL512 inline __m512i Fold512(__m512i lanes, __m512i k, __m512i data) {
    constexpr int kXor3 = 0x96;
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x00), _mm512_clmulepi64_epi128(lanes, k, 0x11),
                                     data, kXor3);
}

HALVORIX_CLMUL512 inline __m512i Load512(const unsigned char* p) { return _mm512_loadu_si512(p); }

// Four 512-bit registers, 256 bytes a round; shorter inputs go to Clmul128.
HALVORIX_VECTOR_ENTRY HALVORIX_CLMUL512 std::uint32_t Clmul512(std::uint32_t crc, const unsigned char* p,
                                                              std::size_t length) {
    constexpr std::size_t kRegister = 64;
    constexpr std::size_t kRound = 4 * kRegister;
    if (length < kRound) return Clmul128(crc, p, length);

    const __m512i k4Registers = Constants512(kFoldBy2048);
    constexpr __mmask16 kFirstWord = 1;
    __m512i x0 = _mm512_xor_si512(Load512(p), _mm512_maskz_set1_epi32(kFirstWord, static_cast<int>(crc)));
    __m512i x1 = Load512(p + kRegister);
    __m512i x2 = Load512(p + 2 * kRegister);
    __m512i x3 = Load512(p + 3 * kRegister);
    for (p += kRound, length -= kRound; length >= kRound; p += kRound, length -= kRound) {
        x0 = Fold512(x0, k4Registers, Load512(p));
        x1 = Fold512(x1, k4Registers, Load512(p + kRegister));
        x2 = Fold512(x2, k4Registers, Load512(p + 2 * kRegister));
        x3 = Fold512(x3, k4Registers, Load512(p + 3 * kRegister));
    }
    const __m512i k1Register = Constants512(kFoldBy512);
    x0 = Fold512(Fold512(Fold512(x0, k1Register, x1), k1Register, x2), k1Register, x3);
    for (; length >= kRegister; p += kRegister, length -= kRegister) x0 = Fold512(x0, k1Register, Load512(p));

    unsigned char lanes[kRegister];
    _mm512_storeu_si512(lanes, x0);
    return Clmul128(Slice16(0, lanes, kRegister), p, length);
}

#endif  // HALVORIX_X86

constexpr Crc32Kernel kKernels[] = {
#ifdef HALVORIX_X86
    {"clmul512", &Clmul512, &RunsClmul512, true},
    {"clmul256", &Clmul256, &RunsClmul256, true},
    {"clmul128", &Clmul128, &RunsClmul128, true},
#endif
    {"slice16", &Slice16, &Always, false},
    {"bytewise", &Bytewise, &Always, false},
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
    for (unsigned char& b : buffer.bytes) b = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
    return buffer;
}
constexpr CheckBuffer kCheckBuffer = MakeCheckBuffer();

// Lengths on both sides of every round, register and lane size (256, 128,
// 64, 32, 16 bytes), whole buffers and short ones, each at another offset
// from a 64-byte boundary and from another starting register.
struct CheckCase {
    std::uint16_t offset;
    std::uint16_t length;
    std::uint32_t start;
};
constexpr CheckCase kCheckCases[] = {
    {0, 4096, 0xFFFFFFFFu}, {1, 4095, 0x00000000u}, {63, 4033, 0x12345678u}, {5, 3000, 0x80000001u},
    {17, 2047, 0xFFFFFFFFu}, {32, 1029, 0xDEADBEEFu}, {3, 777, 0xFFFFFFFFu}, {48, 511, 0x00000001u},
    {9, 300, 0xFFFFFFFFu}, {60, 256, 0x7FFFFFFFu}, {2, 255, 0xFFFFFFFFu}, {33, 191, 0xA5A5A5A5u},
    {7, 129, 0xFFFFFFFFu}, {40, 128, 0x00000000u}, {11, 127, 0xFFFFFFFFu}, {0, 100, 0x55555555u},
    {21, 64, 0xFFFFFFFFu}, {13, 63, 0x0F0F0F0Fu}, {1, 47, 0xFFFFFFFFu}, {35, 33, 0xFFFFFFFFu},
    {30, 32, 0x00000000u}, {27, 31, 0xFFFFFFFFu}, {19, 17, 0x3C3C3C3Cu}, {6, 16, 0xFFFFFFFFu},
    {44, 15, 0x13579BDFu}, {50, 1, 0xFFFFFFFFu}, {0, 0, 0x2468ACE0u}, {4, 257, 0xFFFFFFFFu},
    {12, 513, 0x00000000u},
};
static_assert([] {
    for (const CheckCase& c : kCheckCases) {
        if (c.offset + c.length > kCheckBytes) return false;
    }
    return true;
}());

bool IsSound(const Crc32Kernel& kernel, const Crc32Machine& machine) {
    return kernel.runsOn(machine) && (!kernel.carryless || AgreesWithTables(kernel.update));
}

std::atomic<const Crc32Kernel*> g_selected{nullptr};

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

const Crc32Kernel& FirstSoundCrc32Kernel(std::span<const Crc32Kernel> kernels, const Crc32Machine& machine) {
    return FirstUsableKernel(kernels, [&machine](const Crc32Kernel& k) { return IsSound(k, machine); });
}

const Crc32Kernel& SelectedCrc32Kernel() {
    return SelectKernel(g_selected, Crc32Kernels(),
                        [](const Crc32Kernel& k) { return IsSound(k, ThisCrc32Machine()); });
}

std::uint32_t Crc32Update(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    return SelectedCrc32Kernel().update(crc, data, length);
}

}  // namespace halvorix
