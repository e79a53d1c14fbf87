#pragma once
// The facts of the running system that the operations depend on, read once
// where the library starts and handed down by the dispatcher.
#include <windows.h>

#include <cstdint>
#include <string_view>

#include "drives/DriveInfo.h"
#include "filesystem/FileSystem.h"
#include "files/Names.h"
#include "portable/NumberText.h"

namespace halvorix {

inline constexpr int kTypeNameSuffixCapacity = 32;

struct Platform {
    // How files are reached: the family (the NT platform, as GetVersionExA
    // reports it at load) and its native calls.
    FileSystem files{FileFamily::kWindows9x};
    std::int32_t osMajorVersion = 0;                    // dwMajorVersion, recorded by Init; 0 until then
    NumberSettings numbers;                             // the separators of the loading thread's locale
    DiskFreeSpaceExProc diskFreeSpaceEx = nullptr;      // null: GetDiskFreeSpaceA serves
    LongPathNameProc longPathName = nullptr;            // null: the shell route serves
    char typeNameSuffix[kTypeNameSuffixCapacity] = {};  // from the library's string table

    std::string_view TypeNameSuffix() const { return typeNameSuffix; }
};

// Everything but the version: library is this library's own module, whose
// string table holds the type-name suffix. Makes only calls that are safe
// while the loader runs the library's start-up.
Platform ReadPlatform(HMODULE library);

// dwMajorVersion as GetVersionExA reports it; the call's result is not examined.
std::int32_t QueryOsMajorVersion();

}  // namespace halvorix
