#include "drives/DirSize.h"
#include "extension/Failure.h"

namespace halvorix {

std::int64_t DirectoryTreeBytes(const std::string&) { ThrowFailure("not available yet"); }

}  // namespace halvorix
