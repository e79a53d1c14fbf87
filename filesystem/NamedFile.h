#pragma once
// A file the script named, for the file keywords: reached by the ANSI calls
// with the name as it stands while it fits them, and on the NT family past
// MAX_PATH through its extended-length wide form (see filesystem/WidePath.h).
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/WinResource.h"
#include "filesystem/FileAttributes.h"
#include "filesystem/FileSystem.h"

namespace halvorix {

class NamedFile {
public:
    NamedFile(const std::string& path, const FileSystem& files);

    const std::string& path() const noexcept { return path_; }
    // True when the ANSI calls serve: the name fits them, or the system
    // has no others.
    bool ansi() const noexcept { return !wide_; }

    // CreateFile with no security attributes, FILE_ATTRIBUTE_NORMAL and no
    // template; empty where it fails (GetLastError says why).
    UniqueHandle Create(DWORD access, DWORD share, DWORD disposition) const;
    DWORD Attributes() const;
    bool Delete() const;
    // MoveFileEx with no new name and MOVEFILE_DELAY_UNTIL_REBOOT.
    bool DeleteAtRestart() const;
    // MoveFileA to the target's name: the 9x family's rename by path, where
    // every name takes the ANSI calls. The NT family renames only through a
    // checked handle (filesystem/CheckedEntry.h), which never copies.
    bool MoveTo(const NamedFile& target) const;

private:
    std::string path_;
    std::optional<std::wstring> wide_;
};

inline bool IsExistingFile(const NamedFile& file) { return AreFileAttributes(file.Attributes()); }

}  // namespace halvorix
