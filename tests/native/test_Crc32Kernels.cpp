// The CRC-32 kernels against the bit-by-bit definition, every kernel this
// processor supports run directly, and the folding constants against the
// CRC they stand for. Built natively (sanitizers) and into the Windows
// tests, where the same kernels run as the library's 32-bit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "portable/Crc32Kernels.h"
#include "tests/native/Crc32Reference.h"

namespace halvorix {
namespace {

using namespace crc32_reference;

TEST(Crc32Table, EveryEntryIsItsByteThroughEightSteps) {
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned char byte = static_cast<unsigned char>(i);
        EXPECT_EQ(kCrc32Table[i], BitwiseCrc(0, &byte, 1)) << "entry " << i;
    }
}

// x^n mod P as the register holds it equals the CRC, from a zero register,
// of the message "bit 0 set, then zero bits": x^(8L-1) * x^32 for L bytes.
std::uint32_t ImpulseCrc(unsigned exponent) {
    std::vector<unsigned char> message((exponent - 31) / 8, 0);
    EXPECT_EQ((exponent - 31) % 8, 0u);
    if (message.empty()) {
        ADD_FAILURE() << "no impulse message for x^" << exponent;
        return 0;
    }
    message[0] = 0x01;
    return BitwiseCrc(0, message.data(), message.size());
}

TEST(Crc32FoldConstants, AreThePowersOfXTheyStandFor) {
    struct Case {
        unsigned distance;
        Crc32FoldConstants constants;
    };
    const Case cases[] = {
        {128, kFoldBy128}, {256, kFoldBy256}, {512, kFoldBy512}, {1024, kFoldBy1024}, {2048, kFoldBy2048}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.constants.lowHalf, ImpulseCrc(c.distance + 31)) << "x^(D+31), D = " << c.distance;
        EXPECT_EQ(c.constants.highHalf, ImpulseCrc(c.distance - 33)) << "x^(D-33), D = " << c.distance;
    }
    EXPECT_EQ(XPowModP(0), 0x80000000u);
    EXPECT_EQ(XPowModP(32), kCrc32Polynomial);  // x^32 = P - x^32
}

// A software carry-less multiply: 64 x 64 bits to 128 bits, low word first.
std::array<std::uint64_t, 2> CarrylessMultiply(std::uint64_t a, std::uint64_t b) {
    std::array<std::uint64_t, 2> product{0, 0};
    for (int i = 0; i < 64; ++i) {
        if (((b >> i) & 1u) == 0) continue;
        product[0] ^= a << i;
        if (i != 0) product[1] ^= a >> (64 - i);
    }
    return product;
}

// One fold step as the vector kernels do it, on a lane of 16 message bytes:
// its CRC must be that of the lane followed by D/8 zero bytes.
TEST(Crc32FoldConstants, FoldALaneForwardByTheirDistance) {
    struct Case {
        unsigned distance;
        Crc32FoldConstants constants;
    };
    const Case cases[] = {
        {128, kFoldBy128}, {256, kFoldBy256}, {512, kFoldBy512}, {1024, kFoldBy1024}, {2048, kFoldBy2048}};
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const std::vector<unsigned char> lane = RandomBytes(16, seed);
        std::uint64_t low = 0, high = 0;
        std::memcpy(&low, lane.data(), 8);
        std::memcpy(&high, lane.data() + 8, 8);
        for (const Case& c : cases) {
            const auto a = CarrylessMultiply(low, c.constants.lowHalf);
            const auto b = CarrylessMultiply(high, c.constants.highHalf);
            const std::uint64_t folded[2] = {a[0] ^ b[0], a[1] ^ b[1]};
            unsigned char foldedBytes[16];
            std::memcpy(foldedBytes, folded, sizeof foldedBytes);

            std::vector<unsigned char> moved(lane);
            moved.resize(16 + c.distance / 8, 0);
            EXPECT_EQ(BitwiseCrc(0, foldedBytes, 16), BitwiseCrc(0, moved.data(), moved.size()))
                << "D = " << c.distance << ", seed " << seed;
        }
    }
}

TEST(Crc32Kernels, ListEndsWithKernelsThatRunEverywhereAndSelectsTheFirstSupported) {
    const auto kernels = Crc32Kernels();
    ASSERT_GE(kernels.size(), 2u);
    EXPECT_STREQ(kernels[kernels.size() - 2].name, "slice16");
    EXPECT_STREQ(kernels[kernels.size() - 1].name, "bytewise");
    EXPECT_TRUE(kernels[kernels.size() - 2].supported());
    EXPECT_TRUE(kernels[kernels.size() - 1].supported());
    std::set<std::string> names;
    for (const Crc32Kernel& kernel : kernels) EXPECT_TRUE(names.insert(kernel.name).second) << kernel.name;
#if defined(__i386__) || defined(__x86_64__)
    // Widest first: a processor with a wider carry-less path never runs a narrower one.
    ASSERT_GE(kernels.size(), 5u);
    EXPECT_STREQ(kernels[0].name, "clmul512");
    EXPECT_STREQ(kernels[1].name, "clmul256");
    EXPECT_STREQ(kernels[2].name, "clmul128");
#endif

    // Every kernel of the library agrees with the tables, so the selection
    // is simply the first supported one.
    const auto first = std::find_if(kernels.begin(), kernels.end(), [](const Crc32Kernel& k) { return k.supported(); });
    ASSERT_NE(first, kernels.end());
    EXPECT_STREQ(SelectedCrc32Kernel().name, first->name);
    std::cout << "[ selected ] CRC-32 kernel " << SelectedCrc32Kernel().name << "\n";
    for (const Crc32Kernel& kernel : kernels) {
        std::cout << "[ kernel   ] " << kernel.name << (kernel.supported() ? "" : " (not supported here)") << "\n";
        if (kernel.supported()) {
            EXPECT_TRUE(AgreesWithTables(kernel.update)) << kernel.name;
        }
    }
}

// Faults a carry-less kernel could have, each confined to inputs of one
// kind: the self-check must see every one of them.
std::uint32_t WrongFromOneRound(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    const std::uint32_t right = BitwiseCrc(crc, data, length);
    return length >= 1024 ? right ^ 0x00010000u : right;  // a wrong constant for the widest fold
}
std::uint32_t WrongWhenMisaligned(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    const std::uint32_t right = BitwiseCrc(crc, data, length);
    return reinterpret_cast<std::uintptr_t>(data) % 32 == 7 && length > 0 ? ~right : right;
}
std::uint32_t WrongTail(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    // The last byte of a tail after whole 32-byte registers is dropped.
    return length > 64 && length % 32 != 0 ? BitwiseCrc(crc, data, length - 1) : BitwiseCrc(crc, data, length);
}
std::uint32_t WrongStartRegister(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    return length >= 128 ? BitwiseCrc(0xFFFFFFFFu, data, length) : BitwiseCrc(crc, data, length);
}
std::uint32_t NeverRun(std::uint32_t crc, const unsigned char*, std::size_t) {
    ADD_FAILURE() << "a kernel this processor lacks was run";
    return crc;
}
bool Yes(const Crc32Machine&) { return true; }
bool No(const Crc32Machine&) { return false; }

TEST(Crc32Kernels, AKernelThatDisagreesWithTheTablesIsPassedOverForTheNextNarrower) {
    struct Case {
        const char* what;
        Crc32Function wrong;
    };
    const Case cases[] = {
        {"wrong from 1 KiB on", &WrongFromOneRound},
        {"wrong at one alignment", &WrongWhenMisaligned},
        {"wrong tail", &WrongTail},
        {"ignores the starting register", &WrongStartRegister},
    };
    const Crc32Kernel& tables = Crc32Kernels()[Crc32Kernels().size() - 2];
    const std::vector<unsigned char> data = RandomBytes(65521, 21);
    const std::uint32_t right = BitwiseCrc(kInitial, data.data(), data.size());
    for (const Case& c : cases) {
        EXPECT_FALSE(AgreesWithTables(c.wrong)) << c.what;
        // Unsupported kernels are never run, a disagreeing one never chosen:
        // the choice falls to the next, which answers right.
        const Crc32Kernel list[] = {
            {"absent", &NeverRun, &No}, {"broken", c.wrong, &Yes}, {"next", tables.update, &Yes},
            {"bytewise", Crc32Kernels().back().update, &Yes}};
        const Crc32Kernel& chosen = FirstSoundCrc32Kernel(list, ThisCrc32Machine());
        EXPECT_STREQ(chosen.name, "next") << c.what;
        EXPECT_EQ(chosen.update(kInitial, data.data(), data.size()), right) << c.what;
    }
    // Down to the list's last kernel when nothing before it is sound.
    const Crc32Kernel broken[] = {{"broken", &WrongTail, &Yes}, {"bytewise", Crc32Kernels().back().update, &Yes}};
    EXPECT_STREQ(FirstSoundCrc32Kernel(broken, ThisCrc32Machine()).name, "bytewise");
}

// A check that finds every kernel wrong, and the kernels it was asked about.
std::vector<Crc32Function> g_checked;
bool FindsEveryKernelWrong(Crc32Function update) {
    g_checked.push_back(update);
    return false;
}

// The library's own rows: a copy of each row whose computation is wrong,
// all its other properties as they stand, is passed over on a machine that
// runs every kernel, so nothing in a row can let it skip the check. The rows
// as they are, each with its own function, are all asked about too: with a
// check that finds every one wrong, the list's last is the answer, so a row
// let through unchecked by its name, its function or anything else is seen.
// Nothing is run, so the rows this processor lacks are asked about as well.
TEST(Crc32Kernels, EveryRowOfTheTableIsCheckedBeforeFirstUse) {
    const Crc32Machine everything{
        {.pclmul = true, .sse41 = true, .avx2 = true, .avx2Clmul = true, .avx512Clmul = true}, true};
    const auto kernels = Crc32Kernels();
    g_checked.clear();
    EXPECT_STREQ(FirstSoundCrc32Kernel(kernels, everything, &FindsEveryKernelWrong).name, kernels.back().name);
    for (const Crc32Kernel& kernel : kernels) {
        const bool asked = std::find(g_checked.begin(), g_checked.end(), kernel.update) != g_checked.end();
        EXPECT_TRUE(asked) << kernel.name << " was not checked";
    }
    for (std::size_t i = 0; i + 1 < kernels.size(); ++i) {
        Crc32Kernel wrong = kernels[i];
        wrong.update = &WrongFromOneRound;
        const Crc32Kernel list[] = {wrong, kernels.back()};
        EXPECT_STREQ(FirstSoundCrc32Kernel(list, everything).name, kernels.back().name)
            << kernels[i].name << " computing wrong answers was taken without its check";
    }
}

// Each kernel, run directly; a kernel this processor lacks is skipped, and
// its name is in the log.
class Crc32KernelTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        kernel_ = &Crc32Kernels()[GetParam()];
        if (!kernel_->supported()) GTEST_SKIP() << kernel_->name << " is not supported by this processor";
    }
    std::uint32_t Run(std::uint32_t crc, const unsigned char* data, std::size_t length) const {
        return kernel_->update(crc, data, length);
    }
    const Crc32Kernel* kernel_ = nullptr;
};

TEST_P(Crc32KernelTest, PublishedCheckValues) {
    struct Case {
        std::string_view text;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(kInitial, Bytes(c.text), c.text.size()) ^ kInitial, c.crc) << "\"" << c.text << "\"";
    }
}

// Every length from 0 to twelve rounds of the widest kernel (256 bytes a
// round), so every combination of whole rounds, single registers, lanes
// and tail bytes, at every offset from a 64-byte boundary, from several
// starting registers: against prefix checksums of the bit-wise definition.
TEST_P(Crc32KernelTest, EveryLengthAndAlignmentMatchesTheDefinition) {
    constexpr std::size_t kMostLength = 3 * 1024 + 100;
    constexpr std::size_t kAlignments = 64;
    const std::uint32_t starts[] = {kInitial, 0x00000000u, 0x12345678u, 0x80000001u};
    const std::vector<unsigned char> data = RandomBytes(kMostLength, 7);

    std::vector<std::vector<std::uint32_t>> expected;
    for (const std::uint32_t start : starts) {
        std::vector<std::uint32_t> prefix(kMostLength + 1);
        prefix[0] = start;
        for (std::size_t n = 0; n < kMostLength; ++n) prefix[n + 1] = BitwiseCrc(prefix[n], &data[n], 1);
        expected.push_back(std::move(prefix));
    }

    // The data placed at each offset from a 64-byte boundary in turn.
    for (std::size_t offset = 0; offset < kAlignments; ++offset) {
        const std::size_t which = offset % std::size(starts);
        std::vector<unsigned char> storage(offset + kMostLength + kAlignments);
        unsigned char* base = storage.data();
        base += (kAlignments - reinterpret_cast<std::uintptr_t>(base) % kAlignments) % kAlignments;
        unsigned char* at = base + offset;
        std::memcpy(at, data.data(), kMostLength);
        for (std::size_t length = 0; length <= kMostLength; ++length) {
            const std::uint32_t got = Run(starts[which], at, length);
            if (got != expected[which][length]) {
                ADD_FAILURE() << kernel_->name << ": length " << length << ", offset " << offset << ", start "
                              << std::hex << starts[which] << ": " << got << " instead of " << expected[which][length];
                return;
            }
        }
    }
}

// The exact end of the data: a kernel that reads one byte too many fails
// here under the sanitizers (the input ends at the end of its allocation).
TEST_P(Crc32KernelTest, ReadsNothingPastTheEnd) {
    const std::vector<unsigned char> data = RandomBytes(2048, 11);
    for (std::size_t length = 0; length <= data.size(); length += 1 + length / 8) {
        const std::vector<unsigned char> exact(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Run(kInitial, exact.data(), exact.size()), BitwiseCrc(kInitial, data.data(), length))
            << "length " << length;
    }
}

// A large buffer fed whole, and in pieces cut at random points: the
// register carries over between calls.
TEST_P(Crc32KernelTest, PiecesChainLikeTheWhole) {
    const std::vector<unsigned char> data = RandomBytes((1u << 20) + 13, 3);
    const std::uint32_t whole = BitwiseCrc(kInitial, data.data(), data.size());
    EXPECT_EQ(Run(kInitial, data.data(), data.size()), whole);

    std::mt19937 cuts(5);
    std::uint32_t crc = kInitial;
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t piece = std::min<std::size_t>(data.size() - at, cuts() % 70000);
        crc = Run(crc, data.data() + at, piece);
        at += piece;
    }
    EXPECT_EQ(crc, whole);
}

INSTANTIATE_TEST_SUITE_P(EachKernel, Crc32KernelTest, ::testing::Range<std::size_t>(0, Crc32Kernels().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Crc32Kernels()[info.param].name);
                         });

// Which kernel a machine runs, by what it offers; a new kernel adds its rows.
TEST(Crc32Kernels, EachMachineRunsTheFastestKernelItSupports) {
    struct Row {
        const char* what;
        Crc32Machine machine;
        const char* kernel;
    };
    const Row rows[] = {
        {"nothing", {}, "slice16"},
        {"XMM state saved, no vector instructions", {{}, true}, "slice16"},
        {"PCLMULQDQ without SSE4.1", {{.pclmul = true}, true}, "slice16"},
        {"SSE4.1 without PCLMULQDQ", {{.sse41 = true}, true}, "slice16"},
        {"PCLMULQDQ and SSE4.1", {{.pclmul = true, .sse41 = true}, true}, "clmul128"},
        {"PCLMULQDQ, SSE4.1 and AVX2", {{.pclmul = true, .sse41 = true, .avx2 = true}, true}, "clmul128"},
        {"PCLMULQDQ and SSE4.1, XMM state not saved", {{.pclmul = true, .sse41 = true}, false}, "slice16"},
        {"AVX2 and 256-bit VPCLMULQDQ", {{.pclmul = true, .sse41 = true, .avx2 = true, .avx2Clmul = true}, true},
         "clmul256"},
        {"AVX2 and 256-bit VPCLMULQDQ, XMM state not saved",
         {{.pclmul = true, .sse41 = true, .avx2 = true, .avx2Clmul = true}, false}, "slice16"},
        {"256-bit VPCLMULQDQ without SSE4.1", {{.pclmul = true, .avx2 = true, .avx2Clmul = true}, true}, "slice16"},
        {"AVX-512 VPCLMULQDQ", {{.pclmul = true, .sse41 = true, .avx2 = true, .avx512Clmul = true}, true},
         "clmul512"},
        {"AVX-512 and 256-bit VPCLMULQDQ",
         {{.pclmul = true, .sse41 = true, .avx2 = true, .avx2Clmul = true, .avx512Clmul = true}, true}, "clmul512"},
        {"AVX-512 VPCLMULQDQ, XMM state not saved",
         {{.pclmul = true, .sse41 = true, .avx2 = true, .avx512Clmul = true}, false}, "slice16"},
        {"AVX-512 VPCLMULQDQ without SSE4.1", {{.pclmul = true, .avx2 = true, .avx512Clmul = true}, true},
         "slice16"},
    };
    for (const Row& row : rows) EXPECT_STREQ(Crc32KernelFor(row.machine).name, row.kernel) << row.what;
}

}  // namespace
}  // namespace halvorix
