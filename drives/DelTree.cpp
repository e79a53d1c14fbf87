#include "drives/DelTree.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "base/FileAttributes.h"
#include "base/FindRecord.h"
#include "base/WidePath.h"
#include "base/WinResource.h"
#include "drives/PathOps.h"
#include "drives/TreeCalls.h"

namespace halvorix {
namespace {

// Behind a directory as DelTree names it, without a trailing backslash, the
// pattern of all its entries: "C:" and "" (the current drive's root) become
// "C:\*" and "\*".
constexpr char kEveryEntry[] = "\\*";
constexpr DWORD kNoAttributes = 0;

// Where the two forms differ: the ANSI walk lists and joins as it always
// has; a wide folder is a "\\?\" path, a root ending in its backslash.
std::string ListingPattern(const std::string& directory) { return directory + kEveryEntry; }
std::string JoinName(const std::string& directory, const char* name) { return directory + '\\' + name; }

std::wstring WithSeparator(const std::wstring& directory) {
    return directory.back() == L'\\' ? directory : directory + L'\\';
}
std::wstring ListingPattern(const std::wstring& directory) { return WithSeparator(directory) + L'*'; }
std::wstring JoinName(const std::wstring& directory, const wchar_t* name) { return WithSeparator(directory) + name; }

// One folder of the walk: its entries, listed before any of them is
// touched, and whether all of them have gone so far.
template <typename Calls>
struct Level {
    typename Calls::String directory;
    std::vector<typename Calls::String> names;
    std::size_t next = 0;
    bool allGone = true;
    bool removeAtEnd = true;  // false for a root, which keeps its place
};

// The names of a folder's entries but "." and "..", in the order Windows
// returns them. A listing that cannot start gives none; one that breaks off,
// whatever the error, gives those gathered so far. The find handle is closed
// before anything is deleted. An entry that cannot be reached by name
// stays, and so does the folder.
template <typename Calls>
Level<Calls> ListLevel(typename Calls::String directory, bool removeAtEnd) {
    Level<Calls> level{std::move(directory), {}, 0, true, removeAtEnd};
    typename Calls::FindData entry;
    const UniqueFind find(Calls::FindFirst(ListingPattern(level.directory), entry));
    if (!find) return level;
    do {
        if (IsDotEntry(entry.cFileName)) continue;
        if (const typename Calls::Char* name = Calls::ReachableName(entry)) {
            level.names.emplace_back(name);
        } else {
            level.allGone = false;
        }
    } while (Calls::FindNext(find.get(), entry));
    return level;
}

// A folder that is no link: its read-only attribute goes before its
// entries are listed. On Windows the attribute does not guard the entries,
// so nothing else changes; under Wine it stands for a Unix directory without
// write permission, whose entries cannot be deleted (and DeleteFileA and
// RemoveDirectoryA in it even report success for entries that stay).
template <typename Calls>
Level<Calls> EnterFolder(typename Calls::String directory, DWORD attributes) {
    if (HasAttributes(attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
        Calls::SetAttributes(directory, FILE_ATTRIBUTE_NORMAL);
    }
    return ListLevel<Calls>(std::move(directory), true);
}

// No attribute is touched first: SetFileAttributes on a link changes the
// target (seen under Wine: the target's hidden and system bits). On Windows
// RemoveDirectory removes a junction or directory symbolic link itself and
// never its target. Wine 8 shows a Unix symlink to a directory as 0x410 but
// cannot remove it this way (error 145; DeleteFile gives 5): it stays, and
// so does every directory above it.
template <typename Calls>
bool RemoveDirectoryLink(const typename Calls::String& path) {
    return Calls::RemoveFolder(path);
}

template <typename Calls>
bool ResetAndDeleteFile(const typename Calls::String& path) {
    return Calls::SetAttributes(path, FILE_ATTRIBUTE_NORMAL) && Calls::Delete(path);
}

// Deletes the tree of the first level depth-first, going on past every
// entry that fails; a folder that kept an entry is not removed, and neither
// is any folder above it. The levels are a stack of the walk's own, so
// depth costs no stack of the host's thread. True when everything went.
template <typename Calls>
bool DeleteLevels(Level<Calls> first) {
    std::vector<Level<Calls>> levels;
    levels.push_back(std::move(first));
    for (;;) {
        Level<Calls>& level = levels.back();
        if (level.next < level.names.size()) {
            const typename Calls::String path = JoinName(level.directory, level.names[level.next++].c_str());
            const DWORD attributes = Calls::Attributes(path);
            if (IsDirectoryLink(attributes)) {
                if (!RemoveDirectoryLink<Calls>(path)) level.allGone = false;
            } else if (HasAttributes(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
                levels.push_back(EnterFolder<Calls>(path, attributes));  // level is no longer valid
            } else if (!ResetAndDeleteFile<Calls>(path)) {
                // Also an entry whose attributes could not be read (gone
                // meanwhile): the reset then fails and the entry counts as kept.
                level.allGone = false;
            }
            continue;
        }
        const bool gone = level.allGone && level.removeAtEnd &&
                          Calls::SetAttributes(level.directory, FILE_ATTRIBUTE_NORMAL) &&
                          Calls::RemoveFolder(level.directory);
        levels.pop_back();
        if (levels.empty()) return gone;
        if (!gone) levels.back().allGone = false;
    }
}

template <typename Calls>
bool DeleteNamedTree(const typename Calls::String& directory) {
    const DWORD attributes = Calls::Attributes(directory);
    if (IsDirectoryLink(attributes)) return RemoveDirectoryLink<Calls>(directory);
    return DeleteLevels(EnterFolder<Calls>(directory, attributes == INVALID_FILE_ATTRIBUTES ? kNoAttributes : attributes));
}

}  // namespace

bool DelTree(const std::string& path, bool ntFamily) {
    if (path.empty()) return false;
    const std::string directory = WithoutTrailingBackslash(path);
    // A root keeps its place whatever it held: its entries go as far as they
    // allow, and the root itself reaches neither SetFileAttributes nor
    // RemoveDirectory. Under Wine RemoveDirectoryA("T:") would remove the
    // Unix folder behind the drive letter.
    const bool root = NamesDriveOrShareRoot(directory, ntFamily);
    if (!ntFamily) {
        if (root) return DeleteLevels(ListLevel<AnsiTreeCalls>(directory, false));
        return DeleteNamedTree<AnsiTreeCalls>(directory);
    }
    // A root is listed where the ANSI walk lists it: "C:" as "C:\", "" as "\".
    const std::optional<std::wstring> wide = ExtendedWidePath(root ? directory + '\\' : directory);
    if (!wide) return false;
    if (root) return DeleteLevels(ListLevel<WideTreeCalls>(*wide, false));
    return DeleteNamedTree<WideTreeCalls>(*wide);
}

}  // namespace halvorix
