#include "memory/MemoryStatus.h"

#include <windows.h>

#include <cfloat>
#include <cmath>

#include "base/OptionalExport.h"

namespace halvorix {

static_assert(sizeof(MEMORYSTATUS) == 32);
static_assert(sizeof(MEMORYSTATUSEX) == 64);
// The free share of the paging file is computed in the x87 80-bit format.
static_assert(LDBL_MANT_DIG == 64, "long double must be the x87 extended type");

MemorySnapshot TakeMemorySnapshot(MemoryQuery query) {
    if (query == MemoryQuery::kLegacy) {
        MEMORYSTATUS status{};
        status.dwLength = sizeof status;
        // Wine caps the legacy record of a program that is not large-address
        // aware: physical memory at 0x7FFFFFFF, and the available paging file
        // at 0xFFFFFFFF while its total stays a little below that, so the
        // available figure exceeds the total there.
        ::GlobalMemoryStatus(&status);
        return {status.dwMemoryLoad,    status.dwTotalPhys,    status.dwAvailPhys,   status.dwTotalPageFile,
                status.dwAvailPageFile, status.dwTotalVirtual, status.dwAvailVirtual};
    }
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // Bound here, not imported: Windows 98 and NT 4.0 lack it, and an import
    // would keep the library from loading there. Missing, it leaves the zero
    // fill, as a failed query does.
    const auto extendedQuery = Kernel32Export<decltype(&::GlobalMemoryStatusEx)>("GlobalMemoryStatusEx");
    if (extendedQuery != nullptr) extendedQuery(&status);
    return {status.dwMemoryLoad,     status.ullTotalPhys,    status.ullAvailPhys,   status.ullTotalPageFile,
            status.ullAvailPageFile, status.ullTotalVirtual, status.ullAvailVirtual};
}

namespace {

// x87 control word fields (Intel SDM vol. 1, 8.1.5).
constexpr std::uint16_t kX87PrecisionControlMask = 0x0300;
constexpr std::uint16_t kX87Precision64Bits = 0x0300;
constexpr std::uint16_t kX87RoundingControlMask = 0x0C00;
constexpr std::uint16_t kX87RoundToNearest = 0x0000;

// Runs x87 arithmetic with a 64-bit significand and round-to-nearest for one
// scope, whatever the host set, and puts the host's control word back. Under
// Wine a mingw program starts with 0x037F (64-bit, nearest) already, but
// Windows starts threads with 0x027F (53-bit) and hosts set their own.
class X87ExtendedPrecisionScope {
public:
    X87ExtendedPrecisionScope() noexcept {
        __asm__ __volatile__("fnstcw %0" : "=m"(saved_));
        const std::uint16_t extended =
            static_cast<std::uint16_t>((saved_ & ~(kX87PrecisionControlMask | kX87RoundingControlMask)) |
                                       kX87Precision64Bits | kX87RoundToNearest);
        __asm__ __volatile__("fldcw %0" : : "m"(extended) : "memory");
    }
    X87ExtendedPrecisionScope(const X87ExtendedPrecisionScope&) = delete;
    X87ExtendedPrecisionScope& operator=(const X87ExtendedPrecisionScope&) = delete;
    ~X87ExtendedPrecisionScope() { __asm__ __volatile__("fldcw %0" : : "m"(saved_) : "memory"); }

    // The compiler may move register arithmetic across the control-word
    // loads; these tie the operands and the result to the scope: operands
    // are loaded after the setting, the result exists before the restore.
    static void OperandsAfterSetting(std::int64_t& a, std::int64_t& b) noexcept {
        __asm__ __volatile__("" : "+m"(a), "+m"(b));
    }
    static void ResultBeforeRestore(long double& x) noexcept { __asm__ __volatile__("" : "+t"(x)); }

private:
    std::uint16_t saved_ = 0;
};

}  // namespace

std::uint8_t PageFileLoadOf(std::int64_t available, std::int64_t total) {
    if (total <= 0) return 0;
    long double freeShare;
    {
        const X87ExtendedPrecisionScope precision;
        X87ExtendedPrecisionScope::OperandsAfterSetting(available, total);
        // Division first, then the multiplication: 53 of 100 comes out just
        // below 53 here (exactly 53 in doubles), 29 of 100 exactly 29 (just
        // below 29 in doubles).
        freeShare = static_cast<long double>(available) / static_cast<long double>(total);
        freeShare = freeShare * 100.0L;
        X87ExtendedPrecisionScope::ResultBeforeRestore(freeShare);
    }
    // The share can exceed the 64-bit integers when the available figure is
    // far above the total; only its whole part modulo 256 matters, and fmodl
    // is exact.
    const long double wholeModulo = std::fmod(std::trunc(freeShare), 256.0L);
    return static_cast<std::uint8_t>(100 - static_cast<int>(wholeModulo));
}

std::uint64_t UsedPageFileBytes(MemoryQuery query) {
    const MemorySnapshot s = TakeMemorySnapshot(query);
    const std::uint64_t used = s.totalPageFile - s.availPageFile;
    // The legacy figures are 32-bit: their difference wraps modulo 2^32.
    return query == MemoryQuery::kLegacy ? static_cast<std::uint32_t>(used) : used;
}

std::uint8_t PageFileLoad(MemoryQuery query) {
    const MemorySnapshot s = TakeMemorySnapshot(query);
    // Extended fields are read as signed; legacy ones, zero-extended, stay positive.
    return PageFileLoadOf(static_cast<std::int64_t>(s.availPageFile), static_cast<std::int64_t>(s.totalPageFile));
}

std::uint8_t MemoryLoad(MemoryQuery query) { return static_cast<std::uint8_t>(TakeMemorySnapshot(query).memoryLoad); }

}  // namespace halvorix
