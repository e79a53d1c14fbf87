#pragma once
#include <string>

namespace halvorix {

// Attributes readable and not a directory.
bool IsExistingFile(const std::string& path);

// True when the file exists but cannot be opened with exclusive access.
bool IsFileOpen(const std::string& path);

}  // namespace halvorix
