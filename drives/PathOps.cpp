#include "drives/PathOps.h"
#include "extension/Failure.h"

namespace halvorix {

std::string WithoutTrailingBackslash(const std::string&) { ThrowFailure("not available yet"); }
std::string WithTrailingBackslash(const std::string&) { ThrowFailure("not available yet"); }
bool IsExistingDirectory(const std::string&) { ThrowFailure("not available yet"); }

}  // namespace halvorix
