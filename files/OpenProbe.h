#pragma once
#include <string>

namespace halvorix {

// True when the file exists but cannot be opened with exclusive access.
bool IsFileOpen(const std::string& path);

}  // namespace halvorix
