#include "filesystem/CheckedEntry.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "portable/StreamListing.h"

namespace halvorix {
namespace {

// Room for a few hundred records a query; 64 KiB is the most a network
// redirector takes at once.
constexpr std::size_t kListingBufferBytes = 64 * 1024;

constexpr wchar_t kSeparator = L'\\';

// Characters no name in an open may hold: the separators, the stream colon,
// the wildcards and control codes. Names made on Unix can hold all of them
// but "/"; Wine gives such names a short name that reaches them.
constexpr bool IsReservedInNames(wchar_t c) {
    constexpr wchar_t kLastControl = 0x1F;
    return c <= kLastControl || c == L'\\' || c == L'/' || c == L':' || c == L'*' || c == L'?' || c == L'"' ||
           c == L'<' || c == L'>' || c == L'|';
}

// A name of at least one character, none of them reserved but those allowed.
bool HoldsNoReserved(std::wstring_view name, std::wstring_view allowed = {}) {
    if (name.empty()) return false;
    for (const wchar_t c : name) {
        if (IsReservedInNames(c) && allowed.find(c) == std::wstring_view::npos) return false;
    }
    return true;
}

bool CanBeOpened(std::wstring_view name) { return HoldsNoReserved(name); }

// A name a listing's mask matches only itself by: no wildcard, separator
// or control code. It may still hold what no open can (a colon, under
// Wine a character of the name).
bool IsLiteralMask(std::wstring_view name) { return HoldsNoReserved(name, L":"); }

bool IsDotName(std::wstring_view name) { return name == L"." || name == L".."; }

// The system only reads what an open's name points to.
UNICODE_STRING CountedBytes(const void* bytes, std::size_t count) {
    UNICODE_STRING counted;
    counted.Length = static_cast<USHORT>(count);
    counted.MaximumLength = counted.Length;
    counted.Buffer = static_cast<wchar_t*>(const_cast<void*>(bytes));
    return counted;
}

UNICODE_STRING CountedString(std::wstring_view text) {
    return CountedBytes(text.data(), text.size() * sizeof(wchar_t));
}

// Appends the records of one buffer.
void TakeRecords(const unsigned char* buffer, std::vector<ListedEntry>& entries) {
    for (std::size_t offset = 0;;) {
        const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(buffer + offset);
        const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
        if (!IsDotName(name)) {
            ListedEntry entry;
            entry.name = name;
            const std::wstring_view shortName(record->ShortName,
                                              static_cast<std::size_t>(record->ShortNameLength) / sizeof(wchar_t));
            // Wine gives Unix names such as "back\slash" or "q?m" a short
            // name ("BACK~M30") that reaches them; "co:lon" and
            // "..\victim.txt" get short names that keep the colon or the
            // backslash, and are opened by their file ids (an empty open
            // name).
            if (CanBeOpened(name)) {
                entry.openName = name;
            } else if (CanBeOpened(shortName)) {
                entry.openName = shortName;
            }
            entry.id = record->FileId.QuadPart;
            entry.attributes = record->FileAttributes;
            if ((record->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entry.reparseTag = record->EaSize;
            entry.size = static_cast<std::uint64_t>(record->EndOfFile.QuadPart);
            entries.push_back(std::move(entry));
        }
        if (record->NextEntryOffset == 0) return;
        offset += record->NextEntryOffset;
    }
}

ListingEnd ListMatching(const NtFileApi& api, HANDLE folder, UNICODE_STRING* mask, bool singleEntry,
                        std::vector<ListedEntry>& entries) {
    std::vector<std::uint64_t> buffer(kListingBufferBytes / sizeof(std::uint64_t));
    for (bool first = true;; first = false) {
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = api.queryDirectoryFile(
            folder, nullptr, nullptr, nullptr, &io, buffer.data(), static_cast<ULONG>(kListingBufferBytes),
            FileIdBothDirectoryInformation, singleEntry ? TRUE : FALSE, first ? mask : nullptr, first ? TRUE : FALSE);
        if (status == kStatusNoMoreFiles) return ListingEnd::kComplete;
        // No entry at all answers the first query (an empty root, a mask
        // that matches nothing).
        if (first && status == kStatusNoSuchFile) return ListingEnd::kComplete;
        if (status != kStatusSuccess) return ListingEnd::kBroken;
        TakeRecords(reinterpret_cast<const unsigned char*>(buffer.data()), entries);
        if (singleEntry) return ListingEnd::kComplete;
    }
}

// The full name of the entry name in the folder of the full name given (a
// root's ends in its backslash).
std::wstring JoinedFinalPath(const std::wstring& folder, const std::wstring& name) {
    std::wstring path = folder;
    if (path.empty() || path.back() != kSeparator) path += kSeparator;
    return path + name;
}

// Wine names a file whose Unix name ends in dots or spaces ("name.",
// "name ") without them; the file id shows it is the listed one.
std::wstring_view WithoutTrailingDotsAndSpaces(std::wstring_view name) {
    const std::size_t last = name.find_last_not_of(L". ");
    return last == std::wstring_view::npos ? std::wstring_view() : name.substr(0, last + 1);
}

bool NamesEntry(const std::wstring& path, const std::wstring& folder, const std::wstring& name) {
    if (path == JoinedFinalPath(folder, name)) return true;
    const std::wstring_view trimmed = WithoutTrailingDotsAndSpaces(name);
    return !trimmed.empty() && trimmed.size() != name.size() && path == JoinedFinalPath(folder, std::wstring(trimmed));
}

// A folder opened by its name, relative to root where root is given,
// following links, sharing everything; empty where it cannot be opened.
UniqueHandle OpenFolderObject(const NtFileApi& api, HANDLE root, std::wstring_view name, ACCESS_MASK access) {
    UNICODE_STRING counted = CountedString(name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &counted, 0, root, nullptr);
    IO_STATUS_BLOCK io{};
    UniqueHandle opened;
    const NTSTATUS status = api.createFile(opened.put(), access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll,
                                           FILE_OPEN, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!IsNtSuccess(status)) opened.release();
    return opened;
}

// A device prefix and one name after it, no separator: "\\?\unix",
// "\\.\unix", "\??\C:".
bool IsDeviceName(std::wstring_view path) {
    for (const std::wstring_view prefix :
         {std::wstring_view(L"\\\\?\\"), std::wstring_view(L"\\??\\"), std::wstring_view(L"\\\\.\\")}) {
        if (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix) {
            return path.find(kSeparator, prefix.size()) == std::wstring_view::npos;
        }
    }
    return false;
}

bool IsNameSurrogateLink(const FileAttributeTagRecord& tag) {
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (tag.ReparseTag & kReparseTagNameSurrogateBit) != 0;
}

// The serial of the volume the handle's file lies on: FileIdInformation's
// where the system answers that class (Windows 8 and later, Wine), else
// FileFsVolumeInformation's. Wine answers both from the drive whose root
// lies on the file's own Unix device (find_dos_device in
// dlls/ntdll/unix/file.c stops at a change of device): each drive letter
// has a serial of its own, and a device that holds no drive's root has
// none, where FileIdInformation answers 0 and FileFsVolumeInformation fails.
// So two devices are told apart where one of them holds a drive's root.
// Both handles of a comparison lie in one folder or are one folder, so the
// same class answers for both.
std::optional<std::uint64_t> VolumeOf(const NtFileApi& api, HANDLE handle) {
    IO_STATUS_BLOCK io{};
    FileIdRecord id{};
    if (IsNtSuccess(api.queryInformationFile(handle, &io, &id, sizeof id, kFileIdInformation))) {
        return id.VolumeSerialNumber;
    }
    // The record ends in the label, which may run past the buffer: the
    // serial before it is filled all the same (STATUS_BUFFER_OVERFLOW).
    constexpr std::size_t kVolumeRecordBytes = sizeof(FILE_FS_VOLUME_INFORMATION) + MAX_PATH * sizeof(wchar_t);
    std::uint64_t buffer[kVolumeRecordBytes / sizeof(std::uint64_t)] = {};
    const NTSTATUS status = api.queryVolumeInformationFile(handle, &io, buffer, sizeof buffer, FileFsVolumeInformation);
    if (!IsNtSuccess(status) && status != kStatusBufferOverflow) return std::nullopt;
    return reinterpret_cast<const FILE_FS_VOLUME_INFORMATION*>(buffer)->VolumeSerialNumber;
}

std::optional<std::int64_t> FileIdOf(const NtFileApi& api, HANDLE handle) {
    IO_STATUS_BLOCK io{};
    FILE_INTERNAL_INFORMATION id{};
    if (!IsNtSuccess(api.queryInformationFile(handle, &io, &id, sizeof id, FileInternalInformation))) {
        return std::nullopt;
    }
    return id.IndexNumber.QuadPart;
}

// The open of OpenChecked, with neither retry nor check: the handle, empty
// where the open failed, and the status it ended with.
struct ListedOpen {
    UniqueHandle handle;
    NTSTATUS status = kStatusObjectNameNotFound;
};

ListedOpen OpenListedEntry(const NtFileApi& api, HANDLE folder, const ListedEntry& entry, ACCESS_MASK access,
                           ULONG share, ReparseOpen reparse) {
    // An entry no name reaches is opened by the file id its listing gave:
    // the name is then the id's eight bytes, and the folder's handle names
    // the volume (Windows) or the folder Wine searches below, its own
    // entries first. The checks then hold it to the listed name.
    const bool byId = entry.openName.empty();
    UNICODE_STRING name = byId ? CountedBytes(&entry.id, sizeof entry.id) : CountedString(entry.openName);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, 0, folder, nullptr);
    const ULONG kind = (IsListedFolder(entry) ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE) |
                       (byId ? FILE_OPEN_BY_FILE_ID : 0) |
                       (reparse == ReparseOpen::kThePointItself ? FILE_OPEN_REPARSE_POINT : 0);
    IO_STATUS_BLOCK io{};
    ListedOpen opened;
    opened.status =
        api.createFile(opened.handle.put(), access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, FILE_OPEN,
                       kind | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
    // A failed open writes no handle.
    if (!IsNtSuccess(opened.status)) opened.handle.release();
    return opened;
}

struct EntryFound {
    std::optional<EntryKind> kind;  // nothing: not the entry
    ULONG attributes = 0;
    OpenFolder self;
};

// The checks of OpenChecked on the opened handle.
EntryFound CheckOpenedEntry(const NtFileApi& api, UniqueHandle opened, const ListedEntry& entry,
                            const OpenFolder& folder, MountPoints mountPoints) {
    EntryFound found;
    found.self.handle = std::move(opened);
    const HANDLE handle = found.self.handle.get();
    IO_STATUS_BLOCK io{};
    FileAttributeTagRecord tag{};
    if (!IsNtSuccess(api.queryInformationFile(handle, &io, &tag, sizeof tag, FileAttributeTagInformation))) {
        return found;
    }
    found.attributes = tag.FileAttributes;
    // A mount point's handle is the other file system's root: its file id
    // and volume are that file system's, not the listed ones, and its own
    // name is what holds it to the listed entry.
    const bool mountPoint = mountPoints == MountPoints::kAccepted && IsListedMountPoint(entry);
    if (mountPoint) {
        if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return found;
    } else {
        const std::optional<std::int64_t> id = FileIdOf(api, handle);
        if (!id || *id != entry.id) return found;
    }
    // The handle must lead to the listed name in this very folder. Under
    // Wine this is the one check that shows a link to a file (listed as a
    // plain file, with its target's file id): every open follows the link.
    std::optional<std::wstring> path = FinalPathOf(api, handle);
    if (!folder.finalPath || !path || !NamesEntry(*path, *folder.finalPath, entry.name)) return found;
    found.self.finalPath = std::move(path);
    // Last, as under Wine it costs a round trip to the mount manager: the
    // folder's volume, but for a mount point its own.
    found.self.volume = VolumeOf(api, handle);
    if (!found.self.volume || !folder.volume || (!mountPoint && *found.self.volume != *folder.volume)) return found;
    if (mountPoint) {
        found.kind = EntryKind::kMountPoint;
        return found;
    }
    if (IsNameSurrogateLink(tag)) {
        found.kind = EntryKind::kLinkItself;
        return found;
    }
    // Listed as a link but opened as no link: the open went through it.
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return found;
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) return found;
    found.kind = EntryKind::kTheEntry;
    return found;
}

std::optional<std::uint64_t> EndOfFileOf(const NtFileApi& api, HANDLE handle) {
    IO_STATUS_BLOCK io{};
    FILE_STANDARD_INFORMATION standard{};
    if (!IsNtSuccess(api.queryInformationFile(handle, &io, &standard, sizeof standard, FileStandardInformation))) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
}

// The stream list's first buffer holds a file's main stream and a few named
// ones; a list that outgrows the last is not read at all.
constexpr std::size_t kFirstStreamListBytes = 4 * 1024;
constexpr std::size_t kLastStreamListBytes = 1024 * 1024;

// How file systems without named streams (FAT, CDFS, the Unix ones under
// Wine) answer the query: as a class they do not serve.
bool KeepsNoStreams(NTSTATUS status) {
    return status == kStatusInvalidParameter || status == kStatusNotImplemented || status == kStatusInvalidInfoClass ||
           status == kStatusNotSupported || status == kStatusInvalidDeviceRequest;
}

std::optional<std::vector<std::u16string>> ListNamedStreams(const NtFileApi& api, HANDLE file) {
    for (std::size_t bytes = kFirstStreamListBytes; bytes <= kLastStreamListBytes; bytes *= 2) {
        std::vector<std::uint64_t> buffer(bytes / sizeof(std::uint64_t));
        IO_STATUS_BLOCK io{};
        const NTSTATUS status =
            api.queryInformationFile(file, &io, buffer.data(), static_cast<ULONG>(bytes), FileStreamInformation);
        if (status == kStatusBufferOverflow || status == kStatusInfoLengthMismatch) continue;
        if (KeepsNoStreams(status)) return std::vector<std::u16string>{};
        if (!IsNtSuccess(status) || io.Information > bytes) return std::nullopt;
        return NamedDataStreams(reinterpret_cast<const unsigned char*>(buffer.data()), io.Information);
    }
    return std::nullopt;
}

// Opened alone: a stream another program holds is then refused.
std::optional<CheckedStream> OpenStreamOf(const NtFileApi& api, HANDLE file, std::int64_t fileId, std::uint64_t volume,
                                          const std::u16string& streamName, ReparseOpen reparse) {
    const std::wstring wide(streamName.begin(), streamName.end());
    UNICODE_STRING name = CountedString(wide);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, 0, file, nullptr);
    const ULONG options = FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT |
                          (reparse == ReparseOpen::kThePointItself ? FILE_OPEN_REPARSE_POINT : 0);
    IO_STATUS_BLOCK io{};
    CheckedStream stream;
    if (!IsNtSuccess(api.createFile(stream.handle.put(), GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, &attributes, &io,
                                    nullptr, 0, 0, FILE_OPEN, options, nullptr, 0))) {
        stream.handle.release();
        return std::nullopt;
    }
    if (FileIdOf(api, stream.handle.get()) != fileId || VolumeOf(api, stream.handle.get()) != volume) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> size = EndOfFileOf(api, stream.handle.get());
    if (!size) return std::nullopt;
    stream.size = *size;
    return stream;
}

OpenRefusal RefusalOf(NTSTATUS status) {
    if (status == kStatusSharingViolation) return OpenRefusal::kInUse;
    if (status == kStatusAccessDenied) return OpenRefusal::kDenied;
    return OpenRefusal::kFailed;
}

}  // namespace

ListingEnd ListFolder(const NtFileApi& api, const OpenFolder& folder, std::vector<ListedEntry>& entries) {
    return ListMatching(api, folder.handle.get(), nullptr, false, entries);
}

CheckedHandle CheckedHandle::MadeByThisCall(UniqueHandle made) {
    OpenFolder self;
    self.handle = std::move(made);
    return CheckedHandle(std::move(self), EntryKind::kTheEntry, FILE_ATTRIBUTE_NORMAL, true);
}

std::optional<CheckedHandle> OpenChecked(const NtFileApi& api, const OpenFolder& folder, const ListedEntry& entry,
                                         const OpenOptions& options, OpenRefusal* refusal) {
    OpenRefusal ignored = OpenRefusal::kNone;
    OpenRefusal& why = refusal != nullptr ? *refusal : ignored;
    ACCESS_MASK access = options.access;
    ListedOpen opened = OpenListedEntry(api, folder.handle.get(), entry, access, options.share, options.reparse);
    if (!opened.handle && opened.status == kStatusAccessDenied && options.retry != OpenRetry::kNone) {
        const ACCESS_MASK dropped = options.retry == OpenRetry::kWithoutDelete ? DELETE : FILE_WRITE_ATTRIBUTES;
        access &= ~dropped;
        opened = OpenListedEntry(api, folder.handle.get(), entry, access, options.share, options.reparse);
    }
    if (!opened.handle) {
        why = RefusalOf(opened.status);
        return std::nullopt;
    }
    EntryFound found = CheckOpenedEntry(api, std::move(opened.handle), entry, folder, options.mountPoints);
    if (!found.kind) {
        why = OpenRefusal::kNotTheEntry;
        return std::nullopt;
    }
    why = OpenRefusal::kNone;
    return CheckedHandle(std::move(found.self), *found.kind, found.attributes, (access & DELETE) != 0);
}

std::optional<std::wstring> FinalPathOf(const NtFileApi& api, HANDLE handle) {
    // Most names fit the first buffer; a longer one is asked for again with
    // the length the system gives.
    constexpr ULONG kFirstBufferBytes = 1024;
    std::vector<std::uint64_t> buffer(kFirstBufferBytes / sizeof(std::uint64_t));
    for (int attempt = 0; attempt < 2; ++attempt) {
        ULONG needed = 0;
        const auto bytes = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
        const NTSTATUS status = api.queryObject(handle, kObjectNameInformation, buffer.data(), bytes, &needed);
        if (IsNtSuccess(status)) {
            const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
            if (name->Buffer == nullptr || name->Length == 0) return std::nullopt;
            return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
        }
        if ((status != kStatusBufferOverflow && status != kStatusInfoLengthMismatch) || needed <= bytes) break;
        buffer.resize(needed / sizeof(std::uint64_t) + 1);
    }
    return std::nullopt;
}

NTSTATUS RenameWithinFolder(const NtFileApi& api, const CheckedHandle& opened, const OpenFolder& folder,
                            const std::wstring& name) {
    if (!opened.removable()) return kStatusAccessDenied;
    // The record ends in the name, which runs past its one declared character.
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<std::uint64_t> buffer(
        (offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes) / sizeof(std::uint64_t) + 1);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = folder.handle.get();
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename->FileName, name.data(), nameBytes);
    IO_STATUS_BLOCK io{};
    return api.setInformationFile(opened.get(), &io, rename, static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)),
                                  FileRenameInformation);
}

bool StillAtItsName(const NtFileApi& api, const OpenFolder& folder, FolderCheck check) {
    if (!folder.finalPath || !folder.volume) return false;
    // The name is resolved at the open: what follows it is kept short, so
    // that little time passes between it and the call it stands guard for.
    const std::optional<std::int64_t> held = FileIdOf(api, folder.handle.get());
    if (!held) return false;
    const UniqueHandle again = OpenFolderObject(api, nullptr, *folder.finalPath, FILE_READ_ATTRIBUTES);
    if (!again) return false;
    const std::optional<std::int64_t> named = FileIdOf(api, again.get());
    if (!named || *named != *held) return false;
    return check == FolderCheck::kIdOnly || VolumeOf(api, again.get()) == folder.volume;
}

bool ResetAttributes(const NtFileApi& api, const CheckedHandle& opened) {
    IO_STATUS_BLOCK io{};
    FILE_BASIC_INFORMATION basic{};  // times of 0 stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return IsNtSuccess(api.setInformationFile(opened.get(), &io, &basic, sizeof basic, FileBasicInformation));
}

bool DeleteThroughHandle(const NtFileApi& api, const CheckedHandle& opened) {
    if (!opened.removable()) return false;
    IO_STATUS_BLOCK io{};
    // Wine 8 and systems before Windows 10 1607 refuse the extended form
    // (STATUS_INVALID_PARAMETER, STATUS_INVALID_INFO_CLASS); FAT refuses its
    // POSIX semantics.
    FileDispositionExRecord posix{kFileDispositionDelete | kFileDispositionPosixSemantics};
    if (IsNtSuccess(api.setInformationFile(opened.get(), &io, &posix, sizeof posix, kFileDispositionInformationEx))) {
        return true;
    }
    FILE_DISPOSITION_INFORMATION classic{TRUE};
    return IsNtSuccess(api.setInformationFile(opened.get(), &io, &classic, sizeof classic, FileDispositionInformation));
}

std::optional<std::uint64_t> SizeThroughHandle(const NtFileApi& api, const CheckedHandle& opened) {
    return EndOfFileOf(api, opened.get());
}

std::optional<std::vector<CheckedStream>> OpenNamedStreams(const NtFileApi& api, const CheckedHandle& file,
                                                           ReparseOpen reparse) {
    const std::optional<std::vector<std::u16string>> names = ListNamedStreams(api, file.get());
    if (!names) return std::nullopt;
    std::vector<CheckedStream> streams;
    if (names->empty()) return streams;
    const std::optional<std::int64_t> fileId = FileIdOf(api, file.get());
    const std::optional<std::uint64_t>& volume = file.AsFolder().volume;
    if (!fileId || !volume) return std::nullopt;
    for (const std::u16string& name : *names) {
        std::optional<CheckedStream> stream = OpenStreamOf(api, file.get(), *fileId, *volume, name, reparse);
        if (!stream) return std::nullopt;
        streams.push_back(std::move(*stream));
    }
    return streams;
}

OpenFolder OpenFolderByPath(const NtFileApi& api, const std::wstring& extendedPath, ACCESS_MASK access, ULONG share) {
    OpenFolder folder;
    folder.handle.reset(::CreateFileW(extendedPath.c_str(), access | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.handle) {
        folder.finalPath = FinalPathOf(api, folder.handle.get());
        folder.volume = VolumeOf(api, folder.handle.get());
    }
    return folder;
}

std::optional<ListedEntry> LookUpEntry(const NtFileApi& api, const OpenFolder& folder, const std::wstring& name) {
    if (!IsLiteralMask(name) || IsDotName(name)) return std::nullopt;
    // A listing handle keeps the mask of its first query, whatever a later
    // one asks for: each lookup takes a handle of its own, opened relative
    // to the folder's with an empty name, which opens the folder itself.
    const UniqueHandle lookup = OpenFolderObject(api, folder.handle.get(), std::wstring_view(), FILE_LIST_DIRECTORY);
    if (!lookup) return std::nullopt;
    UNICODE_STRING mask = CountedString(name);
    std::vector<ListedEntry> found;
    if (ListMatching(api, lookup.get(), &mask, true, found) != ListingEnd::kComplete || found.size() != 1) {
        return std::nullopt;
    }
    return std::move(found.front());
}

std::optional<NamedEntry> FindNamedEntry(const NtFileApi& api, const std::wstring& extendedPath) {
    // "C:\Data\" names C:\Data as "C:\Data" does.
    const std::size_t end = extendedPath.find_last_not_of(kSeparator);
    if (end == std::wstring::npos) return std::nullopt;
    const std::size_t separator = extendedPath.find_last_of(kSeparator, end);
    if (separator == std::wstring::npos) return std::nullopt;
    const std::wstring name = extendedPath.substr(separator + 1, end - separator);
    std::wstring folderPath = extendedPath.substr(0, separator);
    // "\\?\C:" is no folder; "\\?\C:\" is the root. So is Wine's
    // "\\?\unix\", the root of the Unix tree, where "\\?\unix" names nothing
    // that opens: a folder right below it ("\\?\unix\tmp", often a tmpfs)
    // was not found.
    if ((folderPath.size() >= 2 && folderPath.back() == L':') || IsDeviceName(folderPath)) folderPath += kSeparator;
    NamedEntry named;
    named.folder = OpenFolderByPath(api, folderPath, FILE_LIST_DIRECTORY | FILE_TRAVERSE, kShareAll);
    if (!named.folder.handle) return std::nullopt;
    std::optional<ListedEntry> entry = LookUpEntry(api, named.folder, name);
    if (!entry) return std::nullopt;
    named.entry = std::move(*entry);
    return named;
}

}  // namespace halvorix
