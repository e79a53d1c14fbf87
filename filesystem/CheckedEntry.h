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
#include <utility>
#include <vector>

#include "base/WinResource.h"
#include "filesystem/FindRecord.h"
#include "filesystem/NtFileApi.h"

namespace halvorix {

// Sharing every access: an open that keeps nobody else from the entry.
inline constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct ListedEntry {
    std::wstring name;  // as listed
    // The name, or its short name where the name cannot stand in an open;
    // empty where neither can (a Unix name with a colon, say).
    std::wstring openName;
    std::int64_t id = 0;  // the file id the listing gave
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

// Wine lists a folder on another device than its parent's (a mount point)
// as a reparse point with file id 0: it gives no inode of another device.
inline bool IsListedMountPoint(const ListedEntry& entry) {
    return IsListedFolder(entry) && (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && entry.id == 0;
}

// An open folder, where the system says it is and the volume it lies on
// (empty where the system cannot say: its entries then fail every check).
struct OpenFolder {
    UniqueHandle handle;
    std::optional<std::wstring> finalPath;
    std::optional<std::uint64_t> volume;
};

// The one listing loop: every entry of the folder but "." and "..", in the
// order the system gives them, appended to entries. A folder that lists
// nothing at all (an empty root) is complete; a listing that stops with any
// other status than the end of its entries is broken, and keeps what it gave.
ListingEnd ListFolder(const NtFileApi& api, const OpenFolder& folder, std::vector<ListedEntry>& entries);

// kThroughItsFilter leaves FILE_OPEN_REPARSE_POINT out: a link is then
// followed, and the filter of a reparse point that is no link (a cloud
// placeholder, a deduplicated file) serves the file's data, which a handle
// of the reparse point itself does not reach.
enum class ReparseOpen { kThePointItself, kThroughItsFilter };

// What a checked handle holds.
enum class EntryKind {
    kTheEntry,    // the entry the listing named, no link
    kLinkItself,  // a junction or symbolic link, opened as the link (Windows)
    kMountPoint,  // a folder that is another file system's root (Wine), where asked for
};

// What an open that is refused with STATUS_ACCESS_DENIED is tried again
// without.
enum class OpenRetry {
    kNone,
    // FILE_WRITE_ATTRIBUTES (DELTREE): Wine, for a user without root rights,
    // refuses it on a read-only file or folder (it stands for write
    // permission), though it resets attributes through a handle without
    // it; Windows grants it.
    kWithoutWriteAttributes,
    // DELETE (SHRED): where the system grants the writing but not the
    // deletion, the file is overwritten and stays; the handle is not
    // removable then.
    kWithoutDelete,
};

// Whether an entry listed as a mount point is checked as one (its handle
// leads to its own name, and is a folder) or refused as no entry of this
// folder's volume.
enum class MountPoints { kRefused, kAccepted };

struct OpenOptions {
    ACCESS_MASK access;
    ULONG share = kShareAll;
    OpenRetry retry = OpenRetry::kNone;
    MountPoints mountPoints = MountPoints::kRefused;
    ReparseOpen reparse = ReparseOpen::kThePointItself;
};

// Why OpenChecked gave nothing.
enum class OpenRefusal {
    kNone,
    kInUse,        // a sharing violation
    kDenied,       // access denied, after the retry
    kNotTheEntry,  // opened, but another file now stands at the name, or the open went through a link
    kFailed,       // any other failure of the open (gone meanwhile)
};

// A handle that is the entry a listing named, checked: the only kind the
// acts below take, so that nothing unchecked is renamed, reset or deleted.
class CheckedHandle {
public:
    // MAKEDUMMY's file, created by the very call that hands it over (with
    // CREATE_NEW, and DELETE access): no other file can stand behind a
    // handle that made its file, so there is nothing to check it against.
    static CheckedHandle MadeByThisCall(UniqueHandle made);

    HANDLE get() const noexcept { return self_.handle.get(); }
    EntryKind kind() const noexcept { return kind_; }
    // The attributes the handle showed at the check.
    ULONG attributes() const noexcept { return attributes_; }
    // Opened with DELETE: it may be renamed and deleted.
    bool removable() const noexcept { return removable_; }
    // A checked folder as a folder to list and to open entries relative to,
    // with its full name as the system writes it (under Wine "name." is
    // written "name") and its own volume.
    const OpenFolder& AsFolder() const noexcept { return self_; }

private:
    friend std::optional<CheckedHandle> OpenChecked(const NtFileApi&, const OpenFolder&, const ListedEntry&,
                                                    const OpenOptions&, OpenRefusal*);
    CheckedHandle(OpenFolder self, EntryKind kind, ULONG attributes, bool removable)
        : self_(std::move(self)), kind_(kind), attributes_(attributes), removable_(removable) {}

    OpenFolder self_;
    EntryKind kind_;
    ULONG attributes_;
    bool removable_;
};

// The whole protocol of reaching a listed entry, in one: the entry opened
// relative to the folder's handle, not following a link (NtCreateFile with
// RootDirectory and FILE_OPEN_REPARSE_POINT, synchronous), by its open name,
// or by its listed file id (FILE_OPEN_BY_FILE_ID) where it has none; a
// folder with FILE_DIRECTORY_FILE, anything else with
// FILE_NON_DIRECTORY_FILE, by what the listing said it is; tried once more
// as the retry says where it is denied. Then checked on the handle: its
// file id and volume are the listed entry's (the volume the folder's; file
// ids are unique only within one volume, and under Wine an inode number
// only within one Unix device), its attributes say what the listing said
// (folder or not; a link listed as a link is opened as a link), and its
// full name is the folder's and the listed name. Nothing where the open is
// refused or the check fails, and where refusal is given, why.
std::optional<CheckedHandle> OpenChecked(const NtFileApi& api, const OpenFolder& folder, const ListedEntry& entry,
                                         const OpenOptions& options, OpenRefusal* refusal = nullptr);

// The full name of the file the handle leads to (NtQueryObject), or empty.
std::optional<std::wstring> FinalPathOf(const NtFileApi& api, HANDLE handle);

// The file's attributes set to FILE_ATTRIBUTE_NORMAL through its handle.
bool ResetAttributes(const NtFileApi& api, const CheckedHandle& opened);

// Marks the open entry for deletion: with POSIX semantics where the system
// has them (the name goes at once), else the classic disposition (the name
// goes when the last handle closes). False for a handle without DELETE.
bool DeleteThroughHandle(const NtFileApi& api, const CheckedHandle& opened);

// Renames the open entry to name within the folder, through the entry's
// handle (opened with DELETE): FileRenameInformation with the folder's
// handle as its root and the name relative to it, never replacing an entry
// of that name (STATUS_OBJECT_NAME_COLLISION then). No copy is ever made.
NTSTATUS RenameWithinFolder(const NtFileApi& api, const CheckedHandle& opened, const OpenFolder& folder,
                            const std::wstring& name);

// The size of the open file as its handle gives it (its end of file).
std::optional<std::uint64_t> SizeThroughHandle(const NtFileApi& api, const CheckedHandle& opened);

// A named data stream of a checked file (NTFS keeps a file's main data and
// any number of named streams beside it), opened alone for reading and
// writing relative to the file's own handle, and seen on its handle to be
// a stream of that very file: the same file id on the same volume.
struct CheckedStream {
    UniqueHandle handle;
    std::uint64_t size = 0;  // its end of file, through its own handle
};

// The named data streams of a checked file, each opened and checked, in
// the order the file system lists them (FileStreamInformation, through the
// file's handle; no path is looked up). None where the file system keeps
// no streams: it refuses the query as a class it does not know. Nothing
// where the list cannot be had whole or read, or a stream cannot be opened
// alone (another program holds it: sharing is per stream) or is not the
// file's: the file then holds data out of reach, and is to be left as it
// is. reparse says how the file itself was opened.
std::optional<std::vector<CheckedStream>> OpenNamedStreams(const NtFileApi& api, const CheckedHandle& file,
                                                           ReparseOpen reparse);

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
// through the folder's handle; nothing when none answers to it. Two records
// of one folder's listing need no volume to be compared: the folder is it.
std::optional<ListedEntry> LookUpEntry(const NtFileApi& api, const OpenFolder& folder, const std::wstring& name);

// Whether the folder's full name, opened again and following links, still
// leads to the folder the handle holds (the same file id on the same
// volume): false once the name leads elsewhere, a link to another folder
// swapped in. The volume costs Wine a round trip to its mount manager; a
// check repeated right before a call may compare the file id alone, where
// a full one came shortly before.
enum class FolderCheck { kIdAndVolume, kIdOnly };
bool StillAtItsName(const NtFileApi& api, const OpenFolder& folder, FolderCheck check = FolderCheck::kIdAndVolume);

// A folder opened by its "\\?\" path, as a listing and walking handle.
OpenFolder OpenFolderByPath(const NtFileApi& api, const std::wstring& extendedPath, ACCESS_MASK access, ULONG share);

}  // namespace halvorix
