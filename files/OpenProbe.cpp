#include "files/OpenProbe.h"
#include "extension/Failure.h"

namespace halvorix {

bool IsExistingFile(const std::string&) { ThrowFailure("not available yet"); }
bool IsFileOpen(const std::string&) { ThrowFailure("not available yet"); }

}  // namespace halvorix
