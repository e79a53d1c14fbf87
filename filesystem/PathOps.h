#pragma once
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// The last character is judged in the ANSI code page: the trailing byte of a
// double-byte character is never taken for a backslash.
std::string WithoutTrailingBackslash(const std::string& path);
std::string WithTrailingBackslash(const std::string& path);

// Where the last name of a path begins: after its last separator (a
// backslash or a slash) or drive colon, read in the ANSI code page.
std::size_t LastNameStart(const std::string& path);

// True when a directory text names the root of a drive or share, or cannot
// be told apart from one: "C:", "C:\", "\", ".", "C:\Data\.." with a root as
// the current directory, "\\server\share", "\\?\C:\", "\??\C:\",
// "\\?\UNC\server\share", and any text whose full path cannot be had. On
// the NT family the full path is the wide one of any length, on the 9x
// family the ANSI one.
bool NamesDriveOrShareRoot(const std::string& directory, const FileSystem& files);

}  // namespace halvorix
