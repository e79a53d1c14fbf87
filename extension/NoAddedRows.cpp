// Halvorix.dll answers the script functions only.
#include "extension/Dispatch.h"

namespace halvorix {

std::span<const FunctionRow> AddedRows() { return {}; }

}  // namespace halvorix
