#pragma once
#include <cstdint>
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// Checksum of the file's contents; 0 (the checksum of no bytes) when the
// file cannot be opened. On the NT family a name past MAX_PATH is read
// through its wide form.
std::uint32_t FileCrc32(const std::string& name, const FileSystem& files);

}  // namespace halvorix
