#pragma once
// The one door from a path the script named (ANSI text) to the wide form
// that reaches every name on the disk. Nothing else builds "\\?\" paths.
#include <optional>
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// The path made full as GetFullPathName makes it (the ANSI or the wide
// function, as the text is); nothing when it cannot be.
std::optional<std::string> FullPath(const std::string& path);
std::optional<std::wstring> FullPath(const std::wstring& path);

// The path converted with the ANSI code page, made full as Windows makes a
// path full (GetFullPathNameW: the current directory, "." and "..", "/",
// trailing dots and spaces of the last name, device names), and given the
// "\\?\" prefix ("\\?\UNC\" for a share), below which no length limit
// applies and every name is taken as it stands. A path that already has
// the prefix, or its "\??\" spelling, is taken literally. Nothing when the
// text cannot be converted or made full (longer than 32,767 characters).
std::optional<std::wstring> ExtendedWidePath(const std::string& path);

// The wide form, only where the ANSI calls cannot reach the file: on the NT
// family, when the name as given or made full is MAX_PATH characters or
// longer. Otherwise nothing, and the ANSI calls take the name as it stands.
// On the 9x family the wide calls are stubs failing with
// ERROR_CALL_NOT_IMPLEMENTED.
std::optional<std::wstring> WidePathPastAnsiLimit(const std::string& path, const FileSystem& files);

}  // namespace halvorix
