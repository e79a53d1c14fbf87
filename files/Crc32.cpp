#include "files/Crc32.h"
#include "extension/Failure.h"

namespace halvorix {

std::uint32_t Crc32Update(std::uint32_t, const unsigned char*, std::size_t) { ThrowFailure("not available yet"); }

}  // namespace halvorix
