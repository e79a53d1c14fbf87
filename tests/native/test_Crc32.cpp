// Crc32Update and Crc32Join against the bit-by-bit definition. Built
// natively (sanitizers) and into the Windows tests, where they run as the
// library's 32-bit code; the kernels themselves are test_Crc32Kernels.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "portable/Crc32.h"
#include "tests/native/Crc32Reference.h"

namespace halvorix {
namespace {

using namespace crc32_reference;

// Registers of pieces joined in order give the register of the whole: cut
// at random points, empty pieces among them, from several starting registers.
TEST(Crc32Join, PiecesFromZeroJoinedInOrderGiveTheWhole) {
    const std::vector<unsigned char> data = RandomBytes(200000, 17);
    std::mt19937 cuts(23);
    for (const std::uint32_t start : {kInitial, 0x00000000u, 0x12345678u}) {
        const std::uint32_t whole = BitwiseCrc(start, data.data(), data.size());
        std::uint32_t crc = start;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t piece = std::min<std::size_t>(data.size() - at, cuts() % 3 == 0 ? 0 : cuts() % 70000);
            crc = Crc32Join(crc, BitwiseCrc(0, data.data() + at, piece), piece);
            at += piece;
        }
        EXPECT_EQ(crc, whole) << std::hex << start;
    }
    // Lengths past 32 bits, which no buffer here can hold: moving a register
    // by two lengths in turn is moving it by their sum.
    const std::uint64_t lengths[][2] = {{std::uint64_t{1} << 32, 5}, {0xFFFFFFFFu, 1}, {(std::uint64_t{3} << 40) + 7, 65521}};
    for (const auto& l : lengths) {
        EXPECT_EQ(Crc32Join(Crc32Join(0xDEADBEEFu, 0, l[0]), 0, l[1]), Crc32Join(0xDEADBEEFu, 0, l[0] + l[1]))
            << l[0] << " + " << l[1];
    }
    const std::vector<unsigned char> zeros(1000, 0);
    EXPECT_EQ(Crc32Join(0xDEADBEEFu, 0, zeros.size()), BitwiseCrc(0xDEADBEEFu, zeros.data(), zeros.size()));
}

TEST(Crc32Update, MatchesTheDefinition) {
    const std::vector<unsigned char> data = RandomBytes(65521, 9);
    EXPECT_EQ(Crc32Update(kInitial, data.data(), data.size()), BitwiseCrc(kInitial, data.data(), data.size()));
    EXPECT_EQ(Crc32Update(0x1234u, nullptr, 0), 0x1234u);
}

}  // namespace
}  // namespace halvorix
