#pragma once
// What a directory listing (FindFirstFile / FindNextFile, ANSI or wide)
// hands back.
#include <windows.h>

#include <cstdint>

namespace halvorix {

// How a listing ended: with its last entry, or broken off by any other
// status (it keeps the entries it gave). The NT family's listing by handle
// and the 9x family's by path end alike.
enum class ListingEnd { kComplete, kBroken };

// "." and "..", which every listing but a root's holds.
template <typename Char>
bool IsDotEntry(const Char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The whole 64-bit size of an entry.
template <typename FindData>
std::uint64_t FindRecordSize(const FindData& entry) {
    return (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
}

}  // namespace halvorix
