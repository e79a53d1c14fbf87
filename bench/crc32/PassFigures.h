#pragma once
// Figures of contenders timed pass by pass in turns, shared by the 32-bit
// benchmark and the native one.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace halvorix::bench {

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of the ratios of rates pass by pass: two contenders taken in
// the same turn see the same state of a busy machine, which a ratio of the
// two medians would not.
inline double MedianRatio(const std::vector<double>& slowerSeconds, const std::vector<double>& fasterSeconds) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < slowerSeconds.size() && i < fasterSeconds.size(); ++i) {
        ratios.push_back(slowerSeconds[i] / fasterSeconds[i]);
    }
    return Median(ratios);
}

// The block both benchmarks checksum in cache: 65521 fixed pseudo-random bytes.
inline std::vector<unsigned char> CacheBlock() {
    std::vector<unsigned char> block(65521);
    std::uint32_t seed = 0x12345678u;
    for (unsigned char& b : block) b = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
    return block;
}

}  // namespace halvorix::bench
