#include "files/ByteGenerator.h"
#include "extension/Failure.h"

namespace halvorix {

std::uint32_t NextRandom(std::uint32_t&, std::uint32_t) { ThrowFailure("not available yet"); }

}  // namespace halvorix
