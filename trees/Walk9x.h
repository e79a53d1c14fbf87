#pragma once
// DIRSIZE and DELTREE on the 9x family: the ANSI calls on paths as the
// script gave them, every entry looked up by its path when its turn comes.
// The family has no links to swap in, and its wide calls are stubs.
#include <cstdint>
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// The bytes of the files below the named folder, or -1: no such folder, or
// a listing broke off.
std::int64_t TreeBytesByPath(const std::string& path);

// Deletes the named folder and everything below it; true when all of it is
// gone. A root is emptied as far as it allows, never removed.
bool DeleteTreeByPath(const std::string& path, const FileSystem& files);

}  // namespace halvorix
