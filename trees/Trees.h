#pragma once
#include <cstdint>
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// Bytes held by the files of a directory tree, or -1 when the directory does
// not exist or the walk breaks off. On the NT family the walk below the
// named path goes by handle and reaches every name; on the
// 9x family it makes the ANSI calls.
std::int64_t DirectoryTreeBytes(const std::string& path, const FileSystem& files);

}  // namespace halvorix
