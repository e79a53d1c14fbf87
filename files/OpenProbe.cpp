// The open probe.
#include "files/OpenProbe.h"

#include <windows.h>

#include "base/WinResource.h"
#include "filesystem/NamedFile.h"

namespace halvorix {

bool IsFileOpen(const std::string& path, const FileSystem& files) {
    const NamedFile file(path, files);
    if (!IsExistingFile(file)) return false;
    // Exclusive access fails while any other handle holds the file, whatever
    // sharing its opener allowed, and also where this caller may not read
    // it at all: both count as in use.
    const UniqueHandle opened = file.Create(GENERIC_READ, 0, OPEN_EXISTING);
    return !opened;
}

}  // namespace halvorix
