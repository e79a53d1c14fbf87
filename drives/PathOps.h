#pragma once
#include <string>

namespace halvorix {

// The last character is judged in the ANSI code page: the trailing byte of a
// double-byte character is never taken for a backslash.
std::string WithoutTrailingBackslash(const std::string& path);
std::string WithTrailingBackslash(const std::string& path);

bool IsExistingDirectory(const std::string& path);

}  // namespace halvorix
