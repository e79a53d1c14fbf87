#include "files/Shred.h"
#include "extension/Failure.h"

namespace halvorix {

std::int64_t FindFileSize(const std::string&) { ThrowFailure("not available yet"); }
void ShredFile(const std::string&, std::int32_t) { ThrowFailure("not available yet"); }
bool DeleteOnReboot(const std::string&) { ThrowFailure("not available yet"); }

}  // namespace halvorix
