#pragma once
#include <string>

#include "filesystem/NtFileApi.h"

namespace halvorix {

// Deletes a directory and everything below it; true when all of it is gone.
// The empty path deletes nothing and gives false. On the NT family the walk below the
// named path goes by handle through ntCalls and reaches every name; on the 9x
// family it makes the ANSI calls.
bool DelTree(const std::string& path, bool ntFamily, const NtFileApi& ntCalls);

}  // namespace halvorix
