#pragma once
// The walk of DIRSIZE and DELTREE on the NT family (the 9x family's is
// trees/Walk9x.h): every folder opened once and listed through its
// handle, every entry opened relative to its folder's handle without
// following a link and checked on its handle (filesystem/CheckedEntry.h)
// before it is counted or deleted. Links are never followed, the named
// folder included: where the system opens a link as itself (Windows)
// DELTREE removes it as a link; where every open goes through it (Wine) it
// stays. The walk keeps its own stack, one listing at a time, in the order
// the system lists.
#include <cstdint>
#include <optional>
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// The bytes of the files below the named folder, or -1: not a folder, or
// a listing broke off, or the native calls are missing. A named link holds nothing of the tree's: 0.
std::int64_t TreeBytesByHandle(const std::string& path, const FileSystem& files);

// Deletes the named folder and everything below it; true when all of it is
// gone. A root is emptied as far as it allows, never removed, and answers
// false.
bool DeleteTreeByHandle(const std::string& path, const FileSystem& files);

}  // namespace halvorix
