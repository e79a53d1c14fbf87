#pragma once
// What the CRC-32 tests hold the library's kernels against: the definition,
// one message bit at a time and independent of the tables, and data to run.
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace halvorix::crc32_reference {

inline constexpr std::uint32_t kInitial = 0xFFFFFFFFu;

// The definition, one message bit at a time, independent of the tables.
inline std::uint32_t BitwiseCrc(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
    }
    return crc;
}

inline std::vector<unsigned char> RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(count);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(generator());
    return bytes;
}

inline const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace halvorix::crc32_reference
