#pragma once
#include <cstdint>
#include <string>

#include "filesystem/FileSystem.h"

namespace halvorix {

// Overwrites the file in alternating passes, renames it to names that say
// nothing of the old one and deletes it. A file that cannot be opened
// exclusively is left intact; one whose write or flush of a pass fails (a
// full disk under holes that need room) is kept under its name, no further
// pass run. On the NT family the file is opened relative to its folder and
// checked on the handle (a link is neither overwritten nor deleted), its
// named streams overwritten with it, then renamed and deleted through that
// handle (files/ShredNt.cpp).
void ShredFile(const std::string& path, std::int32_t count, const FileSystem& files);

// Schedules the file's deletion at the next restart: through the system's
// pending renames on the NT family (a name past MAX_PATH in its wide form),
// through WININIT.INI on Windows 9x.
bool DeleteOnReboot(const std::string& path, const FileSystem& files);

}  // namespace halvorix
