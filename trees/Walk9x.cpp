#include "trees/Walk9x.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "filesystem/FileAttributes.h"
#include "filesystem/PathOps.h"
#include "filesystem/Listing9x.h"

namespace halvorix {
namespace {

constexpr DWORD kNoAttributes = 0;

// One folder of the walk: its entries, listed before any of them is
// touched, and whether all of them have gone so far.
struct AnsiLevel {
    std::string directory;  // as DelTree names it, without a trailing backslash
    std::vector<AnsiListedEntry> entries;
    std::size_t next = 0;
    bool allGone = true;
    bool removeAtEnd = true;  // false for a root, which keeps its place
};

// A listing that breaks off gives the names gathered so far.
AnsiLevel ListLevel(std::string directory, bool removeAtEnd) {
    AnsiLevel level{std::move(directory), {}, 0, true, removeAtEnd};
    ListAnsiFolder(WithTrailingBackslash(level.directory), level.entries);
    return level;
}

// A folder: its read-only attribute goes before its entries are listed. On
// Windows the attribute does not guard the entries, so nothing else
// changes; under Wine it stands for a Unix directory without write
// permission, whose entries cannot be deleted (and DeleteFileA and
// RemoveDirectoryA in it even report success for entries that stay).
AnsiLevel EnterFolder(std::string directory, DWORD attributes) {
    if (HasAttributes(attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
        ::SetFileAttributesA(directory.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    return ListLevel(std::move(directory), true);
}

bool ResetAndDeleteFile(const std::string& path) {
    return ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL) && ::DeleteFileA(path.c_str());
}

// Deletes the tree of the first level depth-first, going on past every
// entry that fails; a folder that kept an entry is not removed, and neither
// is any folder above it. Each entry is looked up by its path when its turn
// comes, as the 9x family, which has no links, always has. True when
// everything went.
bool DeleteLevels(AnsiLevel first) {
    std::vector<AnsiLevel> levels;
    levels.push_back(std::move(first));
    for (;;) {
        AnsiLevel& level = levels.back();
        if (level.next < level.entries.size()) {
            const std::string path = level.directory + '\\' + level.entries[level.next++].name;
            const DWORD attributes = ::GetFileAttributesA(path.c_str());
            if (IsDirectoryLink(attributes)) {
                // No attribute is touched first: it would change the target.
                if (!::RemoveDirectoryA(path.c_str())) level.allGone = false;
            } else if (HasAttributes(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
                levels.push_back(EnterFolder(path, attributes));  // level is no longer valid
            } else if (!ResetAndDeleteFile(path)) {
                // Also an entry whose attributes could not be read (gone
                // meanwhile): the reset then fails and the entry counts as kept.
                level.allGone = false;
            }
            continue;
        }
        const bool gone = level.allGone && level.removeAtEnd &&
                          ::SetFileAttributesA(level.directory.c_str(), FILE_ATTRIBUTE_NORMAL) &&
                          ::RemoveDirectoryA(level.directory.c_str());
        levels.pop_back();
        if (levels.empty()) return gone;
        if (!gone) levels.back().allGone = false;
    }
}

bool DeleteAnsiTree(const std::string& directory, bool root) {
    if (root) return DeleteLevels(ListLevel(directory, false));
    const DWORD attributes = ::GetFileAttributesA(directory.c_str());
    if (IsDirectoryLink(attributes)) return ::RemoveDirectoryA(directory.c_str()) != FALSE;
    return DeleteLevels(EnterFolder(directory, attributes == INVALID_FILE_ATTRIBUTES ? kNoAttributes : attributes));
}

}  // namespace

bool DeleteTreeByPath(const std::string& path, const FileSystem& files) {
    const std::string directory = WithoutTrailingBackslash(path);
    // A root keeps its place whatever it held: its entries go as far as they
    // allow, and the root itself reaches neither SetFileAttributes nor
    // RemoveDirectory. Under Wine RemoveDirectoryA("T:") would remove the
    // Unix folder behind the drive letter.
    return DeleteAnsiTree(directory, NamesDriveOrShareRoot(directory, files));
}

namespace {

constexpr std::int64_t kNoCount = -1;

// The walk keeps its own stack of folders still to list, so a tree costs no
// stack of the host's thread however deep it goes. Every folder ends in a
// backslash. A directory link adds nothing and is not walked into. Nothing
// when a listing breaks off: there is no count then.
std::optional<std::uint64_t> SumAnsiTreeBytes(std::string top) {
    std::uint64_t total = 0;
    std::vector<std::string> folders;
    folders.push_back(std::move(top));
    std::vector<AnsiListedEntry> entries;
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        entries.clear();
        if (ListAnsiFolder(folder, entries) == ListingEnd::kBroken) return std::nullopt;
        const std::size_t firstChild = folders.size();
        for (const AnsiListedEntry& entry : entries) {
            if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                total += entry.size;
            } else if (!IsDirectoryLink(entry.attributes)) {
                folders.push_back(folder + entry.name + '\\');
            }
        }
        // The subfolders in the order they were listed.
        std::reverse(folders.begin() + static_cast<std::ptrdiff_t>(firstChild), folders.end());
    }
    return total;
}

}  // namespace

std::int64_t TreeBytesByPath(const std::string& path) {
    // "\" is the current drive's root: without its one backslash it would
    // be the empty path, which names nothing.
    const std::string stripped = WithoutTrailingBackslash(path);
    if (!IsExistingDirectory(stripped.empty() ? path : stripped)) return kNoCount;
    const std::optional<std::uint64_t> total = SumAnsiTreeBytes(WithTrailingBackslash(path));
    return total ? static_cast<std::int64_t>(*total) : kNoCount;
}

}  // namespace halvorix
