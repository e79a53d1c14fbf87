#include "tests/wine/leaks/ProcessMeters.h"

#include <psapi.h>

#include <algorithm>

#include "base/WinResource.h"

namespace halvorix::test {
namespace {

// Handle values are multiples of 4, handed out lowest first on Windows and
// under Wine; a process of the test's size stays far below this.
constexpr ULONG_PTR kHandleValueStep = 4;
constexpr ULONG_PTR kHighestHandleValue = 0x1000;

// Holds a heap still while it is walked.
class HeapLockScope {
public:
    explicit HeapLockScope(HANDLE heap) : heap_(::HeapLock(heap) ? heap : nullptr) {}
    HeapLockScope(const HeapLockScope&) = delete;
    HeapLockScope& operator=(const HeapLockScope&) = delete;
    ~HeapLockScope() {
        if (heap_ != nullptr) ::HeapUnlock(heap_);
    }
    explicit operator bool() const { return heap_ != nullptr; }

private:
    HANDLE heap_;
};

}  // namespace

std::int64_t CountOwnHandles() {
    // Asked handle by handle: GetHandleInformation succeeds exactly for the
    // values the process holds. (The system-wide handle list of
    // NtQuerySystemInformation, which walks every process, also counts right
    // under Wine, but runs that used it coincided with other processes of the
    // prefix stalling at start or exit.)
    std::int64_t count = 0;
    for (ULONG_PTR value = kHandleValueStep; value < kHighestHandleValue; value += kHandleValueStep) {
        DWORD flags = 0;
        count += ::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
    }
    return count;
}

std::int64_t ReportedHandleCount() {
    DWORD count = 0;
    if (!::GetProcessHandleCount(::GetCurrentProcess(), &count)) return -1;
    return count;
}

std::int64_t CommittedPrivateBytes() {
    std::int64_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    auto* address = static_cast<const unsigned char*>(nullptr);
    while (::VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += static_cast<std::int64_t>(region.RegionSize);
        }
        const auto* next = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return total;
}

std::int64_t BusyHeapBytes() {
    // Room for every heap: a heap made between the two calls is not missed.
    constexpr DWORD kMostHeaps = 256;
    HANDLE heaps[kMostHeaps];
    const DWORD count = std::min(::GetProcessHeaps(kMostHeaps, heaps), kMostHeaps);
    std::int64_t total = 0;
    for (DWORD i = 0; i < count; ++i) {
        const HeapLockScope lock(heaps[i]);
        if (!lock) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += entry.cbData;
        }
    }
    return total;
}

std::int64_t ReportedPrivateUsage() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                   sizeof counters)) {
        return -1;
    }
    return static_cast<std::int64_t>(counters.PrivateUsage);
}

UINT CurrentErrorMode() { return ::GetErrorMode(); }

ProcessFigures TakeFigures() {
    ProcessFigures figures;
    figures.committedPrivate = CommittedPrivateBytes();
    figures.busyHeap = BusyHeapBytes();
    figures.reportedPrivate = ReportedPrivateUsage();
    figures.handles = CountOwnHandles();
    figures.reportedHandles = ReportedHandleCount();
    return figures;
}

}  // namespace halvorix::test
