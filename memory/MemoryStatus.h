#pragma once
// Machine-wide memory figures. Each call makes one query of its own: the
// legacy GlobalMemoryStatus or the extended GlobalMemoryStatusEx; a snapshot
// holds every figure of one query.
#include <cstdint>

namespace halvorix {

enum class MemoryQuery { kLegacy, kExtended };

// Windows versions below 5 lack the extended query; 0 (before Init) counts as below.
inline MemoryQuery MemoryQueryForVersion(std::int32_t osMajorVersion) {
    return osMajorVersion < 5 ? MemoryQuery::kLegacy : MemoryQuery::kExtended;
}

// One query's figures, the legacy ones zero-extended. The query's own result
// is not examined: a failed query leaves the zero fill, and every figure
// reads 0.
struct MemorySnapshot {
    std::uint32_t memoryLoad;
    std::uint64_t totalPhys;
    std::uint64_t availPhys;
    std::uint64_t totalPageFile;
    std::uint64_t availPageFile;
    std::uint64_t totalVirtual;
    std::uint64_t availVirtual;
};

MemorySnapshot TakeMemorySnapshot(MemoryQuery query);

std::uint64_t UsedPageFileBytes(MemoryQuery query);
std::uint8_t PageFileLoad(MemoryQuery query);
std::uint8_t MemoryLoad(MemoryQuery query);

// The per cent of the paging file in use: 100 minus the whole part of the
// free share, the share computed in 80-bit extended precision (division
// first), kept modulo 256. 0 when the total is 0 or less.
std::uint8_t PageFileLoadOf(std::int64_t available, std::int64_t total);

}  // namespace halvorix
