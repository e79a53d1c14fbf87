#include "memory/psapiunit.h"

#include "base/OptionalExport.h"
#include "base/WinResource.h"

namespace halvorix {
namespace {

static_assert(sizeof(PROCESS_MEMORY_COUNTERS) == 40);

// mingw's psapi.h may define GetProcessMemoryInfo as K32GetProcessMemoryInfo;
// decltype only borrows the signature, and the export is asked for by its
// plain name, which every psapi.dll has.
using GetProcessMemoryInfoProc = decltype(&::GetProcessMemoryInfo);
constexpr char kProcessStatusLibrary[] = "psapi.dll";
constexpr char kGetProcessMemoryInfoName[] = "GetProcessMemoryInfo";

}  // namespace

// psapi.dll is loaded for this one call and released again.
bool QueryProcessMemoryCounters(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size) {
    const UniqueModule psapi(::LoadLibraryA(kProcessStatusLibrary));
    if (!psapi) return false;
    const auto getProcessMemoryInfo = BindExport<GetProcessMemoryInfoProc>(psapi.get(), kGetProcessMemoryInfoName);
    if (getProcessMemoryInfo == nullptr) return false;
    return getProcessMemoryInfo(process, counters, size) != FALSE;
}

std::uint32_t ProcessWorkingSet(std::uint32_t processId) {
    // Wine, like Windows, refuses id 0 (error 87) and ids of processes whose
    // last handle is closed.
    const UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process) return 0;
    PROCESS_MEMORY_COUNTERS counters;
    if (!QueryProcessMemoryCounters(process.get(), &counters, sizeof counters)) return 0;
    return static_cast<std::uint32_t>(counters.WorkingSetSize);
}

}  // namespace halvorix
