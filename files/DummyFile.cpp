#include "files/DummyFile.h"
#include "extension/Failure.h"

namespace halvorix {

std::int64_t MakeDummyFile(const std::string&, std::int64_t) { ThrowFailure("not available yet"); }

}  // namespace halvorix
