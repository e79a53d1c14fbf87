#pragma once
#include <cstdint>
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// The byte count, or -1 when the file exists already. Throws Failure when the
// file cannot be created. On the NT family a name past MAX_PATH is created
// through its wide form.
// The bytes are drawn from randomState, seeded afresh by each call.
std::int64_t MakeDummyFile(const std::string& path, std::int64_t count, const FileSystem& files,
                           std::uint32_t& randomState);

}  // namespace halvorix
