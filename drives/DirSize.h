#pragma once
#include <cstdint>
#include <string>

namespace halvorix {

// Bytes held by the files of a directory tree, or -1 when the directory does
// not exist or the walk breaks off.
std::int64_t DirectoryTreeBytes(const std::string& path);

}  // namespace halvorix
