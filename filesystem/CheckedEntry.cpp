#include "filesystem/CheckedEntry.h"

#include <cstddef>
#include <cstring>
#include <string_view>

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
    HANDLE handle = nullptr;
    const NTSTATUS status = api.createFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll,
                                           FILE_OPEN, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    return UniqueHandle(IsNtSuccess(status) ? handle : nullptr);
}

bool IsNameSurrogateLink(const FileAttributeTagRecord& tag) {
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag.ReparseTag & kReparseTagNameSurrogateBit) != 0;
}

}  // namespace

ListingEnd ListFolder(const NtFileApi& api, HANDLE folder, std::vector<ListedEntry>& entries) {
    return ListMatching(api, folder, nullptr, false, entries);
}

NTSTATUS OpenListedEntry(const NtFileApi& api, HANDLE folder, const ListedEntry& entry, ACCESS_MASK access,
                         ULONG share, UniqueHandle& opened, ReparseOpen reparse) {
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
    HANDLE handle = nullptr;
    const NTSTATUS status =
        api.createFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, FILE_OPEN,
                       kind | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT,
                       nullptr, 0);
    opened.reset(IsNtSuccess(status) ? handle : nullptr);
    return status;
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

EntryCheck CheckOpenedEntry(const NtFileApi& api, HANDLE opened, const ListedEntry& entry,
                            const std::optional<std::wstring>& folderFinalPath, ULONG* handleAttributes,
                            std::optional<std::wstring>* fullName) {
    IO_STATUS_BLOCK io{};
    FileAttributeTagRecord tag{};
    if (!IsNtSuccess(api.queryInformationFile(opened, &io, &tag, sizeof tag, FileAttributeTagInformation))) {
        return EntryCheck::kNotTheEntry;
    }
    *handleAttributes = tag.FileAttributes;
    FILE_INTERNAL_INFORMATION id{};
    if (!IsNtSuccess(api.queryInformationFile(opened, &io, &id, sizeof id, FileInternalInformation)) ||
        id.IndexNumber.QuadPart != entry.id) {
        return EntryCheck::kNotTheEntry;
    }
    // The handle must lead to the listed name in this very folder. Under
    // Wine this is the one check that shows a link to a file (listed as a
    // plain file, with its target's file id): every open follows the link.
    std::optional<std::wstring> path = FinalPathOf(api, opened);
    if (!folderFinalPath || !path || !NamesEntry(*path, *folderFinalPath, entry.name)) {
        return EntryCheck::kNotTheEntry;
    }
    if (fullName != nullptr) *fullName = std::move(path);
    if (IsNameSurrogateLink(tag)) return EntryCheck::kLinkItself;
    // Listed as a link but opened as no link: the open went through it.
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return EntryCheck::kNotTheEntry;
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return EntryCheck::kNotTheEntry;
    }
    return EntryCheck::kTheEntry;
}

NTSTATUS RenameWithinFolder(const NtFileApi& api, HANDLE opened, HANDLE folder, const std::wstring& name) {
    // The record ends in the name, which runs past its one declared character.
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<std::uint64_t> buffer((offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes) / sizeof(std::uint64_t) + 1);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename->FileName, name.data(), nameBytes);
    IO_STATUS_BLOCK io{};
    return api.setInformationFile(opened, &io, rename, static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)),
                                  FileRenameInformation);
}

bool StillAtItsName(const NtFileApi& api, const OpenFolder& folder) {
    if (!folder.finalPath) return false;
    const UniqueHandle again = OpenFolderObject(api, nullptr, *folder.finalPath, FILE_READ_ATTRIBUTES);
    if (!again) return false;
    IO_STATUS_BLOCK io{};
    FILE_INTERNAL_INFORMATION held{};
    FILE_INTERNAL_INFORMATION named{};
    return IsNtSuccess(api.queryInformationFile(folder.handle.get(), &io, &held, sizeof held, FileInternalInformation)) &&
           IsNtSuccess(api.queryInformationFile(again.get(), &io, &named, sizeof named, FileInternalInformation)) &&
           held.IndexNumber.QuadPart == named.IndexNumber.QuadPart;
}

bool ResetAttributes(const NtFileApi& api, HANDLE opened) {
    IO_STATUS_BLOCK io{};
    FILE_BASIC_INFORMATION basic{};  // times of 0 stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return IsNtSuccess(api.setInformationFile(opened, &io, &basic, sizeof basic, FileBasicInformation));
}

bool DeleteThroughHandle(const NtFileApi& api, HANDLE opened) {
    IO_STATUS_BLOCK io{};
    // Wine 8 and systems before Windows 10 1607 refuse the extended form
    // (STATUS_INVALID_PARAMETER, STATUS_INVALID_INFO_CLASS); FAT refuses its
    // POSIX semantics.
    FileDispositionExRecord posix{kFileDispositionDelete | kFileDispositionPosixSemantics};
    if (IsNtSuccess(api.setInformationFile(opened, &io, &posix, sizeof posix, kFileDispositionInformationEx))) {
        return true;
    }
    FILE_DISPOSITION_INFORMATION classic{TRUE};
    return IsNtSuccess(api.setInformationFile(opened, &io, &classic, sizeof classic, FileDispositionInformation));
}

OpenFolder OpenFolderByPath(const NtFileApi& api, const std::wstring& extendedPath, ACCESS_MASK access, ULONG share) {
    OpenFolder folder;
    folder.handle.reset(::CreateFileW(extendedPath.c_str(), access | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.handle) folder.finalPath = FinalPathOf(api, folder.handle.get());
    return folder;
}

std::optional<ListedEntry> LookUpEntry(const NtFileApi& api, HANDLE folder, const std::wstring& name) {
    if (!IsLiteralMask(name) || IsDotName(name)) return std::nullopt;
    // A listing handle keeps the mask of its first query, whatever a later
    // one asks for: each lookup takes a handle of its own, opened relative
    // to the folder's with an empty name, which opens the folder itself.
    const UniqueHandle lookup = OpenFolderObject(api, folder, std::wstring_view(), FILE_LIST_DIRECTORY);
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
    // "\\?\C:" is no folder; "\\?\C:\" is the root.
    if (folderPath.size() >= 2 && folderPath.back() == L':') folderPath += kSeparator;
    NamedEntry named;
    named.folder = OpenFolderByPath(api, folderPath, FILE_LIST_DIRECTORY | FILE_TRAVERSE, kShareAll);
    if (!named.folder.handle) return std::nullopt;
    std::optional<ListedEntry> entry = LookUpEntry(api, named.folder.handle.get(), name);
    if (!entry) return std::nullopt;
    named.entry = std::move(*entry);
    return named;
}

}  // namespace halvorix
