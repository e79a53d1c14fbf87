#pragma once
// How a stream's data lies on an NTFS volume, where that decides what
// overwriting it reaches: compressed data is written to new clusters, and a
// sparse stream's holes hold no data at all. Through DeviceIoControl on the
// stream's handle; other file systems refuse both controls.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace halvorix {

// Stores the stream's data uncompressed (FSCTL_SET_COMPRESSION, to
// COMPRESSION_FORMAT_NONE), so that what is written next lands where it
// lies. False where the system refuses.
bool StoreUncompressed(HANDLE stream);

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The ranges of [from, end) that hold data (FSCTL_QUERY_ALLOCATED_RANGES;
// Windows 2000 and later): ascending, apart, each within it. As many as
// one answer holds: where more follow, `next` is where to ask again, else
// end. Nothing where the system refuses or answers ranges that are not so.
struct AllocatedRanges {
    std::vector<ByteRange> ranges;
    std::uint64_t next = 0;
};
std::optional<AllocatedRanges> AllocatedRangesFrom(HANDLE stream, std::uint64_t from, std::uint64_t end);

}  // namespace halvorix
