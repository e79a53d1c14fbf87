#include "memory/MemoryStatus.h"
#include "extension/Failure.h"

namespace halvorix {

std::uint64_t TotalPhysicalBytes(MemoryQuery) { ThrowFailure("not available yet"); }
std::uint64_t FreePhysicalBytes(MemoryQuery) { ThrowFailure("not available yet"); }
std::uint64_t TotalVirtualBytes(MemoryQuery) { ThrowFailure("not available yet"); }
std::uint64_t FreeVirtualBytes(MemoryQuery) { ThrowFailure("not available yet"); }
std::uint64_t TotalPageFileBytes(MemoryQuery) { ThrowFailure("not available yet"); }
std::uint64_t FreePageFileBytes(MemoryQuery) { ThrowFailure("not available yet"); }
std::uint64_t UsedPageFileBytes(MemoryQuery) { ThrowFailure("not available yet"); }
std::uint8_t PageFileLoad(MemoryQuery) { ThrowFailure("not available yet"); }
std::uint8_t MemoryLoad(MemoryQuery) { ThrowFailure("not available yet"); }

}  // namespace halvorix
