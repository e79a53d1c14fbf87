// generator_bench [PASSES]: the dummy byte generator's kernels side by side
// with memset and a plain counter fill (byte i = i + c), in one process: on
// a 1 MiB block in cache, filled 64 times a pass, the generator continuing
// one stream as MAKEDUMMY's writes do, and on one 256 MiB block. Passes take
// the contenders in turns; medians of the passes.
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "portable/CpuFeatures.h"
#include "portable/ByteGenerator.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kCacheBlock = kMiB;
constexpr int kCacheFillsPerPass = 64;
constexpr std::size_t kLargeBlock = 256 * kMiB;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

__attribute__((target("avx2"))) void CounterFillAvx2(std::uint8_t* out, std::size_t count, std::uint8_t start) {
    __m256i bytes = _mm256_add_epi8(_mm256_set1_epi8(static_cast<char>(start)),
                                    _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                                     19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
    const __m256i step = _mm256_set1_epi8(32);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
        bytes = _mm256_add_epi8(bytes, step);
    }
    for (; i < count; ++i) out[i] = static_cast<std::uint8_t>(start + i);
}

__attribute__((target("avx512f,avx512bw"))) void CounterFillAvx512(std::uint8_t* out, std::size_t count,
                                                                    std::uint8_t start) {
    alignas(64) std::uint8_t first[64];
    for (int k = 0; k < 64; ++k) first[k] = static_cast<std::uint8_t>(start + k);
    __m512i bytes = _mm512_load_si512(first);
    const __m512i step = _mm512_set1_epi8(64);
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        _mm512_storeu_si512(out + i, bytes);
        bytes = _mm512_add_epi8(bytes, step);
    }
    for (; i < count; ++i) out[i] = static_cast<std::uint8_t>(start + i);
}

struct Contender {
    std::string name;
    // Fills count bytes at out; called again and again within a pass.
    std::function<void(std::uint8_t* out, std::size_t count)> fill;
    std::vector<double> cacheSeconds = {}, largeSeconds = {};
};

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const halvorix::CpuFeatures cpu = halvorix::DetectCpuFeatures();
    std::vector<Contender> contenders;
    contenders.push_back({"memset", [](std::uint8_t* out, std::size_t count) { std::memset(out, 0x5A, count); }});
    if (cpu.avx2) {
        contenders.push_back({"counter fill, AVX2", [](std::uint8_t* out, std::size_t count) {
                                  CounterFillAvx2(out, count, 7);
                              }});
    }
    if (cpu.avx512bw) {
        contenders.push_back({"counter fill, AVX-512", [](std::uint8_t* out, std::size_t count) {
                                  CounterFillAvx512(out, count, 7);
                              }});
    }
    for (const halvorix::DummyFillKernel& kernel : halvorix::DummyFillKernels()) {
        if (!kernel.supported()) continue;
        const bool selected = &kernel == &halvorix::SelectedDummyFillKernel();
        auto stream = std::make_shared<halvorix::DummyByteStream>(0x12345678u, 0, ~std::uint64_t{0}, kernel);
        contenders.push_back({std::string("generator \"") + kernel.name + "\"" + (selected ? " (selected)" : ""),
                              [stream](std::uint8_t* out, std::size_t count) { stream->Fill(out, count); }});
    }

    std::vector<std::uint8_t> cache(kCacheBlock), large(kLargeBlock);
    for (Contender& c : contenders) c.fill(large.data(), large.size());  // pages in, streams set up
    for (int pass = 0; pass < passes; ++pass) {
        for (Contender& c : contenders) {
            c.fill(cache.data(), cache.size());
            const double start = Now();
            for (int k = 0; k < kCacheFillsPerPass; ++k) c.fill(cache.data(), cache.size());
            c.cacheSeconds.push_back((Now() - start) / kCacheFillsPerPass);
            const double largeStart = Now();
            c.fill(large.data(), large.size());
            c.largeSeconds.push_back(Now() - largeStart);
        }
    }

    const double memsetCache = Median(contenders[0].cacheSeconds);
    const double memsetLarge = Median(contenders[0].largeSeconds);
    std::printf("%d passes, medians; GB/s and the rate against memset's\n", passes);
    std::printf("  %-34s %18s %18s\n", "", "1 MiB in cache", "256 MiB");
    double selectedCache = 0;
    for (const Contender& c : contenders) {
        const double cacheSeconds = Median(c.cacheSeconds), largeSeconds = Median(c.largeSeconds);
        std::printf("  %-34s %8.1f  %5.2fx   %8.1f  %5.2fx\n", c.name.c_str(), kCacheBlock / cacheSeconds / 1e9,
                    memsetCache / cacheSeconds, kLargeBlock / largeSeconds / 1e9, memsetLarge / largeSeconds);
        if (c.name.find("(selected)") != std::string::npos) selectedCache = memsetCache / cacheSeconds;
    }
    if (cpu.avx512bw) {
        std::printf("goal the selected kernel at least 0.33x memset on the block in cache: %s (%.2fx)\n",
                    selectedCache >= 0.33 ? "met" : "NOT met", selectedCache);
    }
    return 0;
}
