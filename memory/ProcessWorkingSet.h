#pragma once
// The working set of a process, through psapi.dll bound at run time.
#include <windows.h>
#include <psapi.h>

#include <cstdint>

namespace halvorix {

bool QueryProcessMemoryCounters(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size);

// 0 when the process cannot be opened or its counters cannot be had.
std::uint32_t ProcessWorkingSet(std::uint32_t processId);

}  // namespace halvorix
