#include "drives/DirSize.h"

#include <windows.h>

#include "drives/PathOps.h"
#include "extension/Failure.h"
#include "extension/WinResource.h"

namespace halvorix {
namespace {

constexpr char kEveryEntry[] = "*.*";
constexpr std::int64_t kNoCount = -1;

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A directory link (junction, directory symbolic link, mounted volume)
// carries FILE_ATTRIBUTE_REPARSE_POINT beside the directory attribute. Its
// contents are not counted: a link back into the tree would be walked again
// and again, and a link elsewhere holds bytes that are not the tree's. Under
// Wine a Unix symlink to a directory shows exactly these two bits (0x410).
bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

std::uint64_t EntrySize(const WIN32_FIND_DATAA& entry) {
    return (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
}

// directory ends in a backslash. One find handle is open per level of the
// current descent; a deeper level that throws closes its own on the way out.
std::uint64_t SumTreeBytes(const std::string& directory) {
    std::uint64_t total = 0;
    WIN32_FIND_DATAA entry;
    const UniqueFind find(::FindFirstFileA((directory + kEveryEntry).c_str(), &entry));
    // Denied, too long for the ANSI functions, gone: this directory adds 0.
    if (!find) return 0;
    for (;;) {
        if (!IsDotEntry(entry.cFileName)) {
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                total += EntrySize(entry);
            } else if (!IsLink(entry.dwFileAttributes)) {
                total += SumTreeBytes(directory + entry.cFileName + '\\');
            }
        }
        if (!::FindNextFileA(find.get(), &entry)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_FILES) return total;
            ThrowFailure("DirSize: listing broke off", error);
        }
    }
}

}  // namespace

std::int64_t DirectoryTreeBytes(const std::string& path) {
    try {
        // "\" is the current drive's root: without its one backslash it would
        // be the empty path, which names nothing.
        const std::string stripped = WithoutTrailingBackslash(path);
        if (!IsExistingDirectory(stripped.empty() ? path : stripped)) return kNoCount;
        return static_cast<std::int64_t>(SumTreeBytes(WithTrailingBackslash(path)));
    } catch (...) {
        // A listing that broke off, or memory running out: there is no count.
        return kNoCount;
    }
}

}  // namespace halvorix
