#pragma once
// What a directory listing (FindFirstFileA / FindNextFileA) hands back.
#include <windows.h>

#include <cstdint>

namespace halvorix {

// "." and "..", which every listing but a root's holds.
inline bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The whole 64-bit size of an entry.
inline std::uint64_t FindRecordSize(const WIN32_FIND_DATAA& entry) {
    return (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
}

}  // namespace halvorix
