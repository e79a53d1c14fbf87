// Halvorix.dll answers the script functions only.
#include "extension/Dispatch.h"

namespace halvorix {

std::span<const FunctionRow> ProbeRows() { return {}; }

}  // namespace halvorix
