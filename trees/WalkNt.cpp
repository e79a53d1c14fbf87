#include "trees/WalkNt.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "filesystem/CheckedEntry.h"
#include "filesystem/WidePath.h"
#include "filesystem/PathOps.h"

namespace halvorix {
namespace {

constexpr std::int64_t kNoCount = -1;
// A folder DELTREE is inside cannot be renamed away meanwhile (Windows;
// Wine does not hold Unix programs to share modes).
constexpr ULONG kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK kAttributeAccess = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
// A root is only listed and walked: it is never removed, nor are its
// attributes reset.
constexpr ACCESS_MASK kRootAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr DWORD kAttributesInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// One folder of the walk: its handle, its entries, listed before any of
// them is touched, and whether all of them have gone so far. The bottom
// level holds a folder the script named (or the one that holds the named
// entry), every other one the checked handle of an entry of the level
// below it: only those are ever deleted.
struct Level {
    std::optional<CheckedHandle> checked;
    OpenFolder named;
    std::vector<ListedEntry> entries;
    std::size_t next = 0;
    bool allGone = true;
    ListingEnd listing = ListingEnd::kComplete;

    const OpenFolder& folder() const { return checked ? checked->AsFolder() : named; }
};

Level ListLevel(const NtFileApi& api, CheckedHandle folder) {
    Level level;
    level.checked.emplace(std::move(folder));
    level.listing = ListFolder(api, level.folder(), level.entries);
    return level;
}

// The folder that holds a named entry, as the bottom of a walk whose one
// entry is the named one: the named folder gets the checks every entry gets.
Level NamedLevel(NamedEntry named) {
    Level level;
    level.named = std::move(named.folder);
    level.entries.push_back(std::move(named.entry));
    return level;
}

// Descends from the bottom level, which it lists no further and never
// leaves: the levels above it are left (Policy::Leave) once their entries
// are done. The levels are a stack of the walk's own, so depth costs no
// stack of the host's thread. The walk ends early where Policy::Listed
// says a listing leaves nothing to go on with.
template <typename Policy>
void WalkBelow(const NtFileApi& api, Policy& policy, std::vector<Level>& levels) {
    for (;;) {
        Level& level = levels.back();
        if (level.next < level.entries.size()) {
            const ListedEntry& entry = level.entries[level.next++];
            std::optional<CheckedHandle> below = policy.Visit(api, level, entry);
            if (below) {
                levels.push_back(ListLevel(api, std::move(*below)));  // level is no longer valid
                if (!policy.Listed(levels.back())) return;
            }
            continue;
        }
        if (levels.size() == 1) return;
        const bool gone = policy.Leave(api, level);
        levels.pop_back();
        if (!gone) levels.back().allGone = false;
    }
}

// DIRSIZE: the sizes the folders' listings give, read from the listing of
// a folder held open and checked, which nobody can swap afterwards; only
// folders are opened, to be walked into. A listed link adds its listed size
// (0 on Windows) and is not walked into: a link back into the tree would be
// walked again and again, and a link elsewhere holds bytes that are not the
// tree's. A reparse folder whose tag keeps its own entries (a cloud
// placeholder) is a folder of the tree, walked into once its handle shows
// no link. Wine lists a Unix link to a file as its target, with the
// target's size, which is counted (only read, never followed further);
// a Unix link to a folder lists as a folder, and its open fails the check.
// A folder that denies its listing adds 0. Wine lists a folder on another
// file system (a mount point) as a reparse point too: it is not walked
// into, but where it is the folder named as the tree it is the tree.
struct CountBytes {
    static constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

    std::uint64_t total = 0;
    bool broken = false;  // a listing broke off: there is no count
    bool named = false;   // the entry visited next is the named folder

    bool Listed(const Level& level) {
        broken = broken || level.listing == ListingEnd::kBroken;
        return !broken;
    }

    std::optional<CheckedHandle> Visit(const NtFileApi& api, Level& level, const ListedEntry& entry) {
        const bool namedMountPoint = std::exchange(named, false) && IsListedMountPoint(entry);
        if (!IsListedFolder(entry) || ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !namedMountPoint &&
                                       !IsListedDataReparsePoint(entry))) {
            total += entry.size;
            return std::nullopt;
        }
        const MountPoints mountPoints = namedMountPoint ? MountPoints::kAccepted : MountPoints::kRefused;
        std::optional<CheckedHandle> folder =
            OpenChecked(api, level.folder(), entry, {kFolderAccess, kShareAll, OpenRetry::kNone, mountPoints});
        if (!folder || folder->kind() == EntryKind::kLinkItself) return std::nullopt;
        return folder;
    }

    bool Leave(const NtFileApi&, Level&) { return true; }
};

// DELTREE: every entry that passes the check loses the attributes in the
// way and is deleted through its handle; a link opened as itself is
// removed as a link. An entry that fails the check is not touched, and the
// folders that hold it stay. A deletion goes on past every failure.
struct DeleteEntries {
    static constexpr ACCESS_MASK kListingAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | kAttributeAccess;
    static constexpr ACCESS_MASK kFolderAccess = kListingAccess | DELETE;
    static constexpr ACCESS_MASK kFileAccess = DELETE | kAttributeAccess;

    bool Listed(const Level&) { return true; }

    // The attributes in the way are reset first; a delete refused all the
    // same (the handle's attributes did not show the read-only one: Wine
    // as a user without root rights) is tried once more after a reset.
    static bool Remove(const NtFileApi& api, const CheckedHandle& entry) {
        const bool reset = (entry.attributes() & kAttributesInTheWay) != 0 && ResetAttributes(api, entry);
        return DeleteThroughHandle(api, entry) ||
               (!reset && ResetAttributes(api, entry) && DeleteThroughHandle(api, entry));
    }

    static std::optional<CheckedHandle> OpenForDeletion(const NtFileApi& api, const OpenFolder& folder,
                                                        const ListedEntry& entry, ACCESS_MASK access, ULONG share,
                                                        OpenRefusal* refusal = nullptr) {
        return OpenChecked(api, folder, entry, {access, share, OpenRetry::kWithoutWriteAttributes}, refusal);
    }

    std::optional<CheckedHandle> Visit(const NtFileApi& api, Level& level, const ListedEntry& entry) {
        if (IsListedFolder(entry)) return VisitFolder(api, level, entry);
        OpenRefusal refusal = OpenRefusal::kNone;
        const std::optional<CheckedHandle> file =
            OpenForDeletion(api, level.folder(), entry, kFileAccess, kShareAll, &refusal);
        if (refusal == OpenRefusal::kInUse) {
            // In use: it stays, with its attributes reset (an open for its
            // attributes alone meets no share mode).
            const std::optional<CheckedHandle> forAttributes =
                OpenForDeletion(api, level.folder(), entry, kAttributeAccess, kShareAll);
            if (forAttributes && forAttributes->kind() == EntryKind::kTheEntry) ResetAttributes(api, *forAttributes);
            level.allGone = false;
            return std::nullopt;
        }
        if (!file || !Remove(api, *file)) level.allGone = false;
        return std::nullopt;
    }

    // A folder another handle holds without sharing its deletion (a
    // process's current folder) is opened without DELETE: it is emptied,
    // and stays.
    std::optional<CheckedHandle> VisitFolder(const NtFileApi& api, Level& level, const ListedEntry& entry) {
        OpenRefusal refusal = OpenRefusal::kNone;
        std::optional<CheckedHandle> folder =
            OpenForDeletion(api, level.folder(), entry, kFolderAccess, kShareAllButDelete, &refusal);
        if (refusal == OpenRefusal::kInUse) {
            folder = OpenChecked(api, level.folder(), entry, {kListingAccess, kShareAll}, &refusal);
        }
        if (folder && folder->kind() == EntryKind::kTheEntry) {
            // Its read-only attribute goes before its entries are listed. On
            // Windows the attribute does not guard the entries; under Wine it
            // stands for a Unix folder without write permission, whose entries
            // cannot be deleted (and the deletions even report success).
            if ((folder->attributes() & FILE_ATTRIBUTE_READONLY) != 0) ResetAttributes(api, *folder);
            return folder;
        }
        if (refusal == OpenRefusal::kDenied) {
            // It denies its listing: it keeps what it holds, and goes only
            // when it holds nothing.
            const std::optional<CheckedHandle> empty =
                OpenForDeletion(api, level.folder(), entry, kFileAccess, kShareAllButDelete);
            if (empty && empty->kind() == EntryKind::kTheEntry && Remove(api, *empty)) return std::nullopt;
        } else if (folder && folder->kind() == EntryKind::kLinkItself && Remove(api, *folder)) {
            return std::nullopt;
        }
        level.allGone = false;
        return std::nullopt;
    }

    bool Leave(const NtFileApi& api, Level& level) {
        const CheckedHandle& folder = *level.checked;
        return level.allGone && folder.removable() && ResetAttributes(api, folder) && DeleteThroughHandle(api, folder);
    }
};

// A root named as the tree: listed from its root ("C:" as "C:\", "" as "\").
std::optional<std::wstring> RootPath(const std::string& directory) {
    std::optional<std::wstring> wide = ExtendedWidePath(directory + '\\');
    if (wide && wide->back() != L'\\') wide->push_back(L'\\');
    return wide;
}

// Walks below the root; false when it cannot be opened.
template <typename Policy>
bool WalkRoot(const NtFileApi& api, Policy& policy, const std::string& directory) {
    const std::optional<std::wstring> root = RootPath(directory);
    if (!root) return false;
    std::vector<Level> levels(1);
    Level& bottom = levels.front();
    bottom.named = OpenFolderByPath(api, *root, kRootAccess, kShareAll);
    if (!bottom.named.handle) return false;
    bottom.listing = ListFolder(api, bottom.named, bottom.entries);
    if (policy.Listed(bottom)) WalkBelow(api, policy, levels);
    return true;
}

}  // namespace

std::int64_t TreeBytesByHandle(const std::string& path, const FileSystem& files) {
    const NtFileApi* calls = files.HandleCalls();
    if (calls == nullptr) return kNoCount;
    const NtFileApi& api = *calls;
    // "\" is the current drive's root: without its one backslash it would
    // be the empty path, which names nothing.
    const std::string stripped = WithoutTrailingBackslash(path);
    const std::string directory = stripped.empty() ? path : stripped;
    if (directory.empty()) return kNoCount;
    CountBytes count;
    if (NamesDriveOrShareRoot(directory, files)) {
        if (!WalkRoot(api, count, stripped)) return kNoCount;
    } else {
        const std::optional<std::wstring> wide = ExtendedWidePath(directory);
        if (!wide) return kNoCount;
        std::optional<NamedEntry> named = FindNamedEntry(api, *wide);
        if (!named || !IsListedFolder(named->entry)) return kNoCount;
        std::vector<Level> levels;
        levels.push_back(NamedLevel(std::move(*named)));
        count.named = true;
        WalkBelow(api, count, levels);
    }
    return count.broken ? kNoCount : static_cast<std::int64_t>(count.total);
}

bool DeleteTreeByHandle(const std::string& path, const FileSystem& files) {
    const NtFileApi* calls = files.HandleCalls();
    if (calls == nullptr) return false;
    const NtFileApi& api = *calls;
    const std::string directory = WithoutTrailingBackslash(path);
    DeleteEntries deletion;
    // A root keeps its place whatever it held: its entries go as far as
    // they allow, and the root itself is never removed. Under Wine a
    // removal of "T:" would remove the Unix folder behind the drive letter.
    if (NamesDriveOrShareRoot(directory, files)) {
        WalkRoot(api, deletion, directory);
        return false;
    }
    const std::optional<std::wstring> wide = ExtendedWidePath(directory);
    if (!wide) return false;
    std::optional<NamedEntry> named = FindNamedEntry(api, *wide);
    if (!named) return false;
    if (!IsListedFolder(named->entry)) {
        // A file named as the tree stays, though its attributes are reset
        // first, as a removal of a folder of that name would have found it.
        const std::optional<CheckedHandle> file =
            DeleteEntries::OpenForDeletion(api, named->folder, named->entry, kAttributeAccess, kShareAll);
        if (file && file->kind() == EntryKind::kTheEntry) ResetAttributes(api, *file);
        return false;
    }
    const ListedEntry top = named->entry;
    std::vector<Level> levels;
    levels.push_back(NamedLevel(std::move(*named)));
    WalkBelow(api, deletion, levels);
    if (!levels.front().allGone) return false;
    // A deletion through a handle is carried out when its last handle
    // closes, and under Wine by name then, where it may still fail: the
    // answer is whether the named folder is gone now.
    const std::optional<ListedEntry> left = LookUpEntry(api, levels.front().folder(), top.name);
    return !left || left->id != top.id;
}

}  // namespace halvorix
