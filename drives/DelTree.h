#pragma once
#include <string>

namespace halvorix {

// Deletes a directory and everything below it; true when all of it is gone.
// Throws Failure for the empty path.
bool DelTree(const std::string& path);

}  // namespace halvorix
