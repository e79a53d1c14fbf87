#include "files/Shred.h"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/AsciiText.h"
#include "filesystem/CheckedEntry.h"
#include "filesystem/FilePosition.h"
#include "filesystem/NtFileApi.h"
#include "filesystem/WidePath.h"
#include "base/WinResource.h"
#include "filesystem/NamedFile.h"

namespace halvorix {
namespace {

constexpr DWORD kShredBlockSize = 4096;
// Bitwise complements of each other; the last pass always writes kOddPassByte.
constexpr unsigned char kEvenPassByte = 0x3E;
constexpr unsigned char kOddPassByte = 0xC1;
static_assert(static_cast<unsigned char>(~kEvenPassByte) == kOddPassByte);

constexpr std::int64_t kPassesForNegativeCount = 2;

// One write of the whole request; false when it fails or takes fewer bytes.
bool WriteWhole(HANDLE file, const unsigned char* bytes, DWORD size) {
    DWORD written = 0;
    return ::WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

// One pass from the start of the file, flushed to the disk; false when a
// write or the flush fails (a full disk that cannot fill a sparse file's
// holes, a medium gone), and the pass ends there.
bool OverwriteOnce(HANDLE file, std::uint64_t size, const std::vector<unsigned char>& block) {
    if (!SeekFromStart(file, 0)) return false;
    const std::uint64_t wholeBlocks = size / kShredBlockSize;
    const auto rest = static_cast<DWORD>(size % kShredBlockSize);
    for (std::uint64_t i = 0; i < wholeBlocks; ++i) {
        if (!WriteWhole(file, block.data(), kShredBlockSize)) return false;
    }
    if (rest > 0 && !WriteWhole(file, block.data(), rest)) return false;
    return ::FlushFileBuffers(file) != FALSE;
}

// Every pass over the whole 64-bit size. Widened before doubling, so the
// largest counts do not overflow. A pass that fails ends the shred with the
// file kept where it is: a file gone would read as a file overwritten.
bool OverwriteAll(HANDLE file, std::uint64_t size, std::int32_t count) {
    const std::int64_t passes = count < 0 ? kPassesForNegativeCount : std::int64_t{2} * count;
    std::vector<unsigned char> block(kShredBlockSize);
    for (std::int64_t pass = passes; pass >= 1; --pass) {
        std::fill(block.begin(), block.end(), pass % 2 == 0 ? kEvenPassByte : kOddPassByte);
        if (!OverwriteOnce(file, size, block)) return false;
    }
    return true;
}

// Where the last name of a path begins: after its last separator or drive colon.
std::size_t LastNameStart(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? 0 : separator + 1;
}

// The characters of the names the file passes through on its way out:
// digits and letters of one case (names compare without case), and no dot
// or blank, which Windows drops at a name's end.
constexpr char kWipeNameCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

// Renames the file within its folder to names of its own name's length made
// of one repeated character, then to ever shorter ones, so that the folder's
// records no longer hold its name; a name that is taken is passed over (a
// length whose every name is taken is skipped), and a rename that fails for
// any other reason ends the renaming. The file as it is named at the end.
NamedFile WipeName(const NamedFile& file, const FileSystem& files) {
    const std::string& path = file.path();
    const std::size_t nameStart = LastNameStart(path);
    const std::string folder = path.substr(0, nameStart);
    NamedFile current = file;
    bool renaming = true;
    for (std::size_t length = path.size() - nameStart; renaming && length >= 1; --length) {
        for (const char c : std::string_view(kWipeNameCharacters)) {
            NamedFile candidate(folder + std::string(length, c), files);
            if (EqualsAsciiNoCase(current.path(), UpperAscii(candidate.path()))) continue;  // the name it has
            if (current.MoveTo(candidate)) {
                current = std::move(candidate);
                break;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
                renaming = false;
                break;
            }
        }
    }
    return current;
}

// The last name of a path the renaming made, whose characters are ASCII.
std::wstring WideLastName(const NamedFile& file) {
    const std::string& path = file.path();
    return std::wstring(path.begin() + static_cast<std::ptrdiff_t>(LastNameStart(path)), path.end());
}

// The shredded file, deleted through a handle of its own: looked up again
// in the folder that held it, by the name the renaming left it, and
// deleted only if it is still the same file and no link. A name that leads
// elsewhere by now (a link swapped in) is left alone.
void DeleteCheckedFile(const NtFileApi& api, const NamedEntry& named, const std::wstring& name) {
    const std::optional<ListedEntry> entry = LookUpEntry(api, named.folder.handle.get(), name);
    if (!entry || entry->id != named.entry.id || IsListedFolder(*entry)) return;
    UniqueHandle file;
    OpenListedEntry(api, named.folder.handle.get(), *entry, DELETE | FILE_READ_ATTRIBUTES,
                    kShareAll, file);
    ULONG attributes = 0;
    if (file && CheckOpenedEntry(api, file.get(), *entry, named.folder.finalPath, &attributes) == EntryCheck::kTheEntry) {
        DeleteThroughHandle(api, file.get());
    }
}

// The NT family: the file the name names, opened relative to its folder
// without following a link and checked on its handle before a byte is
// written. A name that is a link (Windows shows it on the handle; under
// Wine, where every open follows it, its final path leads elsewhere) is
// neither overwritten nor deleted, and neither is its target.
void ShredCheckedFile(const NtFileApi& api, const FileSystem& files, const std::string& path, std::int32_t count) {
    const std::optional<std::wstring> wide = ExtendedWidePath(path);
    if (!wide) return;
    // Missing, a pattern, a folder: nothing to overwrite or delete.
    const std::optional<NamedEntry> named = FindNamedEntry(api, *wide);
    if (!named || IsListedFolder(named->entry)) return;
    const std::uint64_t size = named->entry.size;
    {
        // No byte to write: the empty file is not opened for writing, and
        // meets no share mode.
        const ACCESS_MASK access = size == 0 ? FILE_READ_ATTRIBUTES : GENERIC_READ | GENERIC_WRITE;
        const ULONG share = size == 0 ? kShareAll : 0;
        UniqueHandle file;
        OpenListedEntry(api, named->folder.handle.get(), named->entry, access, share, file);
        // Read-only, in use or denied: nothing has been written and nothing is deleted.
        if (!file) return;
        ULONG attributes = 0;
        if (CheckOpenedEntry(api, file.get(), named->entry, named->folder.finalPath, &attributes) !=
            EntryCheck::kTheEntry) {
            return;
        }
        if (size > 0 && !OverwriteAll(file.get(), size, count)) return;
    }  // closed before its name changes
    const NamedFile renamed = WipeName(NamedFile(path, files), files);
    DeleteCheckedFile(api, *named, renamed.path() == path ? named->entry.name : WideLastName(renamed));
}

constexpr char kWinInitFile[] = "WININIT.INI";
constexpr char kRenameSection[] = "Rename";

// The lines of [Rename] as "key=value" texts, each ended by a NUL, without
// the final NUL of the list.
std::string RenameSection() {
    std::vector<char> buffer(4096);
    for (;;) {
        const DWORD length = ::GetPrivateProfileSectionA(kRenameSection, buffer.data(),
                                                         static_cast<DWORD>(buffer.size()), kWinInitFile);
        // A section that does not fit comes back cut, its length the size less 2.
        if (length + 2 < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

// Size of the first directory entry the path names, or -1.
std::int64_t FindFileSize(const NamedFile& file) {
    // No "insert a disk" box for removable or CD drives without a medium.
    ErrorModeScope errorMode(SEM_FAILCRITICALERRORS);
    std::uint64_t size = 0;
    const UniqueFind find(file.FindFirst(size));
    if (!find) return -1;
    return static_cast<std::int64_t>(size);
}

}  // namespace

void ShredFile(const std::string& path, std::int32_t count, const FileSystem& files) {
    if (files.nt()) {
        if (const NtFileApi* calls = files.HandleCalls()) ShredCheckedFile(*calls, files, path, count);
        return;
    }
    // The 9x family has no links: the name as it stands.
    const NamedFile named(path, files);
    // The whole 64-bit size is overwritten. Taking only its low 32 bits as a
    // signed number would delete a 3 GiB file without writing a byte (the
    // size reads negative) and overwrite only the first gigabyte of a 5 GiB one.
    const std::int64_t size = FindFileSize(named);
    if (size <= 0) {
        // Empty: no bytes to overwrite, but the name still goes. Missing, a
        // directory, or a pattern (whose first match is no file of that
        // name): the delete fails and nothing changes.
        if (size == 0 && path.find_first_of("*?") == std::string::npos && IsExistingFile(named)) {
            WipeName(named, files).Delete();
        } else {
            named.Delete();
        }
        return;
    }
    {
        const UniqueHandle file(named.Create(GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING));
        // Read-only, in use or denied: nothing has been written and nothing is deleted.
        if (!file) return;
        if (!OverwriteAll(file.get(), static_cast<std::uint64_t>(size), count)) return;
    }  // closed before its name changes
    WipeName(named, files).Delete();
}

bool DeleteOnReboot(const std::string& path, const FileSystem& files) {
    if (files.nt()) return NamedFile(path, files).DeleteAtRestart();
    // The 9x start-up deletes every "NUL=path" line of [Rename], but a
    // profile string write would replace an earlier request's line with the
    // new one (and still report success). So the section is read, the line
    // appended, and the whole section written back. A bare file name: the
    // profile service puts it in the Windows folder.
    std::string section = RenameSection();
    section += "NUL=";
    section += path;
    section.push_back('\0');
    section.push_back('\0');
    return ::WritePrivateProfileSectionA(kRenameSection, section.data(), kWinInitFile) != 0;
}

}  // namespace halvorix
