#pragma once
// Entries of a folder reached through the folder's handle, never by a path
// looked up again: listed through the handle, opened relative to it without
// following a link, and checked on the handle to be the very entry the
// listing named before anything is done to them. A name that changes hands
// between two calls (a folder swapped for a link to somewhere else) is then
// acted on nowhere. The NT family only (filesystem/NtFileApi.h).
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/NtFileApi.h"
#include "base/WinResource.h"

namespace halvorix {

// Sharing every access: an open that keeps nobody else from the entry.
inline constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct ListedEntry {
    std::wstring name;      // as listed
    // The name, or its short name where the name cannot stand in an open;
    // empty where neither can (a Unix name with a colon, say).
    std::wstring openName;
    std::int64_t id = 0;    // the file id the listing gave
    ULONG attributes = 0;
    std::uint64_t size = 0;
    // A reparse point's tag as its listing gives it (in EaSize, as
    // FindFirstFile gives it in dwReserved0); 0 for any other entry, and for
    // every entry Wine 8 lists.
    ULONG reparseTag = 0;
};

inline bool IsListedFolder(const ListedEntry& entry) { return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A listed reparse point whose tag keeps the entry's own data and entries
// behind a filter (a cloud placeholder, a deduplicated file): a tag without
// the name-surrogate bit, which links and mounted folders carry. The
// reserved tag 0 tells nothing.
inline bool IsListedDataReparsePoint(const ListedEntry& entry) {
    return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && entry.reparseTag != 0 &&
           (entry.reparseTag & kReparseTagNameSurrogateBit) == 0;
}

// An open folder and where the system says it is (empty where it cannot
// say: its entries then fail every check).
struct OpenFolder {
    UniqueHandle handle;
    std::optional<std::wstring> finalPath;
};

// What an opened entry is.
enum class EntryCheck {
    kTheEntry,     // the entry the listing named, no link
    kLinkItself,   // a junction or symbolic link, opened as the link (Windows)
    kNotTheEntry,  // anything else: another file now stands at the name, or the open went through a link
};

enum class ListingEnd { kComplete, kBroken };

// The one listing loop: every entry of the folder but "." and "..", in the
// order the system gives them, appended to entries. A folder that lists
// nothing at all (an empty root) is complete; a listing that stops with any
// other status than the end of its entries is broken, and keeps what it gave.
ListingEnd ListFolder(const NtFileApi& api, HANDLE folder, std::vector<ListedEntry>& entries);

// The entry's open relative to the folder's handle, not following a link:
// NtCreateFile with RootDirectory and FILE_OPEN_REPARSE_POINT, synchronous,
// by its open name, or by its listed file id (FILE_OPEN_BY_FILE_ID) where
// it has none. A folder is opened with FILE_DIRECTORY_FILE, anything else
// with FILE_NON_DIRECTORY_FILE, by what the listing said it is.
// kThroughItsFilter leaves FILE_OPEN_REPARSE_POINT out: a link is then
// followed, and the filter of a reparse point that is no link (a cloud
// placeholder, a deduplicated file) serves the file's data, which a handle
// of the reparse point itself does not reach.
enum class ReparseOpen { kThePointItself, kThroughItsFilter };
NTSTATUS OpenListedEntry(const NtFileApi& api, HANDLE folder, const ListedEntry& entry, ACCESS_MASK access,
                         ULONG share, UniqueHandle& opened, ReparseOpen reparse = ReparseOpen::kThePointItself);

// The checks on the opened handle: its file id is the listed one, its
// attributes say what the listing said (folder or not; a link listed as a
// link is opened as a link), and its full name is the folder's and the
// listed name.
// The attributes the handle shows are left in handleAttributes, and where
// fullName is given, the full name it leads to (a folder's, for its entries).
EntryCheck CheckOpenedEntry(const NtFileApi& api, HANDLE opened, const ListedEntry& entry,
                            const std::optional<std::wstring>& folderFinalPath, ULONG* handleAttributes,
                            std::optional<std::wstring>* fullName = nullptr);

// The full name of the file the handle leads to (NtQueryObject), or empty.
std::optional<std::wstring> FinalPathOf(const NtFileApi& api, HANDLE handle);

// The file's attributes set to FILE_ATTRIBUTE_NORMAL through its handle.
bool ResetAttributes(const NtFileApi& api, HANDLE opened);

// Marks the open entry for deletion: with POSIX semantics where the system
// has them (the name goes at once), else the classic disposition (the name
// goes when the last handle closes).
bool DeleteThroughHandle(const NtFileApi& api, HANDLE opened);

// An entry a script named by its path: its folder opened (following links
// on the way there, which the script named), and the entry's own listing
// record, looked up in that folder by its last name. Nothing when the path
// has no folder part (a root), the folder cannot be opened or listed, the
// last name holds a wildcard or separator, or no entry answers to it.
struct NamedEntry {
    OpenFolder folder;
    ListedEntry entry;
};
std::optional<NamedEntry> FindNamedEntry(const NtFileApi& api, const std::wstring& extendedPath);

// The listing record of the entry named name in the folder, looked up again
// through the folder's handle; nothing when none answers to it.
std::optional<ListedEntry> LookUpEntry(const NtFileApi& api, HANDLE folder, const std::wstring& name);

// Renames the open entry to name within the folder, through the entry's
// handle (opened with DELETE): FileRenameInformation with the folder's
// handle as its root and the name relative to it, never replacing an entry
// of that name (STATUS_OBJECT_NAME_COLLISION then). No copy is ever made.
NTSTATUS RenameWithinFolder(const NtFileApi& api, HANDLE opened, HANDLE folder, const std::wstring& name);

// Whether the folder's full name, opened again and following links, still
// leads to the folder the handle holds (the same file id): false once the
// name leads elsewhere, a link to another folder swapped in.
bool StillAtItsName(const NtFileApi& api, const OpenFolder& folder);

// A folder opened by its "\\?\" path, as a listing and walking handle.
OpenFolder OpenFolderByPath(const NtFileApi& api, const std::wstring& extendedPath, ACCESS_MASK access, ULONG share);

}  // namespace halvorix
