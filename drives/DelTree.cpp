#include "drives/DelTree.h"
#include "extension/Failure.h"

namespace halvorix {

bool DelTree(const std::string&) { ThrowFailure("not available yet"); }

}  // namespace halvorix
