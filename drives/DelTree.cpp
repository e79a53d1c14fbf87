#include "drives/DelTree.h"

#include <windows.h>

#include <vector>

#include "base/FileAttributes.h"
#include "base/FindRecord.h"
#include "base/WinResource.h"
#include "drives/PathOps.h"

namespace halvorix {
namespace {

using EntryNames = std::vector<std::string>;

// Behind a directory as DelTree names it, without a trailing backslash, the
// pattern of all its entries: "C:" and "" (the current drive's root) become
// "C:\*" and "\*".
constexpr char kEveryEntry[] = "\\*";
constexpr DWORD kNoAttributes = 0;

// The names of a directory's entries but "." and "..", in the order Windows
// returns them. A listing that cannot start gives none; one that breaks off,
// whatever the error, gives those gathered so far. The find handle is closed
// before the caller deletes anything.
EntryNames CollectDirectoryEntries(const std::string& directory) {
    EntryNames names;
    WIN32_FIND_DATAA entry;
    const UniqueFind find(::FindFirstFileA((directory + kEveryEntry).c_str(), &entry));
    if (!find) return names;
    do {
        if (!IsDotEntry(entry.cFileName)) names.emplace_back(entry.cFileName);
    } while (::FindNextFileA(find.get(), &entry));
    return names;
}

bool ResetAndDeleteFile(const std::string& path) {
    return ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL) && ::DeleteFileA(path.c_str());
}

// No attribute is touched first: SetFileAttributesA on a link changes the
// target (seen under Wine: the target's hidden and system bits). On Windows
// RemoveDirectoryA removes a junction or directory symbolic link itself and
// never its target. Wine 8 shows a Unix symlink to a directory as 0x410 but
// cannot remove it this way (error 145; DeleteFileA gives 5): it stays, and
// so does every directory above it.
bool RemoveDirectoryLink(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != FALSE; }

bool DeleteDirectory(const std::string& directory, DWORD attributes);

// Deletes every entry of directory; false when any of them stayed. Goes on
// past an entry that fails.
bool DeleteEntries(const std::string& directory) {
    bool result = true;
    const EntryNames names = CollectDirectoryEntries(directory);
    for (const std::string& name : names) {
        const std::string path = directory + '\\' + name;
        const DWORD attributes = ::GetFileAttributesA(path.c_str());
        bool gone = false;
        // A link is removed as a link and never walked into: what it points
        // to is not part of the tree.
        if (IsDirectoryLink(attributes)) {
            gone = RemoveDirectoryLink(path);
        } else if (HasAttributes(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
            gone = DeleteDirectory(path, attributes);
        } else {
            // Also an entry whose attributes could not be read (gone meanwhile,
            // path too long): the reset then fails and the entry counts as kept.
            gone = ResetAndDeleteFile(path);
        }
        if (!gone) result = false;
    }
    return result;
}

// A directory that is no link and no root: its entries, then itself, unless
// it kept an entry.
bool DeleteDirectory(const std::string& directory, DWORD attributes) {
    // A read-only directory loses that attribute before its entries go. On
    // Windows the attribute does not guard the entries, so nothing else
    // changes; under Wine it stands for a Unix directory without write
    // permission, whose entries cannot be deleted (and DeleteFileA and
    // RemoveDirectoryA in it even report success for entries that stay).
    if (HasAttributes(attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
        ::SetFileAttributesA(directory.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    if (!DeleteEntries(directory)) return false;
    return ::SetFileAttributesA(directory.c_str(), FILE_ATTRIBUTE_NORMAL) && ::RemoveDirectoryA(directory.c_str());
}

}  // namespace

bool DelTree(const std::string& path) {
    if (path.empty()) return false;
    const std::string directory = WithoutTrailingBackslash(path);
    // A root keeps its place whatever it held: its entries go as far as they
    // allow, and the root itself reaches neither SetFileAttributesA nor
    // RemoveDirectoryA. Under Wine RemoveDirectoryA("T:") would remove the
    // Unix folder behind the drive letter.
    if (NamesDriveOrShareRoot(directory)) {
        DeleteEntries(directory);
        return false;
    }
    const DWORD attributes = ::GetFileAttributesA(directory.c_str());
    if (IsDirectoryLink(attributes)) return RemoveDirectoryLink(directory);
    return DeleteDirectory(directory, attributes == INVALID_FILE_ATTRIBUTES ? kNoAttributes : attributes);
}

}  // namespace halvorix
