#pragma once
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// Deletes a directory and everything below it; true when all of it is gone.
// The empty path deletes nothing and gives false. On the NT family the walk below the
// named path goes by handle and reaches every name; on the 9x
// family it makes the ANSI calls.
bool DelTree(const std::string& path, const FileSystem& files);

}  // namespace halvorix
