// A psapi.dll as someone else might plant it beside a program or in a
// folder scripts start from: its GetProcessMemoryInfo answers a canary
// working set, so a PROCESSMEM that loaded it shows at once.
#include <windows.h>

#include <cstring>

namespace {

constexpr DWORD kCanaryWorkingSet = 123456789;

// The layout of PROCESS_MEMORY_COUNTERS, without psapi.h (which may rename
// the function this library exports).
struct Counters {
    DWORD cb;
    DWORD pageFaultCount;
    SIZE_T peakWorkingSetSize;
    SIZE_T workingSetSize;
    SIZE_T rest[6];
};
static_assert(sizeof(Counters) == 40);

}  // namespace

extern "C" BOOL WINAPI CanaryGetProcessMemoryInfo(HANDLE, void* counters, DWORD size) {
    if (size < sizeof(Counters)) return FALSE;
    Counters planted{};
    planted.cb = sizeof planted;
    planted.peakWorkingSetSize = kCanaryWorkingSet;
    planted.workingSetSize = kCanaryWorkingSet;
    std::memcpy(counters, &planted, sizeof planted);
    return TRUE;
}
