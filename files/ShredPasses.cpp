#include "files/ShredPasses.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "filesystem/FilePosition.h"
#include "filesystem/StreamLayout.h"
#include "filesystem/WholeWrite.h"

namespace halvorix {
namespace {

constexpr DWORD kShredBlockSize = 4096;
// Bitwise complements of each other; the last pass always writes kOddPassByte.
constexpr unsigned char kEvenPassByte = 0x3E;
constexpr unsigned char kOddPassByte = 0xC1;
static_assert(static_cast<unsigned char>(~kEvenPassByte) == kOddPassByte);

constexpr std::int64_t kPassesForNegativeCount = 2;

bool WriteRange(HANDLE file, ByteRange range, const std::vector<unsigned char>& block) {
    if (!SeekFromStart(file, range.offset)) return false;
    const std::uint64_t wholeBlocks = range.length / kShredBlockSize;
    const auto rest = static_cast<DWORD>(range.length % kShredBlockSize);
    for (std::uint64_t i = 0; i < wholeBlocks; ++i) {
        if (!WriteWhole(file, block.data(), kShredBlockSize)) return false;
    }
    return rest == 0 || WriteWhole(file, block.data(), rest);
}

// A sparse stream's ranges that hold data, as the system gives them; where
// it cannot say, all that is left.
bool WriteAllocatedRanges(HANDLE file, std::uint64_t size, const std::vector<unsigned char>& block) {
    for (std::uint64_t from = 0; from < size;) {
        const std::optional<AllocatedRanges> allocated = AllocatedRangesFrom(file, from, size);
        if (!allocated) return WriteRange(file, {from, size - from}, block);
        for (const ByteRange& range : allocated->ranges) {
            if (!WriteRange(file, range, block)) return false;
        }
        from = allocated->next;
    }
    return true;
}

// One pass over a stream, flushed to the disk; false when a write or the
// flush fails, and the pass ends there. An empty stream is left alone.
bool OverwriteOnce(const PassStream& stream, const std::vector<unsigned char>& block) {
    if (stream.size == 0) return true;
    const bool written = (stream.attributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0
                             ? WriteAllocatedRanges(stream.handle, stream.size, block)
                             : WriteRange(stream.handle, {0, stream.size}, block);
    return written && ::FlushFileBuffers(stream.handle) != FALSE;
}

}  // namespace

// Widened before doubling, so the largest counts do not overflow.
bool OverwriteAll(const std::vector<PassStream>& streams, std::int32_t count) {
    const std::int64_t passes = count < 0 ? kPassesForNegativeCount : std::int64_t{2} * count;
    if (passes == 0) return true;
    // Where the system refuses, the passes run all the same.
    for (const PassStream& stream : streams) {
        if ((stream.attributes & FILE_ATTRIBUTE_COMPRESSED) != 0) StoreUncompressed(stream.handle);
    }
    std::vector<unsigned char> block(kShredBlockSize);
    for (std::int64_t pass = passes; pass >= 1; --pass) {
        std::fill(block.begin(), block.end(), pass % 2 == 0 ? kEvenPassByte : kOddPassByte);
        for (const PassStream& stream : streams) {
            if (!OverwriteOnce(stream, block)) return false;
        }
    }
    return true;
}

}  // namespace halvorix
