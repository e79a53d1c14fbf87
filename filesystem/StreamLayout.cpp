#include "filesystem/StreamLayout.h"

#include <winioctl.h>

#include <algorithm>

namespace halvorix {
namespace {

// Ranges one answer holds: 16 bytes each.
constexpr std::size_t kRangesPerAnswer = 256;

}  // namespace

bool StoreUncompressed(HANDLE stream) {
    USHORT format = COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    return ::DeviceIoControl(stream, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned, nullptr) !=
           FALSE;
}

std::optional<AllocatedRanges> AllocatedRangesFrom(HANDLE stream, std::uint64_t from, std::uint64_t end) {
    AllocatedRanges answer;
    answer.next = end;
    if (from >= end) return answer;
    FILE_ALLOCATED_RANGE_BUFFER query{};
    query.FileOffset.QuadPart = static_cast<LONGLONG>(from);
    query.Length.QuadPart = static_cast<LONGLONG>(end - from);
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> ranges(kRangesPerAnswer);
    DWORD returned = 0;
    const bool whole =
        ::DeviceIoControl(stream, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, ranges.data(),
                          static_cast<DWORD>(ranges.size() * sizeof ranges[0]), &returned, nullptr) != FALSE;
    if (!whole && ::GetLastError() != ERROR_MORE_DATA) return std::nullopt;
    if (returned % sizeof ranges[0] != 0 || returned > ranges.size() * sizeof ranges[0]) return std::nullopt;
    const std::size_t count = returned / sizeof ranges[0];
    // Each range need only meet the one asked about (the file system counts
    // in clusters): what lies outside it is cut off.
    std::uint64_t given = 0;  // the end of the ranges given so far
    for (std::size_t i = 0; i < count; ++i) {
        if (ranges[i].FileOffset.QuadPart < 0 || ranges[i].Length.QuadPart <= 0) return std::nullopt;
        const auto offset = static_cast<std::uint64_t>(ranges[i].FileOffset.QuadPart);
        const std::uint64_t rangeEnd = offset + static_cast<std::uint64_t>(ranges[i].Length.QuadPart);
        if (offset < given) return std::nullopt;
        const std::uint64_t first = std::max(offset, from);
        const std::uint64_t last = std::min(rangeEnd, end);
        if (first < last) answer.ranges.push_back({first, last - first});
        given = rangeEnd;
    }
    if (!whole) {
        // More to come: asked again from where these end, which must be
        // further on, or it would get no further.
        if (given <= from) return std::nullopt;
        answer.next = std::min(given, end);
    }
    return answer;
}

}  // namespace halvorix
