#pragma once
// Figures of the test's own process that a leak moves: its handle count, its
// committed private memory and its error mode.
#include <windows.h>

#include <cstdint>

namespace halvorix::test {

// Handles the process holds, counted value by value (GetHandleInformation).
std::int64_t CountOwnHandles();

// What GetProcessHandleCount says; Wine 8 always answers 0, also with 100
// handles more open.
std::int64_t ReportedHandleCount();

// Committed private memory, summed over the VirtualQuery regions that are
// MEM_COMMIT and MEM_PRIVATE.
std::int64_t CommittedPrivateBytes();

// Bytes in the busy blocks of every heap of the process (HeapWalk). Unlike
// committed memory this moves with each block, also while a heap still has
// free space committed that a leak would fill first.
std::int64_t BusyHeapBytes();

// PrivateUsage of PROCESS_MEMORY_COUNTERS_EX (K32GetProcessMemoryInfo, so
// that psapi.dll stays unloaded). Wine 8 reports 0 whatever the process
// holds, also with 10 MiB leaked on purpose; CommittedPrivateBytes and
// BusyHeapBytes are the figures that move there.
std::int64_t ReportedPrivateUsage();

UINT CurrentErrorMode();

// The figures at one moment. Take one set before the figures that count, so
// that first-use allocations are behind.
struct ProcessFigures {
    std::int64_t handles = 0;
    std::int64_t reportedHandles = 0;
    std::int64_t committedPrivate = 0;
    std::int64_t busyHeap = 0;
    std::int64_t reportedPrivate = 0;
};
ProcessFigures TakeFigures();

}  // namespace halvorix::test
