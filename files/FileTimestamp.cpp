#include "files/FileTimestamp.h"
#include "extension/Failure.h"

namespace halvorix {

std::int32_t SetFileTimestamp(const std::string&, std::uint32_t) { ThrowFailure("not available yet"); }

}  // namespace halvorix
