#pragma once
// SHRED and DELONREBOOT by family, which files/Shred.cpp chooses between:
// ShredNt.cpp works through the handles of the checked folder and file,
// Shred9x.cpp on paths.
#include <cstdint>
#include <string>

#include "filesystem/FileSystem.h"
#include "filesystem/NtFileApi.h"

namespace halvorix {

void ShredByHandle(const NtFileApi& api, const std::string& path, std::int32_t count);

void ShredByPath(const std::string& path, std::int32_t count, const FileSystem& files);

// The request written to WININIT.INI's [Rename], which the 9x start-up
// carries out: the file's full short name. False, and nothing written, for a
// name holding a control code or a file without a short name.
bool DeleteOnRebootByWinInit(const std::string& path);

}  // namespace halvorix
