#pragma once
// Tests of file attributes, as GetFileAttributesA gives them (or as a
// listing's record holds them).
#include <windows.h>

#include <string>

namespace halvorix {

// Every bit of wanted is set; never for INVALID_FILE_ATTRIBUTES.
inline bool HasAttributes(DWORD attributes, DWORD wanted) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & wanted) == wanted;
}

// A junction, directory symbolic link or mounted volume. Under Wine a Unix
// symlink to a directory shows exactly these two bits (0x410).
inline bool IsDirectoryLink(DWORD attributes) {
    return HasAttributes(attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
}

// Attributes readable and not a directory's.
inline bool AreFileAttributes(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

inline bool IsExistingFile(const std::string& path) { return AreFileAttributes(::GetFileAttributesA(path.c_str())); }

inline bool IsExistingDirectory(const std::string& path) {
    return HasAttributes(::GetFileAttributesA(path.c_str()), FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace halvorix
