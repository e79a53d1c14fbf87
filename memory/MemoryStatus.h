#pragma once
// Machine-wide memory figures. Each call makes one query of its own: the
// legacy GlobalMemoryStatus or the extended GlobalMemoryStatusEx.
#include <cstdint>

namespace halvorix {

enum class MemoryQuery { Legacy, Extended };

// Windows versions below 5 lack the extended query; 0 (before Init) counts as below.
inline MemoryQuery MemoryQueryForVersion(std::int32_t osMajorVersion) {
    return osMajorVersion < 5 ? MemoryQuery::Legacy : MemoryQuery::Extended;
}

std::uint64_t TotalPhysicalBytes(MemoryQuery query);
std::uint64_t FreePhysicalBytes(MemoryQuery query);
std::uint64_t TotalVirtualBytes(MemoryQuery query);
std::uint64_t FreeVirtualBytes(MemoryQuery query);
std::uint64_t TotalPageFileBytes(MemoryQuery query);
std::uint64_t FreePageFileBytes(MemoryQuery query);
std::uint64_t UsedPageFileBytes(MemoryQuery query);
std::uint8_t PageFileLoad(MemoryQuery query);
std::uint8_t MemoryLoad(MemoryQuery query);

}  // namespace halvorix
