#pragma once
#include <cstdint>
#include <string>

namespace halvorix {

// Size of the first directory entry the path names, or -1.
std::int64_t FindFileSize(const std::string& path);

// Overwrites the file in alternating passes and deletes it. A file that
// cannot be opened exclusively is left intact.
void ShredFile(const std::string& path, std::int32_t count);

// Schedules the file's deletion at the next restart: through the system's
// pending renames on the NT family, through WININIT.INI on Windows 9x.
bool DeleteOnReboot(const std::string& path, bool ntFamily);

}  // namespace halvorix
