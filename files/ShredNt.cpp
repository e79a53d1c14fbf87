// SHRED on the NT family. After the name is looked up, everything goes
// through two handles: the folder's (opened by the path the script named,
// following the links on the way there, which the script named) and the
// file's, opened relative to it without following a link and checked before
// a byte is written. The overwrite, every rename and the deletion go
// through the file's handle; no name is looked up by path again, and a
// rename never copies. On NTFS the file's named streams are opened relative
// to that handle, checked to be the file's, and overwritten with it.
// Someone who can write in the file's folder may swap, while the passes run:
//  - the file's own name for a link to a file elsewhere: the handle keeps
//    the checked file, and each rename waits until the folder lists that
//    file's id under the name it has, so neither the link nor its target
//    is renamed, and a file renamed away meanwhile is not followed;
//  - the folder for a link to another folder: Windows renames and deletes
//    the file object itself, in the folder its handle holds. Wine 8's
//    server renames and deletes by the Unix path it resolved at the open,
//    which now leads through the link; so before each rename the folder's
//    full name is opened again and must still lead to the folder held, and
//    once more, by its file id alone, right before the rename. Between
//    that check and the rename Wine leaves a window no Windows call can
//    close; the next rename's checks then end the renaming, and its
//    deletion at the close unlinks only the same inode.
#include <windows.h>

#include "base/WinResource.h"
#include "files/ShredPasses.h"
#include "files/ShredByFamily.h"
#include "filesystem/CheckedEntry.h"
#include "filesystem/PathOps.h"
#include "filesystem/WidePath.h"

namespace halvorix {
namespace {

// The file opened for all that follows, alone: read and write for the
// passes, DELETE for its renames and its deletion. Where the system grants
// the writing but not the DELETE access, the file is overwritten and stays,
// as a rename or deletion by path would fail too.
constexpr OpenOptions kShredOpen{GENERIC_READ | GENERIC_WRITE | DELETE, 0, OpenRetry::kWithoutDelete};

// The renames of WipeNames through the file's handle, each made only after
// the checks the head of this file names; a check that fails ends the
// renaming with the file where it stands.
void WipeNameThroughHandle(const NtFileApi& api, const NamedEntry& named, const CheckedHandle& file,
                           const std::string& lastName) {
    std::wstring current = named.entry.name;
    WipeNames(lastName, [&](const std::string& name) {
        const std::wstring wide(name.begin(), name.end());  // ASCII
        if (!StillAtItsName(api, named.folder)) return WipeRename::kStopped;
        const std::optional<ListedEntry> listed = LookUpEntry(api, named.folder, current);
        if (!listed || listed->id != named.entry.id) return WipeRename::kStopped;
        // The folder's name once more, right before the rename: Wine renames
        // by the path, which a folder swapped in meanwhile leads outside.
        if (!StillAtItsName(api, named.folder, FolderCheck::kIdOnly)) return WipeRename::kStopped;
        const NTSTATUS status = RenameWithinFolder(api, file, named.folder, wide);
        if (status == kStatusObjectNameCollision) return WipeRename::kNameTaken;
        if (!IsNtSuccess(status)) return WipeRename::kStopped;
        current = wide;
        return WipeRename::kRenamed;
    });
}

struct ShredTarget {
    NamedEntry named;
    CheckedHandle file;
    std::uint64_t size = 0;
    ReparseOpen opened = ReparseOpen::kThePointItself;
};

// The file's entry, its checked handle and the size that handle gives.
// Nothing where it is missing, a pattern or a folder (nothing to overwrite
// or delete); read-only, in use or denied (nothing has been written and
// nothing is deleted); or a link (Windows shows it on the handle; under
// Wine, where every open follows it, its full name leads elsewhere), which
// is neither overwritten nor deleted, and neither is its target.
std::optional<ShredTarget> OpenShredTarget(const NtFileApi& api, const std::wstring& path) {
    // No "insert a disk" box for removable or CD drives without a medium:
    // the lookup of the folder and its listing, the open and the size.
    const ErrorModeScope errorMode(SEM_FAILCRITICALERRORS);
    std::optional<NamedEntry> named = FindNamedEntry(api, path);
    if (!named || IsListedFolder(named->entry)) return std::nullopt;
    std::optional<CheckedHandle> file = OpenChecked(api, named->folder, named->entry, kShredOpen);
    if (!file || file->kind() != EntryKind::kTheEntry) return std::nullopt;
    ReparseOpen opened = ReparseOpen::kThePointItself;
    if ((file->attributes() & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A reparse point that is no link (a cloud placeholder, a
        // deduplicated file): writes through a handle of the point itself
        // miss the data its filter keeps. It is opened again through the
        // filter (the first handle closed, as it shares nothing) and checked
        // again, a link swapped in meanwhile followed and refused by its id
        // or name; the filter may show it without the attribute.
        file.reset();
        ListedEntry data = named->entry;
        data.attributes &= ~static_cast<ULONG>(FILE_ATTRIBUTE_REPARSE_POINT);
        OpenOptions throughFilter = kShredOpen;
        throughFilter.reparse = ReparseOpen::kThroughItsFilter;
        file = OpenChecked(api, named->folder, data, throughFilter);
        if (!file || file->kind() != EntryKind::kTheEntry) return std::nullopt;
        opened = ReparseOpen::kThroughItsFilter;
    }
    // Bytes appended since the listing are overwritten too.
    const std::optional<std::uint64_t> size = SizeThroughHandle(api, *file);
    if (!size) return std::nullopt;
    return ShredTarget{std::move(*named), std::move(*file), *size, opened};
}

// The main stream and every named stream in each pass, every stream opened
// before a byte is written and closed before the renames: a file whose
// streams cannot all be reached is left as it is, as the deletion would
// free their data unwritten. The file's attributes say for each how its
// data is stored.
bool OverwriteWithItsStreams(const NtFileApi& api, const ShredTarget& target, std::int32_t count) {
    const std::optional<std::vector<CheckedStream>> named = OpenNamedStreams(api, target.file, target.opened);
    if (!named) return false;
    const ULONG attributes = target.file.attributes();
    std::vector<PassStream> streams{{target.file.get(), target.size, attributes}};
    for (const CheckedStream& stream : *named) streams.push_back({stream.handle.get(), stream.size, attributes});
    return OverwriteAll(streams, count);
}

}  // namespace

void ShredByHandle(const NtFileApi& api, const std::string& path, std::int32_t count) {
    const std::optional<std::wstring> wide = ExtendedWidePath(path);
    if (!wide) return;
    const std::optional<ShredTarget> target = OpenShredTarget(api, *wide);
    if (!target) return;
    if (!OverwriteWithItsStreams(api, *target, count)) return;
    if (!target->file.removable()) return;
    WipeNameThroughHandle(api, target->named, target->file, path.substr(LastNameStart(path)));
    // Carried out as the handle closes, at once.
    DeleteThroughHandle(api, target->file);
}

}  // namespace halvorix
