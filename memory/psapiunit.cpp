#include "memory/psapiunit.h"
#include "extension/Failure.h"

namespace halvorix {

bool QueryProcessMemoryCounters(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD) { ThrowFailure("not available yet"); }
std::uint32_t ProcessWorkingSet(std::uint32_t) { ThrowFailure("not available yet"); }

}  // namespace halvorix
