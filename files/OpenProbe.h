#pragma once
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// True when the file exists but cannot be opened with exclusive access. On
// the NT family a name past MAX_PATH is probed through its wide form.
bool IsFileOpen(const std::string& path, const FileSystem& files);

}  // namespace halvorix
