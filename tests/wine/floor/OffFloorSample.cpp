// A library that imports two functions Windows 98 and NT 4.0 lack, one of
// kernel32 and one of a library that is not on the floor at all, for the
// import check to find by name.
#define PSAPI_VERSION 1  // GetProcessMemoryInfo from psapi.dll, not kernel32's K32 form
#include <windows.h>
#include <psapi.h>

extern "C" __declspec(dllexport) unsigned long long OffFloorSample() {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return GetTickCount64() + counters.PageFaultCount;
}
