#pragma once
// DIRSIZE and DELTREE. On the NT family the walk below the named path goes
// by handle and reaches every name (trees/WalkNt.h); on the 9x family it
// makes the ANSI calls (trees/Walk9x.h).
#include <cstdint>
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// Bytes held by the files of a directory tree, or -1 when the directory does
// not exist or the walk breaks off.
std::int64_t DirectoryTreeBytes(const std::string& path, const FileSystem& files);

// Deletes a directory and everything below it; true when all of it is gone.
// The empty path deletes nothing and gives false.
bool DelTree(const std::string& path, const FileSystem& files);

}  // namespace halvorix
