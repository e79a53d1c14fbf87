#pragma once
// CRC-32 (reflected polynomial 0xEDB88320) over bytes in memory.
#include <cstddef>
#include <cstdint>

namespace halvorix {

// Continues a running CRC register (not complemented): start with
// 0xFFFFFFFF, complement the final value.
std::uint32_t Crc32Update(std::uint32_t crc, const unsigned char* data, std::size_t length);

}  // namespace halvorix
