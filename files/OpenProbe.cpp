// The open probe.
#include "files/OpenProbe.h"

#include <windows.h>

#include "base/FileAttributes.h"
#include "base/WinResource.h"

namespace halvorix {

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
