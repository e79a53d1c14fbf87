#include "drives/DirSize.h"

#include <windows.h>

#include <optional>

#include "base/FileAttributes.h"
#include "base/FindRecord.h"
#include "base/WinResource.h"
#include "drives/PathOps.h"

namespace halvorix {
namespace {

constexpr char kEveryEntry[] = "*.*";
constexpr std::int64_t kNoCount = -1;

// A directory link (junction, directory symbolic link, mounted volume)
// carries FILE_ATTRIBUTE_REPARSE_POINT beside the directory attribute. Its
// contents are not counted: a link back into the tree would be walked again
// and again, and a link elsewhere holds bytes that are not the tree's. Under
// Wine a Unix symlink to a directory shows exactly these two bits (0x410).
bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// directory ends in a backslash. One find handle is open per level of the
// current descent. Nothing when a listing breaks off: there is no count then.
std::optional<std::uint64_t> SumTreeBytes(const std::string& directory) {
    std::uint64_t total = 0;
    WIN32_FIND_DATAA entry;
    const UniqueFind find(::FindFirstFileA((directory + kEveryEntry).c_str(), &entry));
    // Denied, too long for the ANSI functions, gone: this directory adds 0.
    if (!find) return 0;
    for (;;) {
        if (!IsDotEntry(entry.cFileName)) {
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                total += FindRecordSize(entry);
            } else if (!IsLink(entry.dwFileAttributes)) {
                const std::optional<std::uint64_t> below = SumTreeBytes(directory + entry.cFileName + '\\');
                if (!below) return std::nullopt;
                total += *below;
            }
        }
        if (!::FindNextFileA(find.get(), &entry)) {
            if (::GetLastError() == ERROR_NO_MORE_FILES) return total;
            return std::nullopt;
        }
    }
}

}  // namespace

std::int64_t DirectoryTreeBytes(const std::string& path) {
    // "\" is the current drive's root: without its one backslash it would be
    // the empty path, which names nothing.
    const std::string stripped = WithoutTrailingBackslash(path);
    if (!IsExistingDirectory(stripped.empty() ? path : stripped)) return kNoCount;
    const std::optional<std::uint64_t> total = SumTreeBytes(WithTrailingBackslash(path));
    return total ? static_cast<std::int64_t>(*total) : kNoCount;
}

}  // namespace halvorix
