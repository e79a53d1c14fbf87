#include "memory/ProcessWorkingSet.h"

#include <string>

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

// The name to load psapi.dll by: its full name in the system folder. A bare
// name would go through the library search, which looks in the host
// program's folder (and on older systems the current directory) before the
// system folder, so a psapi.dll planted there would run in the host. Only
// where the system folder holds no psapi.dll (NT 4 without the
// redistributable copied there) is the bare name left; then no system copy
// exists for a planted one to stand in for. Empty when the system folder
// cannot be had: nothing is loaded.
std::string ProcessStatusLibraryName() {
    char folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::string name(folder, length);
    if (name.back() != '\\') name.push_back('\\');
    name += kProcessStatusLibrary;
    if (::GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return kProcessStatusLibrary;
    }
    return name;
}

}  // namespace

// psapi.dll is loaded for this one call and released again.
bool QueryProcessMemoryCounters(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size) {
    const std::string library = ProcessStatusLibraryName();
    if (library.empty()) return false;
    const UniqueModule psapi(::LoadLibraryA(library.c_str()));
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
