#include "tests/wine/leaks/ProcessMeters.h"

#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <vector>

#include "extension/WinResource.h"

namespace halvorix::test {
namespace {

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH = static_cast<NTSTATUS>(0xC0000004);
// Missing from mingw's SYSTEM_INFORMATION_CLASS.
constexpr auto SystemExtendedHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(64);
constexpr std::size_t kFirstListBytes = 65536;
constexpr int kMostListAttempts = 16;

// The two layouts of the system handle list (32-bit process).
struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT handleValue;
    void* object;
    ULONG access;
};
struct SystemHandleList {
    ULONG count;
    SystemHandleEntry entries[1];
};
struct ExtendedHandleEntry {
    void* object;
    ULONG_PTR ownerPid;
    ULONG_PTR handleValue;
    ULONG access;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG attributes;
    ULONG reserved;
};
struct ExtendedHandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    ExtendedHandleEntry entries[1];
};
static_assert(sizeof(SystemHandleEntry) == 16);
static_assert(sizeof(ExtendedHandleEntry) == 28);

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

using NtQuerySystemInformationProc = decltype(&::NtQuerySystemInformation);

NtQuerySystemInformationProc QueryProc() {
    static const auto proc =
        BindProc<NtQuerySystemInformationProc>(::GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    return proc;
}

// The whole list of one class, grown until it fits; false when refused.
// The buffer is kept between calls so that measuring allocates nothing new
// once it is large enough.
bool QueryList(SYSTEM_INFORMATION_CLASS infoClass, std::vector<unsigned char>& buffer) {
    const auto query = QueryProc();
    if (query == nullptr) return false;
    if (buffer.size() < kFirstListBytes) buffer.resize(kFirstListBytes);
    for (int attempt = 0; attempt < kMostListAttempts; ++attempt) {
        ULONG needed = 0;
        const NTSTATUS status = query(infoClass, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == STATUS_SUCCESS) return true;
        if (status != STATUS_INFO_LENGTH_MISMATCH) return false;
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
    }
    return false;
}

}  // namespace

std::optional<std::int64_t> CountOwnHandles() {
    static std::vector<unsigned char> buffer;
    const ULONG_PTR self = ::GetCurrentProcessId();
    // The extended list carries full process ids; the older one cuts them to
    // 16 bits on Windows, so it serves only where the extended one is missing.
    if (QueryList(SystemExtendedHandleInformation, buffer)) {
        const auto* list = reinterpret_cast<const ExtendedHandleList*>(buffer.data());
        std::int64_t count = 0;
        for (ULONG_PTR i = 0; i < list->count; ++i) count += list->entries[i].ownerPid == self;
        return count;
    }
    if (QueryList(SystemHandleInformation, buffer)) {
        const auto* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
        std::int64_t count = 0;
        for (ULONG i = 0; i < list->count; ++i) count += list->entries[i].ownerPid == self;
        return count;
    }
    return std::nullopt;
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
    // Memory first: the handle list's buffer may grow when it is taken.
    figures.committedPrivate = CommittedPrivateBytes();
    figures.busyHeap = BusyHeapBytes();
    figures.reportedPrivate = ReportedPrivateUsage();
    figures.handles = CountOwnHandles();
    figures.reportedHandles = ReportedHandleCount();
    return figures;
}

}  // namespace halvorix::test
