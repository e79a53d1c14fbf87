#include "files/ShredPasses.h"

#include <algorithm>
#include <vector>

#include "filesystem/FilePosition.h"

namespace halvorix {
namespace {

constexpr DWORD kShredBlockSize = 4096;
// Bitwise complements of each other; the last pass always writes kOddPassByte.
constexpr unsigned char kEvenPassByte = 0x3E;
constexpr unsigned char kOddPassByte = 0xC1;
static_assert(static_cast<unsigned char>(~kEvenPassByte) == kOddPassByte);

constexpr std::int64_t kPassesForNegativeCount = 2;

// One write of the whole request; false when it fails or takes fewer bytes.
bool WriteWhole(HANDLE file, const unsigned char* bytes, DWORD size) {
    DWORD written = 0;
    return ::WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

// One pass from the start of the file, flushed to the disk; false when a
// write or the flush fails, and the pass ends there.
bool OverwriteOnce(HANDLE file, std::uint64_t size, const std::vector<unsigned char>& block) {
    if (!SeekFromStart(file, 0)) return false;
    const std::uint64_t wholeBlocks = size / kShredBlockSize;
    const auto rest = static_cast<DWORD>(size % kShredBlockSize);
    for (std::uint64_t i = 0; i < wholeBlocks; ++i) {
        if (!WriteWhole(file, block.data(), kShredBlockSize)) return false;
    }
    if (rest > 0 && !WriteWhole(file, block.data(), rest)) return false;
    return ::FlushFileBuffers(file) != FALSE;
}

}  // namespace

// Widened before doubling, so the largest counts do not overflow.
bool OverwriteAll(HANDLE file, std::uint64_t size, std::int32_t count) {
    const std::int64_t passes = count < 0 ? kPassesForNegativeCount : std::int64_t{2} * count;
    std::vector<unsigned char> block(kShredBlockSize);
    for (std::int64_t pass = passes; pass >= 1; --pass) {
        std::fill(block.begin(), block.end(), pass % 2 == 0 ? kEvenPassByte : kOddPassByte);
        if (!OverwriteOnce(file, size, block)) return false;
    }
    return true;
}

}  // namespace halvorix
