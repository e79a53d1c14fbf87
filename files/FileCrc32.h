#pragma once
#include <cstdint>
#include <string>

namespace halvorix {

// Checksum of the file's contents; 0 (the checksum of no bytes) when the
// file cannot be opened.
std::uint32_t FileCrc32(const std::string& name);

}  // namespace halvorix
