// crc32_bench FILE [PASSES [NAME MEDIAN BEST CHECKSUM]...]: the CRC32 keyword
// through Halvorix.dll and each CRC kernel over a cached file, against zlib's
// crc32 fed the same 65521-byte reads and against the bare single-thread
// read loop, all in this process, the keyword and the bare loop also with the
// process held to one and to two processors. Each contender runs PASSES
// times, in turns; the median pass counts. Then the same computations on one
// block in cache, beside the figures that run.sh measured in one native
// process on the same block (each group of four after PASSES: name, median
// GB/s, best GB/s, final checksum; the library's own kernel built natively
// among them, which this 32-bit build is compared with), and the rate at
// which the processor issues carry-less multiplies.
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <cpuid.h>
#include <immintrin.h>

#include "portable/CpuFeatures.h"
#include "base/WinResource.h"
#include "bench/crc32/PassFigures.h"
#include "portable/Crc32Kernels.h"
#include "host/HostCall.h"

namespace {

using halvorix::UniqueHandle;

constexpr DWORD kReadBlock = 65521;
// In cache, many short passes: a median of many resists the bursts of other
// work on a shared machine better than one of a few long ones. run.sh gives
// the native libraries the same.
constexpr std::int64_t kCacheRounds = 4096;  // 256 MiB a pass
constexpr int kCachePasses = 15;
// The keyword against the bare single-thread reads: with two processors or
// more it reads side by side; with one it reads as the bare loop does and
// checksums besides.
constexpr double kGoalManyProcessors = 1.3;
constexpr double kGoalOneProcessor = 0.85;

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

using BlockFunction = std::function<std::uint32_t(std::uint32_t, const unsigned char*, DWORD)>;

// Reads the file as FileCrc32 does and hands each block to the function.
std::uint32_t ReadLoop(const std::string& path, const BlockFunction& block, std::vector<unsigned char>& buffer) {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    DWORD got = 0;
    while (ReadFile(file.get(), buffer.data(), kReadBlock, &got, nullptr) && got != 0) {
        crc = block(crc, buffer.data(), got);
    }
    return crc ^ 0xFFFFFFFFu;
}

struct Contender {
    Contender(std::string n, std::function<std::uint32_t()> r, bool c = true)
        : name(std::move(n)), run(std::move(r)), checksum(c) {}
    std::string name;
    std::function<std::uint32_t()> run;
    bool checksum;  // false: produces no checksum (the bare loops)
    std::vector<double> seconds;
    std::uint32_t crc = 0;
};

std::string ProcessorName() {
    constexpr unsigned kBrandFirst = 0x80000002u;
    constexpr unsigned kBrandLast = 0x80000004u;
    if (__get_cpuid_max(0x80000000u, nullptr) < kBrandLast) return "unknown processor";
    char brand[49] = {};
    for (unsigned leaf = kBrandFirst; leaf <= kBrandLast; ++leaf) {
        unsigned r[4];
        __get_cpuid(leaf, &r[0], &r[1], &r[2], &r[3]);
        std::memcpy(brand + 16 * (leaf - kBrandFirst), r, sizeof r);
    }
    std::string name(brand);
    name.erase(0, name.find_first_not_of(' '));
    return name;
}

using halvorix::bench::Median;
using halvorix::bench::MedianRatio;

// Seconds of each of kCachePasses passes of kCacheRounds checksums of the
// block, and the checksum of the block repeated.
template <typename Update>
std::vector<double> BlockPasses(const std::vector<unsigned char>& block, Update update, std::uint32_t& crc) {
    std::vector<double> seconds;
    for (int pass = 0; pass < kCachePasses; ++pass) {
        const double start = Now();
        crc = 0xFFFFFFFFu;
        for (std::int64_t i = 0; i < kCacheRounds; ++i) crc = update(crc, block.data(), kReadBlock);
        seconds.push_back(Now() - start);
    }
    crc ^= 0xFFFFFFFFu;
    return seconds;
}

// The process held to its first count processors while run runs.
template <typename Run>
auto Pinned(int count, Run run) {
    DWORD_PTR process = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    DWORD_PTR mask = 0;
    for (DWORD_PTR bit = 1; bit != 0 && count > 0; bit <<= 1) {
        if ((process & bit) != 0) {
            mask |= bit;
            --count;
        }
    }
    SetProcessAffinityMask(GetCurrentProcess(), mask);
    const auto result = run();
    SetProcessAffinityMask(GetCurrentProcess(), process);
    return result;
}

int ProcessorsAllowed() {
    DWORD_PTR process = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
}

// Carry-less multiplies issued per nanosecond, each width alone: four
// independent chains, more than the latency of any processor this runs on
// needs, so the figure is the issue rate. One 256-bit instruction folds 16
// bytes (two 64-bit halves), one 128-bit instruction 8.
constexpr long kMultiplies = 20'000'000;
HALVORIX_VECTOR_ENTRY __attribute__((target("pclmul,avx2,vpclmulqdq"))) double Multiplies256PerNs() {
    __m256i a = _mm256_set1_epi32(3), b = _mm256_set1_epi32(5), c = _mm256_set1_epi32(7), d = _mm256_set1_epi32(9);
    const __m256i k = _mm256_set1_epi32(0x1DB71064);
    const double start = Now();
    for (long i = 0; i < kMultiplies / 4; ++i) {
        a = _mm256_clmulepi64_epi128(a, k, 0x00);
        b = _mm256_clmulepi64_epi128(b, k, 0x00);
        c = _mm256_clmulepi64_epi128(c, k, 0x00);
        d = _mm256_clmulepi64_epi128(d, k, 0x00);
    }
    const double seconds = Now() - start;
    volatile int sink = _mm256_extract_epi32(_mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d)), 0);
    static_cast<void>(sink);
    return kMultiplies / seconds / 1e9;
}
HALVORIX_VECTOR_ENTRY __attribute__((target("pclmul,sse4.1"))) double Multiplies128PerNs() {
    __m128i a = _mm_set1_epi32(3), b = _mm_set1_epi32(5), c = _mm_set1_epi32(7), d = _mm_set1_epi32(9);
    const __m128i k = _mm_set1_epi32(0x1DB71064);
    const double start = Now();
    for (long i = 0; i < kMultiplies / 4; ++i) {
        a = _mm_clmulepi64_si128(a, k, 0x00);
        b = _mm_clmulepi64_si128(b, k, 0x00);
        c = _mm_clmulepi64_si128(c, k, 0x00);
        d = _mm_clmulepi64_si128(d, k, 0x00);
    }
    const double seconds = Now() - start;
    volatile int sink = _mm_cvtsi128_si32(_mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)));
    static_cast<void>(sink);
    return kMultiplies / seconds / 1e9;
}

// The best of several tries: other work on the machine only slows it down.
double BestOf(double (*measure)()) {
    double best = 0;
    for (int i = 0; i < 5; ++i) best = std::max(best, measure());
    return best;
}

std::int64_t FileBytes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

// The selected kernel alone on the block in cache: the GB/s of the median
// and the best pass, and the checksum, for run.sh to set beside the native
// build's in alternate runs.
int SelectedOnBlock(int processor) {
    // The measuring thread alone on the processor run.sh names, so that it
    // and the native run take turns on the same core; the rest of the Wine
    // session stays free.
    if (processor >= 0) SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor);
    std::uint32_t crc = 0;
    const std::vector<double> seconds =
        BlockPasses(halvorix::bench::CacheBlock(), halvorix::SelectedCrc32Kernel().update, crc);
    const double bytes = static_cast<double>(kCacheRounds * kReadBlock);
    std::printf("%.3f\t%.3f\t%08X\n", bytes / Median(seconds) / 1e9,
                bytes / *std::min_element(seconds.begin(), seconds.end()) / 1e9, static_cast<unsigned>(crc));
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: crc32_bench FILE [PASSES [NAME MEDIAN BEST CHECKSUM]...] | --block [PROCESSOR]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--block") == 0) return SelectedOnBlock(argc > 2 ? std::atoi(argv[2]) : -1);
    const std::string path = argv[1];
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    struct NativeFigure {
        std::string name;
        double rate;
        double best;
        std::uint32_t crc;
    };
    std::vector<NativeFigure> natives;
    for (int i = 3; i + 3 < argc; i += 4) {
        natives.push_back({argv[i], std::atof(argv[i + 1]), std::atof(argv[i + 2]),
                           static_cast<std::uint32_t>(std::strtoul(argv[i + 3], nullptr, 16))});
    }
    const std::int64_t bytes = FileBytes(path);
    if (bytes <= 0) {
        std::fprintf(stderr, "cannot size %s\n", path.c_str());
        return 1;
    }

    halvorix::host::Extension library(halvorix::host::ProgramFolder() + "Halvorix.dll");
    if (!library.error().empty()) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 1;
    }
    library.Initialise();

    std::vector<unsigned char> buffer(kReadBlock);
    std::vector<Contender> contenders;
    const auto bare = [&] { return ReadLoop(path, [](std::uint32_t c, const unsigned char*, DWORD) { return c; }, buffer); };
    const auto keywordCall = [&] {
        const std::string answer = library.Call({"CRC32", path, ""});
        return static_cast<std::uint32_t>(std::strtoul(answer.c_str(), nullptr, 16));
    };
    contenders.emplace_back("ReadFile loop only", bare, false);
    contenders.emplace_back("ReadFile loop only, 1 processor", [&] { return Pinned(1, bare); }, false);
    contenders.emplace_back(std::string("zlib ") + zlibVersion() + " crc32", [&] {
                              // zlib takes and gives the complemented value.
                              return ReadLoop(path, [](std::uint32_t c, const unsigned char* p, DWORD n) {
                                  return static_cast<std::uint32_t>(crc32(c ^ 0xFFFFFFFFu, p, n)) ^ 0xFFFFFFFFu;
                              }, buffer);
                          });
    contenders.emplace_back("CRC32 keyword, Halvorix.dll", keywordCall);
    contenders.emplace_back("CRC32 keyword, 2 processors", [&] { return Pinned(2, keywordCall); });
    contenders.emplace_back("CRC32 keyword, 1 processor", [&] { return Pinned(1, keywordCall); });
    constexpr std::size_t kBare = 0, kBareOne = 1, kZlib = 2, kKeyword = 3, kKeywordTwo = 4, kKeywordOne = 5;
    const std::string selected = halvorix::SelectedCrc32Kernel().name;
    for (const halvorix::Crc32Kernel& kernel : halvorix::Crc32Kernels()) {
        if (!kernel.supported()) continue;
        const halvorix::Crc32Function update = kernel.update;
        contenders.emplace_back(std::string("kernel ") + kernel.name + (selected == kernel.name ? " (selected)" : ""),
                              [&, update] { return ReadLoop(path, update, buffer); });
    }

    ReadLoop(path, [](std::uint32_t c, const unsigned char*, DWORD) { return c; }, buffer);  // warm the cache
    for (int pass = 0; pass < passes; ++pass) {
        for (Contender& c : contenders) {
            const double start = Now();
            c.crc = c.run();
            c.seconds.push_back(Now() - start);
        }
    }

    const auto rateOf = [&](std::size_t i) { return static_cast<double>(bytes) / Median(contenders[i].seconds) / 1e9; };
    const double bareRate = rateOf(kBare);
    const double zlib = rateOf(kZlib);
    std::printf("CRC32 of %s, %.0f MiB, %u-byte reads, median of %d passes (GB/s = 10^9 bytes/s)\n\n", path.c_str(),
                static_cast<double>(bytes) / (1 << 20), static_cast<unsigned>(kReadBlock), passes);
    std::printf("processor: %s\n\n", ProcessorName().c_str());
    std::printf("%-36s %8s %9s %11s  %s\n", "contender", "GB/s", "vs zlib", "of bare", "checksum");
    bool agree = true;
    for (const Contender& c : contenders) {
        const double rate = static_cast<double>(bytes) / Median(c.seconds) / 1e9;
        if (c.checksum) {
            agree = agree && c.crc == contenders[kZlib].crc;
            std::printf("%-36s %8.2f %8.2fx %10.0f%%  %08X\n", c.name.c_str(), rate, rate / zlib, 100 * rate / bareRate,
                        static_cast<unsigned>(c.crc));
        } else {
            std::printf("%-36s %8.2f %8.2fx %10.0f%%  -\n", c.name.c_str(), rate, rate / zlib, 100 * rate / bareRate);
        }
    }

    // The same computations without the reads: one 65521-byte block in cache.
    std::printf("\ncomputation only, one %u-byte block in cache, %.0f MiB a pass, %d passes; GB/s of the median and the\n"
                "best pass, checksum of the block repeated:\n",
                static_cast<unsigned>(kReadBlock), static_cast<double>(kCacheRounds * kReadBlock) / (1 << 20),
                kCachePasses);
    std::printf("%-50s %8s %8s   %s\n", "contender", "median", "best", "checksum");
    const std::vector<unsigned char> block = halvorix::bench::CacheBlock();
    std::uint32_t blockCrc = 0;
    auto inMemory = [&](const char* name, const BlockFunction& f) {
        std::uint32_t crc = 0;
        const std::vector<double> seconds = BlockPasses(block, f, crc);
        const double bytes = static_cast<double>(kCacheRounds * kReadBlock);
        const double rate = bytes / Median(seconds) / 1e9;
        const double best = bytes / *std::min_element(seconds.begin(), seconds.end()) / 1e9;
        agree = agree && (blockCrc == 0 || crc == blockCrc);
        blockCrc = crc;
        std::printf("%-50s %8.2f %8.2f   %08X\n", name, rate, best, static_cast<unsigned>(crc));
    };
    inMemory("zlib crc32 (32-bit, this process)", [](std::uint32_t c, const unsigned char* p, DWORD n) {
        return static_cast<std::uint32_t>(crc32(c ^ 0xFFFFFFFFu, p, n)) ^ 0xFFFFFFFFu;
    });
    for (const halvorix::Crc32Kernel& kernel : halvorix::Crc32Kernels()) {
        const std::string name = std::string("kernel ") + kernel.name + (selected == kernel.name ? " (selected)" : "");
        if (kernel.supported()) {
            inMemory(name.c_str(), kernel.update);
        } else {
            std::printf("%-50s  not supported by this processor\n", name.c_str());
        }
    }
    for (const NativeFigure& n : natives) {
        const std::string name = n.name + " (native 64-bit)";
        std::printf("%-50s %8.2f %8.2f   %08X\n", name.c_str(), n.rate, n.best, static_cast<unsigned>(n.crc));
        agree = agree && n.crc == blockCrc;
    }

    const halvorix::CpuFeatures features = halvorix::DetectCpuFeatures();
    if (features.pclmul && features.sse41) {
        const double issue128 = BestOf(&Multiplies128PerNs);
        std::printf("\ncarry-less multiplies issued, best of 5: 128-bit %.2f per ns, a folding ceiling of %.1f GB/s",
                    issue128, 8 * issue128);
        if (features.avx2Clmul) {
            const double issue256 = BestOf(&Multiplies256PerNs);
            std::printf("; 256-bit %.2f per ns, %.1f GB/s", issue256, 16 * issue256);
        }
        std::printf("\n");
    }

    std::printf("\nselected kernel: %s\n", selected.c_str());
    std::printf("checksums agree (file: zlib and every contender; block: every kernel and library): %s\n",
                agree ? "yes" : "NO");
    // Goals as medians of the passes' ratios.
    const int processors = ProcessorsAllowed();
    const auto timesOf = [&](std::size_t i, std::size_t base) {
        return MedianRatio(contenders[base].seconds, contenders[i].seconds);
    };
    if (processors >= 2) {
        const double many = timesOf(kKeyword, kBare);
        std::printf("goal CRC32 >= %.2fx the bare loop, %d processors allowed: %s (%.2fx; pinned to 2: %.2fx)\n",
                    kGoalManyProcessors, processors, many >= kGoalManyProcessors ? "met" : "NOT met", many,
                    timesOf(kKeywordTwo, kBare));
    }
    const double one = timesOf(kKeywordOne, kBareOne);
    std::printf("goal CRC32 >= %.2fx the bare loop, both pinned to 1 processor: %s (%.2fx)\n", kGoalOneProcessor,
                one >= kGoalOneProcessor ? "met" : "NOT met", one);
    return agree ? 0 : 1;
}
