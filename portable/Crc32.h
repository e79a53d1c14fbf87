#pragma once
// CRC-32 (reflected polynomial 0xEDB88320) over bytes in memory.
#include <cstddef>
#include <cstdint>

namespace halvorix {

// Continues a running CRC register (not complemented): start with
// 0xFFFFFFFF, complement the final value.
std::uint32_t Crc32Update(std::uint32_t crc, const unsigned char* data, std::size_t length);

// The register after bytes A and then bytes B, from the register after A
// and the register of B alone, started from zero: A's register moved past
// B's length (times x^(8 * length) mod P) plus B's.
std::uint32_t Crc32Join(std::uint32_t afterA, std::uint32_t bFromZero, std::uint64_t bLength);

}  // namespace halvorix
