#pragma once
#include <cstdint>
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// 0 on success, else the Windows error code of the step that failed. On the
// NT family a name past MAX_PATH is opened through its wide form.
std::int32_t SetFileTimestamp(const std::string& path, std::uint32_t packedFileDate, const FileSystem& files);

}  // namespace halvorix
