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

// The per cent of the paging file in use: 100 minus the whole part of the
// free share, the share computed in 80-bit extended precision (division
// first), kept modulo 256. 0 when the total is 0 or less.
std::uint8_t PageFileLoadOf(std::int64_t available, std::int64_t total);

}  // namespace halvorix
