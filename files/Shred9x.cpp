// SHRED and DELONREBOOT on the 9x family: the file as the script named it,
// by path. The family has no links, so a name cannot be swapped for one
// that leads elsewhere; a link planted from Unix under Wine's win98 persona
// is followed.
#include <windows.h>

#include <optional>
#include <string_view>
#include <vector>

#include "files/ShredPasses.h"
#include "files/ShredByFamily.h"
#include "filesystem/NamedFile.h"
#include "filesystem/WidePath.h"
#include "filesystem/PathOps.h"
#include "base/WinResource.h"

namespace halvorix {
namespace {

// The file renamed by path (see WipeNames); the file as it is named at the end.
NamedFile WipeName(const NamedFile& file, const FileSystem& files) {
    const std::string& path = file.path();
    const std::size_t nameStart = LastNameStart(path);
    const std::string folder = path.substr(0, nameStart);
    NamedFile current = file;
    WipeNames(path.substr(nameStart), [&](const std::string& name) {
        NamedFile candidate(folder + name, files);
        if (current.MoveTo(candidate)) {
            current = std::move(candidate);
            return WipeRename::kRenamed;
        }
        const DWORD error = ::GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? WipeRename::kNameTaken
                                                                           : WipeRename::kStopped;
    });
    return current;
}

// The size of the open file, or nothing where it cannot be read.
std::optional<std::uint64_t> SizeOf(HANDLE file) {
    DWORD high = 0;
    ::SetLastError(NO_ERROR);
    const DWORD low = ::GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return std::nullopt;
    return (std::uint64_t{high} << 32) | low;
}

constexpr char kWinInitFile[] = "WININIT.INI";
constexpr char kRenameSection[] = "Rename";

constexpr unsigned char kFirstPrintableCode = ' ';

// A CR or LF in a value would write lines of its own into [Rename]; no
// name holds a code below the blank.
bool HoldsControlCode(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < kFirstPrintableCode) return true;
    }
    return false;
}

// The name the 9x start-up can carry out: it runs before the protected-mode
// file system, in the Windows folder, and takes only full short (8.3) names,
// skipping a line with a long one. Nothing when the file has no such name
// (it does not exist).
std::optional<std::string> StartUpName(const std::string& path) {
    const std::optional<std::string> full = FullPath(path);
    if (!full) return std::nullopt;
    std::string shortName(MAX_PATH, '\0');
    // A second try with the size the first asked for; a name that grew in
    // between is not chased further.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetShortPathNameA(full->c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
        if (length == 0) return std::nullopt;
        if (length < shortName.size()) {
            shortName.resize(length);
            return shortName;
        }
        shortName.assign(length, '\0');
    }
    return std::nullopt;
}

// The lines of [Rename] as "key=value" texts, each ended by a NUL, without
// the final NUL of the list.
std::string RenameSection() {
    std::vector<char> buffer(4096);
    for (;;) {
        const DWORD length =
            ::GetPrivateProfileSectionA(kRenameSection, buffer.data(), static_cast<DWORD>(buffer.size()), kWinInitFile);
        // A section that does not fit comes back cut, its length the size less 2.
        if (length + 2 < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

void ShredByPath(const std::string& path, std::int32_t count, const FileSystem& files) {
    const NamedFile named(path, files);
    // Alone, with read and write access: missing, a directory, a pattern,
    // read-only, in use or denied, nothing is written and nothing deleted.
    // The whole 64-bit size, as the open file has it: bytes appended since
    // any listing are overwritten too. Taking only its low 32 bits as a
    // signed number would delete a 3 GiB file without writing a byte (the
    // size reads negative) and overwrite only the first gigabyte of a 5 GiB
    // one.
    UniqueHandle file;
    std::optional<std::uint64_t> size;
    {
        // No "insert a disk" box for removable or CD drives without a medium.
        const ErrorModeScope errorMode(SEM_FAILCRITICALERRORS);
        file = named.Create(GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        if (file) size = SizeOf(file.get());
    }
    if (!size || !OverwriteAll({PassStream{file.get(), *size, 0}}, count)) return;
    file.reset();  // closed before its name changes
    WipeName(named, files).Delete();
}

bool DeleteOnRebootByWinInit(const std::string& path) {
    if (HoldsControlCode(path)) return false;
    const std::optional<std::string> name = StartUpName(path);
    if (!name || HoldsControlCode(*name)) return false;
    // The 9x start-up deletes every "NUL=path" line of [Rename], but a
    // profile string write would replace an earlier request's line with the
    // new one (and still report success). So the section is read, the line
    // appended, and the whole section written back. A bare file name: the
    // profile service puts it in the Windows folder.
    std::string section = RenameSection();
    section += "NUL=";
    section += *name;
    section.push_back('\0');
    section.push_back('\0');
    return ::WritePrivateProfileSectionA(kRenameSection, section.data(), kWinInitFile) != 0;
}

}  // namespace halvorix
