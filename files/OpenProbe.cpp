// The existing-file test and the open probe.
#include "files/OpenProbe.h"

#include <windows.h>

#include "extension/WinResource.h"

namespace halvorix {

bool IsExistingFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFileOpen(const std::string& path) {
    if (!IsExistingFile(path)) return false;
    // Exclusive access fails while any other handle holds the file, whatever
    // sharing its opener allowed, and also where this caller may not read
    // it at all: both count as in use.
    const UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !file;
}

}  // namespace halvorix
