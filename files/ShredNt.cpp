// SHRED on the NT family. After the name is looked up, everything goes
// through two handles: the folder's (opened by the path the script named,
// following the links on the way there, which the script named) and the
// file's, opened relative to it without following a link and checked before
// a byte is written. The overwrite, every rename and the deletion go
// through the file's handle; no name is looked up by path again, and a
// rename never copies. Someone who can write in the file's folder may swap,
// while the passes run:
//  - the file's own name for a link to a file elsewhere: the handle keeps
//    the checked file, and each rename waits until the folder lists that
//    file's id under the name it has, so neither the link nor its target
//    is renamed, and a file renamed away meanwhile is not followed;
//  - the folder for a link to another folder: Windows renames and deletes
//    the file object itself, in the folder its handle holds. Wine 8's
//    server renames and deletes by the Unix path it resolved at the open,
//    which now leads through the link; so before each rename the folder's
//    full name is opened again and must still lead to the folder held.
//    Between that check and the rename Wine leaves a window no Windows call
//    can close; the next rename's checks then end the renaming, and its
//    deletion at the close unlinks only the same inode.
#include <windows.h>

#include "files/ShredPasses.h"
#include "files/ShredByFamily.h"
#include "filesystem/CheckedEntry.h"
#include "filesystem/PathOps.h"
#include "filesystem/WidePath.h"

namespace halvorix {
namespace {

// The file opened for all that follows: DELETE for its renames and its
// deletion, with read and write, and alone, where it has bytes to
// overwrite; an empty one meets no share mode. removable is false where
// the system grants the writing but not the DELETE access: the file is then
// overwritten and stays, as a rename or deletion by path would fail too.
struct ShredHandle {
    UniqueHandle handle;
    bool removable = false;
};

ShredHandle OpenForShred(const NtFileApi& api, const NamedEntry& named, ReparseOpen reparse) {
    const bool empty = named.entry.size == 0;
    const ACCESS_MASK access = empty ? FILE_READ_ATTRIBUTES : GENERIC_READ | GENERIC_WRITE;
    const ULONG share = empty ? kShareAll : 0;
    ShredHandle file;
    const NTSTATUS status =
        OpenListedEntry(api, named.folder.handle.get(), named.entry, access | DELETE, share, file.handle, reparse);
    if (file.handle) {
        file.removable = true;
    } else if (status == kStatusAccessDenied && !empty) {
        OpenListedEntry(api, named.folder.handle.get(), named.entry, access, share, file.handle, reparse);
    }
    return file;
}

// The renames of WipeNames through the file's handle, each made only after
// the checks the head of this file names; a check that fails ends the
// renaming with the file where it stands.
void WipeNameThroughHandle(const NtFileApi& api, const NamedEntry& named, HANDLE file, const std::string& lastName) {
    const HANDLE folder = named.folder.handle.get();
    std::wstring current = named.entry.name;
    WipeNames(lastName, [&](const std::string& name) {
        const std::wstring wide(name.begin(), name.end());  // ASCII
        if (!StillAtItsName(api, named.folder)) return WipeRename::kStopped;
        const std::optional<ListedEntry> listed = LookUpEntry(api, folder, current);
        if (!listed || listed->id != named.entry.id) return WipeRename::kStopped;
        const NTSTATUS status = RenameWithinFolder(api, file, folder, wide);
        if (status == kStatusObjectNameCollision) return WipeRename::kNameTaken;
        if (!IsNtSuccess(status)) return WipeRename::kStopped;
        current = wide;
        return WipeRename::kRenamed;
    });
}

}  // namespace

void ShredByHandle(const NtFileApi& api, const std::string& path, std::int32_t count) {
    const std::optional<std::wstring> wide = ExtendedWidePath(path);
    if (!wide) return;
    // Missing, a pattern, a folder: nothing to overwrite or delete.
    const std::optional<NamedEntry> named = FindNamedEntry(api, *wide);
    if (!named || IsListedFolder(named->entry)) return;
    ShredHandle file = OpenForShred(api, *named, ReparseOpen::kThePointItself);
    // Read-only, in use or denied: nothing has been written and nothing is deleted.
    if (!file.handle) return;
    // A name that is a link (Windows shows it on the handle; under Wine,
    // where every open follows it, its full name leads elsewhere) is neither
    // overwritten nor deleted, and neither is its target.
    ULONG attributes = 0;
    if (CheckOpenedEntry(api, file.handle.get(), named->entry, named->folder.finalPath, &attributes) !=
        EntryCheck::kTheEntry) {
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A reparse point that is no link (a cloud placeholder, a
        // deduplicated file): writes through a handle of the point itself
        // miss the data its filter keeps. It is opened again through the
        // filter (the first handle closed, as it shares nothing) and checked
        // again, a link swapped in meanwhile followed and refused by its id
        // or name; the filter may show it without the attribute.
        file = ShredHandle{};
        file = OpenForShred(api, *named, ReparseOpen::kThroughItsFilter);
        ListedEntry data = named->entry;
        data.attributes &= ~static_cast<ULONG>(FILE_ATTRIBUTE_REPARSE_POINT);
        if (!file.handle ||
            CheckOpenedEntry(api, file.handle.get(), data, named->folder.finalPath, &attributes) != EntryCheck::kTheEntry) {
            return;
        }
    }
    if (named->entry.size > 0 && !OverwriteAll(file.handle.get(), named->entry.size, count)) return;
    if (!file.removable) return;
    WipeNameThroughHandle(api, *named, file.handle.get(), path.substr(LastNameStart(path)));
    // Carried out as the handle closes, at once.
    DeleteThroughHandle(api, file.handle.get());
}

}  // namespace halvorix
