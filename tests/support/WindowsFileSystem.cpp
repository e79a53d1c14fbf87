#include "tests/support/WindowsFileSystem.h"

#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "filesystem/NtFileApi.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {

StandInWindows g_windows;
StandInSeen g_windowsSeen;

namespace {

constexpr NTSTATUS kStatusCannotDelete = static_cast<NTSTATUS>(0xC0000121);      // STATUS_CANNOT_DELETE

// A link has a file id of its own on Windows: it is a file of its own, which
// FILE_OPEN_REPARSE_POINT opens ("NtCreateFile"); Wine lists and opens it
// with its target's inode. The stand-in's links carry the target's id with
// this bit set, in their listings and on their own handles alike.
constexpr LONGLONG kLinkIdMark = LONGLONG{1} << 62;

constexpr char kObjectPrefix[] = "\\??\\";

NtCreateFileProc g_createFile = nullptr;
NtQueryDirectoryFileProc g_queryDirectoryFile = nullptr;
NtQueryInformationFileProc g_queryInformationFile = nullptr;
NtSetInformationFileProc g_setInformationFile = nullptr;
NtQueryObjectProc g_queryObject = nullptr;
decltype(&GetProcAddress) g_getProcAddress = nullptr;
decltype(&WriteFile) g_writeFile = nullptr;
decltype(&CloseHandle) g_closeHandle = nullptr;
decltype(&FlushFileBuffers) g_flushFileBuffers = nullptr;
decltype(&DeviceIoControl) g_deviceIoControl = nullptr;

// A handle the library holds on a stand-in entry.
struct Held {
    StandInReparsePoint point;
    bool itself = false;  // opened with FILE_OPEN_REPARSE_POINT
    std::string name;     // "S:\..."
};
std::map<HANDLE, Held> g_held;

bool IsLink(const StandInReparsePoint& point) { return (point.tag & kReparseTagNameSurrogateBit) != 0; }
bool IsLinkItself(const Held& held) { return held.itself && IsLink(held.point); }

std::string Narrow(const wchar_t* text, std::size_t length) {
    std::string narrow;
    for (std::size_t i = 0; i < length; ++i) narrow.push_back(static_cast<char>(text[i]));
    return narrow;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

const Held* HeldFor(HANDLE handle) {
    const auto found = g_held.find(handle);
    return found == g_held.end() ? nullptr : &found->second;
}

std::optional<StandInReparsePoint> PointAt(const std::string& name) {
    for (const StandInReparsePoint& point : g_windows.reparsePoints) {
        if (_stricmp(point.path.c_str(), name.c_str()) == 0) return point;
    }
    return std::nullopt;
}

// A handle's name as "S:\...": the stand-in's own for a link opened as
// itself, else Wine's ("\??\S:\...").
std::string NameOf(HANDLE handle) {
    if (const Held* held = HeldFor(handle); held != nullptr) return held->name;
    std::vector<std::uint64_t> buffer(8192);
    ULONG needed = 0;
    if (g_queryObject(handle, kObjectNameInformation, buffer.data(),
                      static_cast<ULONG>(buffer.size() * sizeof buffer[0]), &needed) < 0) {
        return {};
    }
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    std::string narrow = Narrow(name->Buffer, name->Length / sizeof(wchar_t));
    if (narrow.rfind(kObjectPrefix, 0) == 0) narrow.erase(0, sizeof kObjectPrefix - 1);
    return narrow;
}

NTSTATUS Answer(PIO_STATUS_BLOCK io, NTSTATUS status, ULONG_PTR information = 0) {
    io->Status = status;
    io->Information = information;
    return status;
}

// A link's own attributes: Windows lists and shows a junction or a directory
// symbolic link as a folder with FILE_ATTRIBUTE_REPARSE_POINT, a file
// symbolic link as a file with it ("File Attribute Constants").
ULONG LinkAttributes(ULONG targetAttributes) {
    return (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT
                                                              : FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT;
}

// The Unix side: a program run by its Unix path (Wine starts a Unix
// executable itself), and the wait for what it did, as Wine gives no
// process handle to wait on for it.
std::string UnixNameOf(const std::string& name) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    static const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) throw std::runtime_error("no wine_get_unix_file_name");
    char* unix = unixName(Widen(name).c_str());
    if (unix == nullptr) throw std::runtime_error("no Unix name for " + name);
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

template <typename Done>
void RunUnix(const std::string& program, const std::vector<std::string>& arguments, Done done) {
    std::wstring application = L"\\\\?\\unix" + Widen(program);
    for (wchar_t& c : application) {
        if (c == L'/') c = L'\\';
    }
    std::wstring commandLine = application;
    for (const std::string& argument : arguments) {
        if (argument.find_first_of(" \t\"") != std::string::npos) throw std::runtime_error("a space in " + argument);
        commandLine += L" " + Widen(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        throw std::runtime_error("cannot start " + program + " (" + std::to_string(GetLastError()) + ")");
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    constexpr DWORD kPatienceMs = 10000;
    for (const DWORD start = GetTickCount(); !done();) {
        if (GetTickCount() - start > kPatienceMs) throw std::runtime_error(program + " did nothing");
        Sleep(1);
    }
}


void RemoveUnixLink(const std::string& link) {
    RunUnix("/bin/rm", {"--", UnixNameOf(link)}, [&] { return !PathExists(link); });
    g_windowsSeen.linksRemoved.push_back(link);
}

// Marks the stand-in's entries in one buffer of FileIdBothDirectoryInformation
// records. A reparse point's record gives its tag in EaSize
// ([MS-FSCC] 2.4.17 FileIdBothDirectoryInformation; "RtlIsCloudFilesPlaceholder":
// "The ReparseTag or EaSize of a file or directory"); a link lists with a
// size of 0 and an id of its own.
void MarkRecords(const std::string& folder, void* buffer) {
    for (auto* record = static_cast<unsigned char*>(buffer);;) {
        auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFORMATION*>(record);
        const std::string name = Narrow(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (const std::optional<StandInReparsePoint> point = PointAt(folder + "\\" + name)) {
            entry->EaSize = point->tag;
            if (IsLink(*point)) {
                entry->FileAttributes = LinkAttributes(entry->FileAttributes);
                entry->FileId.QuadPart |= kLinkIdMark;
                entry->EndOfFile.QuadPart = 0;
                entry->AllocationSize.QuadPart = 0;
            } else {
                entry->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            }
        }
        if (entry->NextEntryOffset == 0) return;
        record += entry->NextEntryOffset;
    }
}

// NTFS files: named streams, compression, sparse ranges.

// A handle the library holds on a stand-in NTFS file or one of its streams.
struct NtfsHeld {
    std::size_t file = 0;
    int stream = -1;  // -1: the main stream
    // For a stream: the ids its handle shows, the file's (taken from the
    // file's handle at the open) unless the stream is set to show its own.
    FILE_INTERNAL_INFORMATION internalId{};
    FileIdRecord fileId{};
};
std::map<HANDLE, NtfsHeld> g_ntfsHeld;
std::vector<bool> g_uncompressed;  // per NTFS file: FSCTL_SET_COMPRESSION taken

// The last write recorded, so that contiguous writes of one byte join.
struct LastWrite {
    HANDLE handle = nullptr;
    int byte = -1;
    std::uint64_t from = 0, to = 0;
};
LastWrite g_lastWrite;

std::optional<std::size_t> NtfsFileAt(const std::string& name) {
    for (std::size_t i = 0; i < g_windows.ntfsFiles.size(); ++i) {
        if (_stricmp(g_windows.ntfsFiles[i].path.c_str(), name.c_str()) == 0) return i;
    }
    return std::nullopt;
}

const NtfsHeld* NtfsHeldFor(HANDLE handle) {
    const auto found = g_ntfsHeld.find(handle);
    return found == g_ntfsHeld.end() ? nullptr : &found->second;
}

std::string StreamNameOf(const NtfsHeld& held) {
    return held.stream < 0 ? "main" : g_windows.ntfsFiles[held.file].streams[held.stream].name;
}

void RecordNtfs(const std::string& event) {
    g_windowsSeen.ntfsEvents.push_back(event);
    g_lastWrite = LastWrite{};
}

std::string Hex(int byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(byte >> 4) & 0xF], kDigits[byte & 0xF]};
}

void RecordWrite(HANDLE handle, const NtfsHeld& held, const void* bytes, DWORD size) {
    LARGE_INTEGER position{};
    LARGE_INTEGER zero{};
    SetFilePointerEx(handle, zero, &position, FILE_CURRENT);
    const auto* first = static_cast<const unsigned char*>(bytes);
    int byte = size == 0 ? -1 : first[0];
    for (DWORD i = 1; i < size; ++i) {
        if (first[i] != first[0]) byte = -2;  // mixed bytes
    }
    const auto from = static_cast<std::uint64_t>(position.QuadPart);
    const std::uint64_t to = from + size;
    const std::string what = "write " + StreamNameOf(held) + " " + (byte < 0 ? std::string("mixed") : Hex(byte)) + " ";
    if (g_lastWrite.handle == handle && g_lastWrite.byte == byte && g_lastWrite.to == from && byte >= 0 &&
        !g_windowsSeen.ntfsEvents.empty()) {
        g_lastWrite.to = to;
        g_windowsSeen.ntfsEvents.back() =
            what + std::to_string(g_lastWrite.from) + "-" + std::to_string(g_lastWrite.to);
        return;
    }
    g_windowsSeen.ntfsEvents.push_back(what + std::to_string(from) + "-" + std::to_string(to));
    g_lastWrite = LastWrite{handle, byte, from, to};
}

bool IsStreamName(const std::string& name) { return !name.empty() && name[0] == ':'; }

// A stream opened relative to its file's handle ("NtCreateFile": a
// RootDirectory that is a file, and a name that starts with a colon) is
// its backing file, opened as asked; its handle then shows the file's ids.
NTSTATUS OpenStream(const NtfsHeld& file, const std::string& name, PHANDLE handle, ACCESS_MASK access,
                    PIO_STATUS_BLOCK io, ULONG share, ULONG disposition, ULONG options, HANDLE fileHandle) {
    const std::vector<StandInStream>& streams = g_windows.ntfsFiles[file.file].streams;
    const auto stream = std::find_if(streams.begin(), streams.end(), [&](const StandInStream& s) {
        return _stricmp(s.name.c_str(), name.c_str()) == 0;
    });
    if (stream == streams.end()) return Answer(io, kStatusObjectNameNotFound);
    const std::wstring backing = Widen(kObjectPrefix + stream->backing);
    const auto bytes = static_cast<USHORT>(backing.size() * sizeof(wchar_t));
    UNICODE_STRING counted{bytes, bytes, const_cast<wchar_t*>(backing.c_str())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &counted, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    const NTSTATUS status = g_createFile(handle, access, &attributes, io, nullptr, 0, share, disposition,
                                         options & ~static_cast<ULONG>(FILE_OPEN_REPARSE_POINT), nullptr, 0);
    if (!IsNtSuccess(status)) return status;
    NtfsHeld held{file.file, static_cast<int>(stream - streams.begin())};
    HANDLE idSource = stream->otherFileId ? *handle : fileHandle;
    IO_STATUS_BLOCK ignored{};
    g_queryInformationFile(idSource, &ignored, &held.internalId, sizeof held.internalId, FileInternalInformation);
    g_queryInformationFile(idSource, &ignored, &held.fileId, sizeof held.fileId, kFileIdInformation);
    g_ntfsHeld[*handle] = held;
    return status;
}

std::uint64_t SizeOfFile(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// FILE_STREAM_INFORMATION records ([MS-FSCC] 2.4.43), each on an 8-byte
// boundary: the main stream, then the named ones.
std::vector<unsigned char> StreamRecords(const StandInNtfsFile& file) {
    std::vector<std::pair<std::string, std::uint64_t>> listed{{"::$DATA", SizeOfFile(file.path)}};
    for (const StandInStream& stream : file.streams) listed.emplace_back(stream.name, SizeOfFile(stream.backing));
    std::vector<unsigned char> bytes;
    std::size_t last = 0;
    for (const auto& [name, size] : listed) {
        const std::size_t start = (bytes.size() + 7) / 8 * 8;
        if (start != 0) {
            const auto next = static_cast<ULONG>(start - last);
            std::memcpy(&bytes[last], &next, sizeof next);
        }
        last = start;
        const std::wstring wide = Widen(name);
        const auto nameBytes = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
        bytes.resize(start + 24 + nameBytes);
        const ULONG zero = 0;
        std::memcpy(&bytes[start], &zero, sizeof zero);
        std::memcpy(&bytes[start + 4], &nameBytes, sizeof nameBytes);
        std::memcpy(&bytes[start + 8], &size, sizeof size);
        std::memcpy(&bytes[start + 16], &size, sizeof size);
        std::memcpy(&bytes[start + 24], wide.data(), nameBytes);
    }
    if (file.listPastItsEnd) {
        const auto past = static_cast<ULONG>((bytes.size() - last + 64) / 8 * 8);
        std::memcpy(&bytes[last], &past, sizeof past);
    }
    return bytes;
}

NTSTATUS QueryStreams(const StandInNtfsFile& file, PIO_STATUS_BLOCK io, PVOID information, ULONG length) {
    if (file.listStatus != 0) return Answer(io, file.listStatus);
    const std::vector<unsigned char> records = StreamRecords(file);
    if (length < file.listBytesNeeded || length < records.size()) return Answer(io, kStatusBufferOverflow);
    std::memcpy(information, records.data(), records.size());
    return Answer(io, kStatusSuccess, file.listOverstated ? length + 64 : records.size());
}

ULONG NtfsAttributes(const NtfsHeld& held) {
    ULONG attributes = g_windows.ntfsFiles[held.file].attributes;
    if (g_uncompressed[held.file]) attributes &= ~static_cast<ULONG>(FILE_ATTRIBUTE_COMPRESSED);
    return attributes;
}

// The queries of an NTFS file's or stream's handle; nothing where Wine's
// own answer stands.
std::optional<NTSTATUS> QueryNtfs(HANDLE handle, const NtfsHeld& held, PIO_STATUS_BLOCK io, PVOID information,
                                  ULONG length, FILE_INFORMATION_CLASS kind) {
    if (kind == FileStreamInformation && held.stream < 0) {
        return QueryStreams(g_windows.ntfsFiles[held.file], io, information, length);
    }
    const NTSTATUS status = g_queryInformationFile(handle, io, information, length, kind);
    if (!IsNtSuccess(status)) return status;
    if (kind == FileAttributeTagInformation) {
        static_cast<FileAttributeTagRecord*>(information)->FileAttributes |= NtfsAttributes(held);
    } else if (kind == FileBasicInformation) {
        static_cast<FILE_BASIC_INFORMATION*>(information)->FileAttributes |= NtfsAttributes(held);
    } else if (held.stream >= 0 && kind == FileInternalInformation) {
        *static_cast<FILE_INTERNAL_INFORMATION*>(information) = held.internalId;
    } else if (held.stream >= 0 && kind == kFileIdInformation) {
        *static_cast<FileIdRecord*>(information) = held.fileId;
    }
    return status;
}

BOOL AnswerAllocatedRanges(const StandInNtfsFile& file, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                           LPDWORD returned) {
    if (file.rangesRefused || inSize < sizeof(FILE_ALLOCATED_RANGE_BUFFER)) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const auto* query = static_cast<const FILE_ALLOCATED_RANGE_BUFFER*>(in);
    const auto from = static_cast<std::uint64_t>(query->FileOffset.QuadPart);
    const std::uint64_t end = from + static_cast<std::uint64_t>(query->Length.QuadPart);
    auto* ranges = static_cast<FILE_ALLOCATED_RANGE_BUFFER*>(out);
    const std::size_t room = std::min<std::size_t>(outSize / sizeof ranges[0], file.rangesPerAnswer);
    std::size_t given = 0;
    for (const StandInByteRange& range : file.allocated) {
        if (range.offset + range.length <= from || range.offset >= end) continue;
        if (given == room) {
            *returned = static_cast<DWORD>(given * sizeof ranges[0]);
            SetLastError(ERROR_MORE_DATA);
            return FALSE;
        }
        ranges[given].FileOffset.QuadPart = static_cast<LONGLONG>(range.offset);
        ranges[given].Length.QuadPart = static_cast<LONGLONG>(range.length);
        ++given;
    }
    *returned = static_cast<DWORD>(given * sizeof ranges[0]);
    return TRUE;
}

BOOL WINAPI StandInDeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                   LPDWORD returned, LPOVERLAPPED overlapped) {
    const NtfsHeld* held = NtfsHeldFor(handle);
    if (held == nullptr) return g_deviceIoControl(handle, code, in, inSize, out, outSize, returned, overlapped);
    const StandInNtfsFile& file = g_windows.ntfsFiles[held->file];
    if (code == FSCTL_SET_COMPRESSION && inSize >= sizeof(USHORT) &&
        *static_cast<const USHORT*>(in) == COMPRESSION_FORMAT_NONE) {
        RecordNtfs("uncompress " + StreamNameOf(*held) + (file.compressionRefused ? " (refused)" : ""));
        if (file.compressionRefused) {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        g_uncompressed[held->file] = true;
        return TRUE;
    }
    if (code == FSCTL_QUERY_ALLOCATED_RANGES) return AnswerAllocatedRanges(file, in, inSize, out, outSize, returned);
    return g_deviceIoControl(handle, code, in, inSize, out, outSize, returned, overlapped);
}

BOOL WINAPI StandInFlushFileBuffers(HANDLE handle) {
    if (const NtfsHeld* held = NtfsHeldFor(handle); held != nullptr) RecordNtfs("flush " + StreamNameOf(*held));
    return g_flushFileBuffers(handle);
}

NTSTATUS NTAPI StandInCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                                 PLARGE_INTEGER allocation, ULONG fileAttributes, ULONG share, ULONG disposition,
                                 ULONG options, PVOID ea, ULONG eaLength) {
    const UNICODE_STRING* object = attributes->ObjectName;
    const std::string name = (options & FILE_OPEN_BY_FILE_ID) != 0 || object == nullptr
                                 ? std::string()
                                 : Narrow(object->Buffer, object->Length / sizeof(wchar_t));
    if (const NtfsHeld* file = attributes->RootDirectory != nullptr ? NtfsHeldFor(attributes->RootDirectory) : nullptr;
        file != nullptr && IsStreamName(name)) {
        const NtfsHeld opener = *file;
        return OpenStream(opener, name, handle, access, io, share, disposition, options, attributes->RootDirectory);
    }
    const Held* root = attributes->RootDirectory != nullptr ? HeldFor(attributes->RootDirectory) : nullptr;
    if (root != nullptr && IsLinkItself(*root) && !name.empty()) {
        // A junction is an empty folder of its own ([MS-FSA] 2.1.5.10.37
        // FSCTL_SET_REPARSE_POINT: a mount point tag is set only on an empty
        // directory): nothing is found below the link itself.
        return Answer(io, kStatusObjectNameNotFound);
    }
    const NTSTATUS status = g_createFile(handle, access, attributes, io, allocation, fileAttributes, share, disposition,
                                         options, ea, eaLength);
    if (!IsNtSuccess(status)) return status;
    if (root != nullptr && name.empty()) {
        // The folder opened again relative to itself: the same entry.
        const Held again = *root;
        g_held[*handle] = again;
        return status;
    }
    std::string full;
    if (attributes->RootDirectory != nullptr) {
        if (name.empty()) return status;
        full = NameOf(attributes->RootDirectory) + "\\" + name;
    } else if (name.rfind(kObjectPrefix, 0) == 0) {
        full = name.substr(sizeof kObjectPrefix - 1);
    }
    if (const std::optional<std::size_t> file = NtfsFileAt(full)) g_ntfsHeld[*handle] = NtfsHeld{*file};
    if (const std::optional<StandInReparsePoint> point = PointAt(full)) {
        // FILE_OPEN_REPARSE_POINT opens the reparse point itself, and a
        // handle is returned whether or not its filter is operational
        // ("CreateFileW", FILE_FLAG_OPEN_REPARSE_POINT; "NtCreateFile",
        // FILE_OPEN_REPARSE_POINT). Without it a link is followed, as Wine
        // does, and a filter serves the file's data.
        g_held[*handle] = Held{*point, (options & FILE_OPEN_REPARSE_POINT) != 0, full};
        if (IsLinkItself(g_held[*handle])) g_windowsSeen.linksOpened.push_back(full);
    }
    return status;
}

NTSTATUS NTAPI StandInQueryDirectoryFile(HANDLE folder, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                         PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, FILE_INFORMATION_CLASS kind,
                                         BOOLEAN single, PUNICODE_STRING mask, BOOLEAN restart) {
    const Held* held = HeldFor(folder);
    if (held != nullptr && IsLinkItself(*held)) {
        // The junction's own folder is empty (see StandInCreateFile).
        if (restart) g_windowsSeen.linksListed.push_back(held->name);
        return Answer(io, restart ? kStatusNoSuchFile : kStatusNoMoreFiles);
    }
    const NTSTATUS status =
        g_queryDirectoryFile(folder, event, apc, context, io, buffer, length, kind, single, mask, restart);
    if (status == kStatusSuccess && kind == FileIdBothDirectoryInformation && !g_windows.reparsePoints.empty()) {
        MarkRecords(NameOf(folder), buffer);
    }
    return status;
}

NTSTATUS NTAPI StandInQueryInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                           FILE_INFORMATION_CLASS kind) {
    if (const NtfsHeld* ntfs = NtfsHeldFor(file); ntfs != nullptr) {
        const NtfsHeld copy = *ntfs;
        if (const std::optional<NTSTATUS> answered = QueryNtfs(file, copy, io, information, length, kind)) {
            return *answered;
        }
    }
    const NTSTATUS status = g_queryInformationFile(file, io, information, length, kind);
    const Held* held = HeldFor(file);
    if (status != kStatusSuccess || held == nullptr || (IsLink(held->point) && !held->itself)) return status;
    // FileAttributeTagInformation answers the tag of a reparse point
    // ("FILE_ATTRIBUTE_TAG_INFO"). A placeholder is shown as one, as the
    // cloud files API shows it to a process that sees placeholders
    // ("RtlSetProcessPlaceholderCompatibilityMode", PHCM_EXPOSE_PLACEHOLDERS).
    const bool link = IsLinkItself(*held);
    switch (kind) {
        case FileAttributeTagInformation: {
            auto* tag = static_cast<FileAttributeTagRecord*>(information);
            tag->FileAttributes =
                link ? LinkAttributes(tag->FileAttributes) : tag->FileAttributes | FILE_ATTRIBUTE_REPARSE_POINT;
            tag->ReparseTag = held->point.tag;
            break;
        }
        case FileBasicInformation: {
            auto* basic = static_cast<FILE_BASIC_INFORMATION*>(information);
            basic->FileAttributes =
                link ? LinkAttributes(basic->FileAttributes) : basic->FileAttributes | FILE_ATTRIBUTE_REPARSE_POINT;
            break;
        }
        case FileInternalInformation:
            if (link) static_cast<FILE_INTERNAL_INFORMATION*>(information)->IndexNumber.QuadPart |= kLinkIdMark;
            break;
        case FileStandardInformation:
            if (link) {
                auto* standard = static_cast<FILE_STANDARD_INFORMATION*>(information);
                standard->EndOfFile.QuadPart = 0;
                standard->AllocationSize.QuadPart = 0;
            }
            break;
        default:
            break;
    }
    return status;
}

NTSTATUS NTAPI StandInQueryObject(HANDLE handle, OBJECT_INFORMATION_CLASS kind, PVOID information, ULONG length,
                                  PULONG needed) {
    const Held* held = HeldFor(handle);
    if (held == nullptr || !IsLinkItself(*held) || kind != kObjectNameInformation) {
        return g_queryObject(handle, kind, information, length, needed);
    }
    // The link's own name, in Wine's form of every name ("\??\S:\...").
    const std::wstring name = Widen(kObjectPrefix + held->name);
    const ULONG bytes = static_cast<ULONG>(sizeof(UNICODE_STRING) + (name.size() + 1) * sizeof(wchar_t));
    if (needed != nullptr) *needed = bytes;
    if (length < bytes) return kStatusInfoLengthMismatch;
    auto* counted = static_cast<UNICODE_STRING*>(information);
    auto* text = reinterpret_cast<wchar_t*>(counted + 1);
    std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    counted->Buffer = text;
    counted->Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    counted->MaximumLength = static_cast<USHORT>(counted->Length + sizeof(wchar_t));
    return kStatusSuccess;
}

// The changes of a link's own handle: Windows removes the link, not its
// target, when it is deleted through a handle opened with
// FILE_OPEN_REPARSE_POINT ("Symbolic Link Effects on File Systems
// Functions": DeleteFile and RemoveDirectory delete the link itself).
NTSTATUS ChangeLinkItself(const Held& link, PIO_STATUS_BLOCK io, PVOID information, FILE_INFORMATION_CLASS kind) {
    bool deletes = false;
    if (kind == FileDispositionInformation) {
        ++g_windowsSeen.classicDispositions;
        deletes = static_cast<FILE_DISPOSITION_INFORMATION*>(information)->DoDeleteFile != FALSE;
    } else if (kind == kFileDispositionInformationEx) {
        const ULONG flags = static_cast<FileDispositionExRecord*>(information)->Flags;
        g_windowsSeen.extendedDispositions.push_back(flags);
        if (!g_windows.extendedDisposition) return Answer(io, kStatusInvalidParameter);
        deletes = (flags & kFileDispositionDelete) != 0;
    } else if (kind == FileBasicInformation) {
        // The link's own attributes: the target's stay as they are.
        g_windowsSeen.linkChanges.push_back("attributes of " + link.name);
        return Answer(io, kStatusSuccess);
    } else {
        g_windowsSeen.linkChanges.push_back("class " + std::to_string(kind) + " of " + link.name);
        return Answer(io, kStatusNotImplemented);
    }
    if (deletes) RemoveUnixLink(link.name);
    return Answer(io, kStatusSuccess);
}

// FileDispositionInformationEx (Windows 10 1607 and later,
// "FILE_DISPOSITION_INFORMATION_EX"): FILE_DISPOSITION_DELETE marks the file
// for deletion, FILE_DISPOSITION_POSIX_SEMANTICS takes its name at once; a
// read-only file is not deleted unless
// FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE is given (STATUS_CANNOT_DELETE).
// Wine can take the name only as the last handle closes: the stand-in marks
// the file with the classic disposition, so the file goes all the same.
NTSTATUS ExtendedDisposition(HANDLE file, PIO_STATUS_BLOCK io, ULONG flags) {
    if ((flags & kFileDispositionDelete) != 0 && (flags & kDispositionIgnoreReadOnly) == 0) {
        FILE_BASIC_INFORMATION basic{};
        if (IsNtSuccess(g_queryInformationFile(file, io, &basic, sizeof basic, FileBasicInformation)) &&
            (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return Answer(io, kStatusCannotDelete);
        }
    }
    FILE_DISPOSITION_INFORMATION classic{static_cast<BOOLEAN>((flags & kFileDispositionDelete) != 0 ? TRUE : FALSE)};
    return g_setInformationFile(file, io, &classic, sizeof classic, FileDispositionInformation);
}

NTSTATUS SetInformation(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                        FILE_INFORMATION_CLASS kind) {
    if (const Held* held = HeldFor(file); held != nullptr && IsLinkItself(*held)) {
        return ChangeLinkItself(*held, io, information, kind);
    }
    if (kind == FileDispositionInformation) ++g_windowsSeen.classicDispositions;
    if (kind == kFileDispositionInformationEx && length >= sizeof(FileDispositionExRecord)) {
        const ULONG flags = static_cast<FileDispositionExRecord*>(information)->Flags;
        g_windowsSeen.extendedDispositions.push_back(flags);
        if (g_windows.extendedDisposition) return ExtendedDisposition(file, io, flags);
    }
    return g_setInformationFile(file, io, information, length, kind);
}

NTSTATUS NTAPI StandInSetInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                         FILE_INFORMATION_CLASS kind) {
    const NTSTATUS status = SetInformation(file, io, information, length, kind);
    if (const NtfsHeld* ntfs = NtfsHeldFor(file); ntfs != nullptr && ntfs->stream < 0 && IsNtSuccess(status)) {
        if (kind == FileRenameInformation) RecordNtfs("rename");
        if (kind == FileDispositionInformation || kind == kFileDispositionInformationEx) RecordNtfs("delete");
    }
    return status;
}

// A write through a handle of a reparse point itself goes to the file
// system's own stream of the point, its filter bypassed ("CreateFileW",
// FILE_FLAG_OPEN_REPARSE_POINT: "a file handle is returned, whether or not
// the filter that controls the reparse point is operational"): the data the
// filter keeps (the chunk store's of a deduplicated file, the provider's of
// a placeholder), and a link's target, are not reached.
BOOL WINAPI StandInWriteFile(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (const NtfsHeld* ntfs = NtfsHeldFor(file); ntfs != nullptr) {
        if (ntfs->stream >= 0 && g_windows.ntfsFiles[ntfs->file].streams[ntfs->stream].writesFail) {
            RecordNtfs("write " + StreamNameOf(*ntfs) + " failed");
            if (written != nullptr) *written = 0;
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        RecordWrite(file, *ntfs, bytes, size);
    }
    if (const Held* held = HeldFor(file); held != nullptr && held->itself) {
        g_windowsSeen.writesBesideTheData.push_back(held->name);
        if (written != nullptr) *written = size;
        return TRUE;
    }
    return g_writeFile(file, bytes, size, written, overlapped);
}

BOOL WINAPI StandInCloseHandle(HANDLE handle) {
    g_held.erase(handle);
    if (const NtfsHeld* ntfs = NtfsHeldFor(handle); ntfs != nullptr) {
        RecordNtfs("close " + StreamNameOf(*ntfs));
        g_ntfsHeld.erase(handle);
    }
    return g_closeHandle(handle);
}

FARPROC WINAPI StandInGetProcAddress(HMODULE module, LPCSTR name) {
    const FARPROC real = g_getProcAddress(module, name);
    if (real == nullptr || HIWORD(name) == 0) return real;
    if (std::strcmp(name, "NtCreateFile") == 0)
        return StandInForExport<NtCreateFileProc>(real, g_createFile, &StandInCreateFile);
    if (std::strcmp(name, "NtQueryDirectoryFile") == 0) {
        return StandInForExport<NtQueryDirectoryFileProc>(real, g_queryDirectoryFile, &StandInQueryDirectoryFile);
    }
    if (std::strcmp(name, "NtQueryInformationFile") == 0) {
        return StandInForExport<NtQueryInformationFileProc>(real, g_queryInformationFile, &StandInQueryInformationFile);
    }
    if (std::strcmp(name, "NtSetInformationFile") == 0) {
        return StandInForExport<NtSetInformationFileProc>(real, g_setInformationFile, &StandInSetInformationFile);
    }
    if (std::strcmp(name, "NtQueryObject") == 0)
        return StandInForExport<NtQueryObjectProc>(real, g_queryObject, &StandInQueryObject);
    return real;
}

struct WindowsLibraryCopy {
    LibraryCopy copy{"Halvorix.dll", "HalvorixWindows.dll"};

    // The native calls are bound on the first file operation, through the
    // stand-in of GetProcAddress.
    WindowsLibraryCopy() {
        g_getProcAddress = copy.PatchKernel32("GetProcAddress", &StandInGetProcAddress);
        g_writeFile = copy.PatchKernel32("WriteFile", &StandInWriteFile);
        g_closeHandle = copy.PatchKernel32("CloseHandle", &StandInCloseHandle);
        g_flushFileBuffers = copy.PatchKernel32("FlushFileBuffers", &StandInFlushFileBuffers);
        g_deviceIoControl = copy.PatchKernel32("DeviceIoControl", &StandInDeviceIoControl);
    }
};

}  // namespace

LibraryCopy& WindowsLibrary() {
    static WindowsLibraryCopy library;
    return library.copy;
}

void StandInFor(StandInWindows windows) {
    g_windows = std::move(windows);
    g_windowsSeen = StandInSeen{};
    g_ntfsHeld.clear();
    g_uncompressed.assign(g_windows.ntfsFiles.size(), false);
    g_lastWrite = LastWrite{};
}

void UnixLinks::Make(const std::string& link, const std::string& target) {
    made_.push_back(link);
    RunUnix("/bin/ln", {"-s", "--", target, UnixNameOf(link)}, [&] { return PathExists(link); });
}

UnixLinks::~UnixLinks() {
    // A link that leads somewhere is seen to go; a dangling one (its target
    // lost to a fault) is not listed at all under Wine, and gets a moment.
    bool dangling = false;
    for (const std::string& link : made_) {
        const std::vector<std::string>& removed = g_windowsSeen.linksRemoved;
        if (std::find(removed.begin(), removed.end(), link) != removed.end() && !PathExists(link)) continue;
        try {
            dangling = dangling || !PathExists(link);
            RunUnix("/bin/rm", {"-f", "--", UnixNameOf(link)}, [&] { return !PathExists(link); });
        } catch (const std::exception&) {
        }
    }
    constexpr DWORD kDanglingRemovalMs = 100;
    if (dangling) Sleep(kDanglingRemovalMs);
}

}  // namespace halvorix::test
