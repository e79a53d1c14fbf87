#include "tests/wine/trees/ListingStandIns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "filesystem/NtFileApi.h"

namespace halvorix::test {

ListingLog g_log;
NativeFaults g_native;
NativeSeen g_nativeSeen;

namespace {

// The real functions behind the stand-ins of the 9x family's route.
decltype(&FindFirstFileA) g_findFirstFile = nullptr;
decltype(&FindNextFileA) g_findNextFile = nullptr;
decltype(&FindClose) g_findClose = nullptr;

// The native route: its listing, its changes, and the name of a handle.
NtQueryDirectoryFileProc g_queryDirectoryFile = nullptr;
NtSetInformationFileProc g_setInformationFile = nullptr;
NtCreateFileProc g_createFile = nullptr;
NtQueryInformationFileProc g_queryInformationFile = nullptr;
decltype(&GetProcAddress) g_getProcAddress = nullptr;
std::set<HANDLE> g_listing;  // native listings under way

// A handle's folder as "S:\...", from the "\??\S:\..." Wine names it by.
std::string FolderOf(HANDLE handle) {
    static const auto queryObject =
        reinterpret_cast<NtQueryObjectProc>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    std::vector<std::uint64_t> buffer(8192);
    ULONG needed = 0;
    if (queryObject(handle, kObjectNameInformation, buffer.data(),
                    static_cast<ULONG>(buffer.size() * sizeof buffer[0]), &needed) < 0) {
        return {};
    }
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    std::string narrow;
    for (USHORT i = 0; i < name->Length / sizeof(wchar_t); ++i) narrow.push_back(static_cast<char>(name->Buffer[i]));
    constexpr char kObjectPrefix[] = "\\??\\";
    if (narrow.rfind(kObjectPrefix, 0) == 0) narrow.erase(0, sizeof kObjectPrefix - 1);
    return narrow;
}

void NoteRecords(const void* buffer) {
    for (const auto* record = static_cast<const unsigned char*>(buffer);;) {
        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(record);
        const std::string name(entry->FileName, entry->FileName + entry->FileNameLength / sizeof(wchar_t));
        if (name != "." && name != "..") g_log.listedBeforeBreak.push_back(name);
        if (entry->NextEntryOffset == 0) return;
        record += entry->NextEntryOffset;
    }
}

bool SameName(const std::string& a, const std::string& b) { return !b.empty() && _stricmp(a.c_str(), b.c_str()) == 0; }

// Marks the records of the entry listedAsLink as a link's (Windows lists a
// junction as a folder with FILE_ATTRIBUTE_REPARSE_POINT).
void MarkListedLink(HANDLE folder, void* buffer) {
    if (g_native.listedAsLink.empty()) return;
    const std::string listed = FolderOf(folder);
    for (auto* record = static_cast<unsigned char*>(buffer);;) {
        auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFORMATION*>(record);
        const std::string name(entry->FileName, entry->FileName + entry->FileNameLength / sizeof(wchar_t));
        if (SameName(listed + "\\" + name, g_native.listedAsLink)) entry->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (entry->NextEntryOffset == 0) return;
        record += entry->NextEntryOffset;
    }
}

// The breaking folder is listed one entry a query, as FindNextFile gives
// them, so that it can stop after as many as the test asks for.
NTSTATUS NTAPI StandInQueryDirectoryFile(HANDLE folder, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                         PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, FILE_INFORMATION_CLASS kind,
                                         BOOLEAN single, PUNICODE_STRING mask, BOOLEAN restart) {
    if (restart && mask == nullptr) {
        ++g_log.openFinds;
        g_listing.insert(folder);
        if (!g_log.breakIn.empty() && _stricmp(FolderOf(folder).c_str(), g_log.breakIn.c_str()) == 0) {
            g_log.breaking.insert(folder);
        }
    }
    const bool breaking = g_log.breaking.count(folder) != 0;
    NTSTATUS status = 0;
    if (breaking && g_log.nextCalls++ > g_log.entriesBeforeBreak) {
        status = g_log.breakStatus;
    } else {
        status = g_queryDirectoryFile(folder, event, apc, context, io, buffer, length, kind,
                                      breaking ? TRUE : single, mask, restart);
        if (breaking && status == 0) NoteRecords(buffer);
    }
    if (status == 0 && kind == FileIdBothDirectoryInformation) MarkListedLink(folder, buffer);
    if (status != 0 && g_listing.erase(folder) != 0) {
        --g_log.openFinds;
        g_log.breaking.erase(folder);
    }
    return status;
}

void NoteChange() { g_log.mostOpenWhileChanging = std::max(g_log.mostOpenWhileChanging, g_log.openFinds); }

// FileDispositionInformation and its extended form.
constexpr FILE_INFORMATION_CLASS kDispositionClasses[] = {FileDispositionInformation, kFileDispositionInformationEx};

NTSTATUS NTAPI StandInSetInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                         FILE_INFORMATION_CLASS kind) {
    NoteChange();
    if (std::find(std::begin(kDispositionClasses), std::end(kDispositionClasses), kind) !=
            std::end(kDispositionClasses) &&
        SameName(FolderOf(file), g_native.deleteIgnored)) {
        io->Status = 0;
        io->Information = 0;
        return 0;
    }
    return g_setInformationFile(file, io, information, length, kind);
}

NTSTATUS NTAPI StandInCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                 PIO_STATUS_BLOCK io, PLARGE_INTEGER allocation, ULONG fileAttributes, ULONG share,
                                 ULONG disposition, ULONG options, PVOID ea, ULONG eaLength) {
    const UNICODE_STRING* object = attributes->ObjectName;
    if (attributes->RootDirectory != nullptr && object != nullptr && object->Length != 0) {
        const std::string folder = FolderOf(attributes->RootDirectory);
        const std::string name(object->Buffer, object->Buffer + object->Length / sizeof(wchar_t));
        const std::string full = folder + "\\" + name;
        if ((options & FILE_OPEN_REPARSE_POINT) == 0) g_nativeSeen.followingOpens.push_back(full);
        if (SameName(full, g_native.swapBeforeOpen) && !g_nativeSeen.swapped) {
            g_nativeSeen.swapped = MoveFileA(full.c_str(), g_native.parking.c_str()) &&
                                   MoveFileA(g_native.swapIn.c_str(), full.c_str());
        }
        if (SameName(folder, g_native.renameWhileIn) && !g_nativeSeen.renameTried) {
            g_nativeSeen.renameTried = true;
            g_nativeSeen.renamed = MoveFileA(folder.c_str(), g_native.renamedTo.c_str()) != FALSE;
        }
    }
    return g_createFile(handle, access, attributes, io, allocation, fileAttributes, share, disposition, options, ea,
                        eaLength);
}

NTSTATUS NTAPI StandInQueryInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                           FILE_INFORMATION_CLASS kind) {
    const NTSTATUS status = g_queryInformationFile(file, io, information, length, kind);
    if (status == 0 && kind == FileAttributeTagInformation && g_native.hideReadOnly) {
        static_cast<FileAttributeTagRecord*>(information)->FileAttributes &= ~static_cast<ULONG>(FILE_ATTRIBUTE_READONLY);
    }
    return status;
}

FARPROC WINAPI StandInGetProcAddress(HMODULE module, LPCSTR name) {
    const FARPROC real = g_getProcAddress(module, name);
    if (real != nullptr && HIWORD(name) != 0) {
        if (std::strcmp(name, "NtQueryDirectoryFile") == 0) {
            return StandInForExport<NtQueryDirectoryFileProc>(real, g_queryDirectoryFile, &StandInQueryDirectoryFile);
        }
        if (std::strcmp(name, "NtSetInformationFile") == 0) {
            return StandInForExport<NtSetInformationFileProc>(real, g_setInformationFile, &StandInSetInformationFile);
        }
        if (std::strcmp(name, "NtCreateFile") == 0) {
            return StandInForExport<NtCreateFileProc>(real, g_createFile, &StandInCreateFile);
        }
        if (std::strcmp(name, "NtQueryInformationFile") == 0) {
            return StandInForExport<NtQueryInformationFileProc>(real, g_queryInformationFile, &StandInQueryInformationFile);
        }
    }
    return real;
}

void NoteName(const WIN32_FIND_DATAA& entry) {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") g_log.listedBeforeBreak.push_back(name);
}

// The folder a listing's pattern names: all before its last backslash, so
// "T\\broken\\*.*" lists T\\broken and not T\\broken\\sub.
std::string ListedFolder(const std::string& pattern) {
    std::string folder = pattern.substr(0, pattern.find_last_of('\\') + 1);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

HANDLE WINAPI StandInFindFirstFile(LPCSTR pattern, WIN32_FIND_DATAA* entry) {
    const HANDLE find = g_findFirstFile(pattern, entry);
    if (find == INVALID_HANDLE_VALUE) return find;
    ++g_log.openFinds;
    if (!g_log.breakIn.empty() && _stricmp(ListedFolder(pattern).c_str(), g_log.breakIn.c_str()) == 0) {
        g_log.breaking.insert(find);
        NoteName(*entry);
    }
    return find;
}

BOOL WINAPI StandInFindNextFile(HANDLE find, WIN32_FIND_DATAA* entry) {
    if (g_log.breaking.count(find) != 0) {
        if (g_log.nextCalls++ >= g_log.entriesBeforeBreak) {
            SetLastError(g_log.breakError);
            return FALSE;
        }
        const BOOL more = g_findNextFile(find, entry);
        if (more) NoteName(*entry);
        return more;
    }
    return g_findNextFile(find, entry);
}

BOOL WINAPI StandInFindClose(HANDLE find) {
    --g_log.openFinds;
    g_log.breaking.erase(find);
    return g_findClose(find);
}

// The ANSI calls that change the disk: each notes how many listings are
// open while it runs.
template <typename Function>
struct ChangeCall;
template <typename Result, typename... Arguments>
struct ChangeCall<Result(WINAPI*)(Arguments...)> {
    template <Result(WINAPI*&real)(Arguments...)>
    static Result WINAPI StandIn(Arguments... arguments) {
        NoteChange();
        return real(arguments...);
    }
};

decltype(&DeleteFileA) g_deleteFileA = nullptr;
decltype(&RemoveDirectoryA) g_removeDirectoryA = nullptr;
decltype(&SetFileAttributesA) g_setAttributesA = nullptr;

// A library instance of its own with the stand-ins in its import table.
struct ListingLibrary {
    LibraryCopy copy{"Halvorix.dll", "HalvorixListing.dll"};

    template <auto& real>
    void PatchChange(const char* name) {
        using Function = std::remove_reference_t<decltype(real)>;
        real = copy.PatchKernel32(name, &ChangeCall<Function>::template StandIn<real>);
    }

    ListingLibrary() {
        g_findFirstFile = copy.PatchKernel32("FindFirstFileA", &StandInFindFirstFile);
        g_findNextFile = copy.PatchKernel32("FindNextFileA", &StandInFindNextFile);
        g_findClose = copy.PatchKernel32("FindClose", &StandInFindClose);
        g_getProcAddress = copy.PatchKernel32("GetProcAddress", &StandInGetProcAddress);
        PatchChange<g_deleteFileA>("DeleteFileA");
        PatchChange<g_removeDirectoryA>("RemoveDirectoryA");
        PatchChange<g_setAttributesA>("SetFileAttributesA");
    }
};

// The native listing's status for each error the test breaks with.
NTSTATUS StatusOf(DWORD error) {
    switch (error) {
        case ERROR_NO_MORE_FILES: return kStatusNoMoreFiles;
        case ERROR_ACCESS_DENIED: return kStatusAccessDenied;
        case ERROR_NOT_READY: return static_cast<NTSTATUS>(0xC00000A3);  // STATUS_DEVICE_NOT_READY
        case ERROR_MORE_DATA: return kStatusBufferOverflow;
        case ERROR_FILE_NOT_FOUND: return kStatusNoSuchFile;
        default: throw std::runtime_error("no status for error " + std::to_string(error));
    }
}

}  // namespace

LibraryCopy& StandInLibrary() {
    static ListingLibrary library;
    return library.copy;
}

void BreakListing(const std::string& breakIn, int entriesBeforeBreak, DWORD error) {
    g_log = ListingLog{};
    g_listing.clear();
    g_log.breakIn = breakIn;
    g_log.entriesBeforeBreak = entriesBeforeBreak;
    g_log.breakError = error;
    g_log.breakStatus = StatusOf(error);
}

}  // namespace halvorix::test
