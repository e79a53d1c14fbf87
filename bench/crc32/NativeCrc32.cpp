// native_crc32 ROUNDS PASSES: the crc32 of Intel's ISA-L (crc32_gzip_refl)
// and of libdeflate (libdeflate_crc32), built natively (64-bit Linux) from
// the distribution's packages, over one 65521-byte block in cache, the same
// block crc32_bench makes. One line per library: name, GB/s of the median
// and of the best pass, checksum; crc32_bench prints them beside its own
// kernels.
#include <isa-l.h>
#include <isa-l/crc.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReadBlock = 65521;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Both take and give the complemented register, as zlib does.
std::uint32_t IsaL(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    return crc32_gzip_refl(crc, p, n);
}
std::uint32_t Libdeflate(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    return libdeflate_crc32(crc, p, n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: native_crc32 ROUNDS PASSES\n");
        return 2;
    }
    const long rounds = std::max(1L, std::atol(argv[1]));
    const int passes = std::max(1, std::atoi(argv[2]));
    std::vector<unsigned char> block(kReadBlock);
    std::uint32_t seed = 0x12345678u;
    for (unsigned char& b : block) b = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);

    struct Library {
        std::string name;
        std::uint32_t (*crc)(std::uint32_t, const unsigned char*, std::size_t);
    };
    const Library libraries[] = {
        {"ISA-L " + std::to_string(ISAL_MAJOR_VERSION) + "." + std::to_string(ISAL_MINOR_VERSION) + " crc32_gzip_refl",
         &IsaL},
        {std::string("libdeflate ") + LIBDEFLATE_VERSION_STRING + " libdeflate_crc32", &Libdeflate},
    };
    for (const Library& library : libraries) {
        std::vector<double> seconds;
        std::uint32_t crc = 0;
        for (int pass = 0; pass < passes; ++pass) {
            const double start = Now();
            crc = 0;
            for (long i = 0; i < rounds; ++i) crc = library.crc(crc, block.data(), block.size());
            seconds.push_back(Now() - start);
        }
        std::sort(seconds.begin(), seconds.end());
        const double bytes = static_cast<double>(rounds) * kReadBlock;
        std::printf("%s\t%.3f\t%.3f\t%08X\n", library.name.c_str(), bytes / seconds[seconds.size() / 2] / 1e9,
                    bytes / seconds.front() / 1e9, static_cast<unsigned>(crc));
    }
    return 0;
}
