#pragma once
#include <cstdint>
#include <string>

namespace halvorix {

// Size of the first directory entry the path names, or -1.
std::int64_t FindFileSize(const std::string& path);

// Overwrites the file in alternating passes and deletes it. Throws Failure
// when the file cannot be opened exclusively (it is then left intact).
void ShredFile(const std::string& path, std::int32_t count);

// Schedules the file's deletion at the next restart.
bool DeleteOnReboot(const std::string& path);

}  // namespace halvorix
