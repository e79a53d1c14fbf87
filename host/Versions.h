#pragma once
#include <string>

namespace halvorix::host {

// Prints the host's version and the library file's, read from its version
// resource; the exit status (kExitNoLibrary when the file has none).
int PrintVersions(const std::string& dllPath);

}  // namespace halvorix::host
