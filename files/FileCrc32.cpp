#include "files/FileCrc32.h"
#include "extension/Failure.h"

namespace halvorix {

std::uint32_t FileCrc32(const std::string&) { ThrowFailure("not available yet"); }

}  // namespace halvorix
