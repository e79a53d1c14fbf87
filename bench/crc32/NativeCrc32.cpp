// native_crc32 ROUNDS PASSES [selected [PROCESSOR]]: in one native 64-bit Linux process, the
// library's own CRC-32 kernel (portable/Crc32.cpp built natively, the kernel the
// machine selects) beside Intel's ISA-L (crc32_gzip_refl) and libdeflate
// (libdeflate_crc32) from the distribution's packages, over one 65521-byte
// block in cache, the same block crc32_bench makes; passes taken in turns,
// the median counts. Then the rate at which the processor issues 512-bit
// carry-less multiplies and the ceiling it sets for folding. Prints a table
// and the goals on standard error, and one line per contender on standard
// output for crc32_bench: name, GB/s of the median and of the best pass,
// checksum. With "selected", only the selected kernel's line (GB/s of the
// median and the best pass, checksum), measured on the processor named, for run.sh to set beside the 32-bit build's in alternate runs.
#include <immintrin.h>
#include <isa-l.h>
#include <isa-l/crc.h>
#include <libdeflate.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "portable/CpuFeatures.h"
#include "bench/crc32/PassFigures.h"
#include "portable/Crc32Kernels.h"

namespace {

constexpr std::size_t kReadBlock = 65521;
constexpr double kGoalTimesFasterLibrary = 1.0;
constexpr double kGoalOfCeiling = 0.95;
// A fold of a 512-bit register multiplies twice and moves 64 bytes.
constexpr double kBytesPerMultiply = 32;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// All three take and give the complemented value here.
halvorix::Crc32Function g_selected = nullptr;
std::uint32_t Selected(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    return ~g_selected(~crc, p, n);
}
std::uint32_t IsaL(std::uint32_t crc, const unsigned char* p, std::size_t n) { return crc32_gzip_refl(crc, p, n); }
std::uint32_t Libdeflate(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    return libdeflate_crc32(crc, p, n);
}

using halvorix::bench::Median;
using halvorix::bench::MedianRatio;

// 512-bit carry-less multiplies issued per nanosecond: eight independent
// chains, more than the latency needs, so the figure is the issue rate.
// About as long as a pass of the kernels, and taken in turns with them.
constexpr long kMultiplies = 8'000'000;
__attribute__((target("avx512f,vpclmulqdq"))) double Multiplies512Seconds() {
    __m512i x[8];
    for (int i = 0; i < 8; ++i) x[i] = _mm512_set1_epi32(3 + i);
    const __m512i k = _mm512_set1_epi32(0x1DB71064);
    const double start = Now();
    for (long i = 0; i < kMultiplies / 8; ++i) {
        for (__m512i& v : x) v = _mm512_clmulepi64_epi128(v, k, 0x00);
    }
    const double seconds = Now() - start;
    __m512i sum = x[0];
    for (int i = 1; i < 8; ++i) sum = _mm512_xor_si512(sum, x[i]);
    volatile long long sink = _mm512_reduce_add_epi64(sum);
    static_cast<void>(sink);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: native_crc32 ROUNDS PASSES\n");
        return 2;
    }
    const long rounds = std::max(1L, std::atol(argv[1]));
    const int passes = std::max(1, std::atoi(argv[2]));
    const std::vector<unsigned char> block = halvorix::bench::CacheBlock();

    const halvorix::Crc32Kernel& selected = halvorix::SelectedCrc32Kernel();
    g_selected = selected.update;
    if (argc > 3 && std::string(argv[3]) == "selected") {
        if (argc > 4) {
            cpu_set_t processors;
            CPU_ZERO(&processors);
            CPU_SET(std::atoi(argv[4]), &processors);
            sched_setaffinity(0, sizeof processors, &processors);
        }
        std::vector<double> seconds;
        std::uint32_t crc = 0;
        for (int pass = 0; pass < passes; ++pass) {
            const double start = Now();
            crc = 0;
            for (long i = 0; i < rounds; ++i) crc = Selected(crc, block.data(), block.size());
            seconds.push_back(Now() - start);
        }
        const double bytes = static_cast<double>(rounds) * kReadBlock;
        std::printf("%.3f\t%.3f\t%08X\n", bytes / Median(seconds) / 1e9,
                    bytes / *std::min_element(seconds.begin(), seconds.end()) / 1e9, static_cast<unsigned>(crc));
        return 0;
    }
    struct Contender {
        std::string name;
        std::uint32_t (*crc)(std::uint32_t, const unsigned char*, std::size_t);
        std::vector<double> seconds;
        std::uint32_t result = 0;
    };
    std::vector<Contender> contenders = {
        {std::string("Halvorix ") + selected.name, &Selected, {}},
        {"ISA-L " + std::to_string(ISAL_MAJOR_VERSION) + "." + std::to_string(ISAL_MINOR_VERSION) + " crc32_gzip_refl",
         &IsaL, {}},
        {std::string("libdeflate ") + LIBDEFLATE_VERSION_STRING + " libdeflate_crc32", &Libdeflate, {}},
    };
    const bool zmm = halvorix::DetectCpuFeatures().avx512Clmul;
    std::vector<double> multiplySeconds;
    for (int pass = 0; pass < passes; ++pass) {
        for (Contender& c : contenders) {
            const double start = Now();
            std::uint32_t crc = 0;
            for (long i = 0; i < rounds; ++i) crc = c.crc(crc, block.data(), block.size());
            c.seconds.push_back(Now() - start);
            c.result = crc;
        }
        if (zmm) multiplySeconds.push_back(Multiplies512Seconds());
    }

    const double bytes = static_cast<double>(rounds) * kReadBlock;
    std::fprintf(stderr, "native 64-bit, one process, one %zu-byte block in cache, %d passes in turns:\n", kReadBlock,
                 passes);
    std::fprintf(stderr, "%-44s %8s %8s   %s\n", "contender", "median", "best", "checksum");
    double fastestLibrary = 0;
    const Contender* fastest = nullptr;
    for (const Contender& c : contenders) {
        const double rate = bytes / Median(c.seconds) / 1e9;
        const double best = bytes / *std::min_element(c.seconds.begin(), c.seconds.end()) / 1e9;
        std::fprintf(stderr, "%-44s %8.2f %8.2f   %08X\n", c.name.c_str(), rate, best, static_cast<unsigned>(c.result));
        std::printf("%s\t%.3f\t%.3f\t%08X\n", c.name.c_str(), rate, best, static_cast<unsigned>(c.result));
        if (&c != &contenders[0] && rate > fastestLibrary) {
            fastestLibrary = rate;
            fastest = &c;
        }
    }
    const std::vector<double>& kernelSeconds = contenders[0].seconds;
    const double timesLibrary = MedianRatio(fastest->seconds, kernelSeconds);
    std::fprintf(stderr, "goal selected kernel >= %.1fx the faster library (%s), median of the passes' ratios: %s (%.3fx)\n",
                 kGoalTimesFasterLibrary, fastest->name.c_str(), timesLibrary >= kGoalTimesFasterLibrary ? "met" : "NOT met",
                 timesLibrary);
    if (zmm) {
        const double issue = kMultiplies / Median(multiplySeconds) / 1e9;
        const double ceiling = kBytesPerMultiply * issue;
        // Seconds the ceiling would take for a pass's bytes, pass by pass.
        std::vector<double> ceilingSeconds;
        for (const double s : multiplySeconds) ceilingSeconds.push_back(s * bytes / (kBytesPerMultiply * kMultiplies));
        const double ofCeiling = MedianRatio(ceilingSeconds, kernelSeconds);
        std::fprintf(stderr,
                     "512-bit carry-less multiplies issued, in the same turns: %.2f per ns; at %.0f bytes a multiply a "
                     "ceiling of %.1f GB/s\n",
                     issue, kBytesPerMultiply, ceiling);
        std::fprintf(stderr, "goal selected kernel >= %.0f%% of that ceiling, median of the passes' ratios: %s (%.1f%%)\n",
                     100 * kGoalOfCeiling, ofCeiling >= kGoalOfCeiling ? "met" : "NOT met", 100 * ofCeiling);
    }
    bool agree = true;
    for (const Contender& c : contenders) agree = agree && c.result == contenders[0].result;
    std::fprintf(stderr, "checksums agree: %s\n\n", agree ? "yes" : "NO");
    return agree ? 0 : 1;
}
