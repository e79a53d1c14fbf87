#include "files/Names.h"
#include "extension/Failure.h"

namespace halvorix {

std::string LongFileName(const std::string&) { ThrowFailure("not available yet"); }
std::string FileTypeName(const std::string&) { ThrowFailure("not available yet"); }
std::string MakeTempFile(const std::string&) { ThrowFailure("not available yet"); }

}  // namespace halvorix
