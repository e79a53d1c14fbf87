#pragma once
// What a directory listing (FindFirstFile / FindNextFile, ANSI or wide)
// hands back.
#include <windows.h>

#include <cstdint>

namespace halvorix {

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
