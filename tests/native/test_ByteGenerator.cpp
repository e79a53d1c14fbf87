// The dummy byte generator: its known first values, every fill kernel run
// directly against draw-by-draw bytes, in one-shot fills and in streams (a
// kernel this processor lacks is shown as skipped), and the check before a
// kernel's first use. Built
// natively (sanitizers) and into the Windows tests, where the kernels run as
// the library's 32-bit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "portable/ByteGenerator.h"

namespace halvorix {
namespace {

constexpr std::uint32_t kMultiplier = 134775813u;

// The generator's definition, written out independently of the library.
std::uint32_t DefinitionDraw(std::uint32_t& state, std::uint32_t range) {
    state = state * kMultiplier + 1;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(range) * state) >> 32);
}

struct Stream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> statesAfter;  // statesAfter[k]: after k draws
};

Stream DefinitionBytes(std::uint32_t state, std::uint32_t firstIndex, std::size_t count) {
    Stream stream;
    stream.statesAfter.push_back(state);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t drawn = DefinitionDraw(state, 255);
        stream.bytes.push_back(static_cast<std::uint8_t>(firstIndex + k + 1 - drawn));
        stream.statesAfter.push_back(state);
    }
    return stream;
}

// a^-1 mod 2^32 by Newton's iteration (each step doubles the correct bits).
constexpr std::uint32_t InverseMultiplier() {
    std::uint32_t x = kMultiplier;
    for (int i = 0; i < 5; ++i) x *= 2 - kMultiplier * x;
    return x;
}
static_assert(kMultiplier * InverseMultiplier() == 1);

// The state `draws` draws before `state`.
std::uint32_t StateBefore(std::uint32_t state, std::uint32_t draws) {
    for (std::uint32_t k = 0; k < draws; ++k) state = (state - 1) * InverseMultiplier();
    return state;
}

std::vector<const DummyFillKernel*> SupportedKernels() {
    std::vector<const DummyFillKernel*> kernels;
    for (const DummyFillKernel& k : DummyFillKernels()) {
        if (k.supported()) kernels.push_back(&k);
    }
    return kernels;
}

TEST(ByteGenerator, DrawsFromStateZero) {
    std::uint32_t state = 0;
    const std::uint32_t expected[] = {0, 8, 219, 51};
    for (const std::uint32_t value : expected) EXPECT_EQ(NextRandom(state, 255), value);
    EXPECT_EQ(state, DefinitionBytes(0, 0, 4).statesAfter[4]);
}

// Ranges other than the dummy bytes' 255, from states at and near the edges,
// against literal values: the high half of range * state, so ranges 0 and 1
// give only 0 and range 2^32 - 1 gives the new state less one.
TEST(ByteGenerator, OtherRangesGiveTheHighHalfOfTheProduct) {
    struct Case {
        std::uint32_t state;
        std::uint32_t range;
        std::uint32_t draws[4];
    };
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0}},
        {0, 1, {0, 0, 0, 0}},
        {0, 2, {0, 0, 1, 0}},
        {0xFFFFFFFFu, 255, {246, 51, 132, 33}},
        {0x7FFFFFFFu, 1000, {468, 701, 19, 632}},
        {0xDEADBEEFu, 0x80000000u, {799538006u, 378552494u, 1268727145u, 1225676557u}},
        {0x12345678u, 0xFFFFFFFFu, {3411775576u, 2046801341u, 3651437750u, 4066177939u}},
        {1, 0xFFFFFFFFu, {134775813u, 3698175006u, 870078619u, 1172187916u}},
    };
    for (const Case& c : cases) {
        std::uint32_t state = c.state;
        for (int draw = 0; draw < 4; ++draw) {
            EXPECT_EQ(NextRandom(state, c.range), c.draws[draw])
                << "state " << c.state << ", range " << c.range << ", draw " << draw;
        }
    }
}

const std::vector<std::uint8_t> kFirstDummyBytes = {1, 250, 40, 209, 192, 91, 182, 223};

TEST(ByteGenerator, FirstDummyBytesFromStateZero) {
    std::uint32_t state = 0;
    std::vector<std::uint8_t> drawn;
    for (std::uint32_t i = 0; i < kFirstDummyBytes.size(); ++i) drawn.push_back(NextDummyByte(state, i));
    EXPECT_EQ(drawn, kFirstDummyBytes);
    EXPECT_EQ(state, DefinitionBytes(0, 0, kFirstDummyBytes.size()).statesAfter.back());
}

TEST(ByteGenerator, StateAfterJumpsLikeTheDraws) {
    const Stream stream = DefinitionBytes(0xC0FFEEu, 0, 70000);
    for (const std::size_t count : {0u, 1u, 2u, 3u, 255u, 1000u, 65535u, 65536u, 65537u, 70000u}) {
        EXPECT_EQ(StateAfter(0xC0FFEEu, count), stream.statesAfter[count]) << count;
    }
    // A full period of 2^32 draws comes back to the start, half of one does not.
    EXPECT_EQ(StateAfter(0xC0FFEEu, std::uint64_t{1} << 32), 0xC0FFEEu);
    EXPECT_NE(StateAfter(0xC0FFEEu, std::uint64_t{1} << 31), 0xC0FFEEu);
    EXPECT_EQ(StateAfter(StateBefore(12345, 77), 77), 12345u);
}

TEST(ByteGenerator, TheSelectedKernelIsTheFirstSupportedOne) {
    const std::vector<const DummyFillKernel*> supported = SupportedKernels();
    ASSERT_FALSE(supported.empty());
    EXPECT_EQ(&SelectedDummyFillKernel(), supported.front());
    EXPECT_STREQ(DummyFillKernels().back().name, "bytewise");
    for (const DummyFillKernel* kernel : supported) EXPECT_TRUE(AgreesWithDraws(*kernel)) << kernel->name;
    std::cout << "selected dummy fill kernel: " << SelectedDummyFillKernel().name << "\n";
}

// The first column kernel this machine runs, for the broken copies below.
const DummyFillKernel* ColumnKernel() {
    for (const DummyFillKernel* kernel : SupportedKernels()) {
        if (kernel->rows != nullptr) return kernel;
    }
    return nullptr;
}

// A kernel's rows, one byte then spoilt: in the ninth row (a second pass of
// rows), or in the last column of a span that ends inside a vector.
void WrongAfterOnePass(DummyColumnGroup* groups, std::size_t first, std::size_t end, std::uint8_t indexPlusOne,
                       std::uint8_t* out, std::size_t rowStride, std::size_t rows) {
    ColumnKernel()->rows(groups, first, end, indexPlusOne, out, rowStride, rows);
    if (rows > 8) out[8 * rowStride] ^= 1;
}
void WrongLastColumnInsideAVector(DummyColumnGroup* groups, std::size_t first, std::size_t end,
                                  std::uint8_t indexPlusOne, std::uint8_t* out, std::size_t rowStride,
                                  std::size_t rows) {
    ColumnKernel()->rows(groups, first, end, indexPlusOne, out, rowStride, rows);
    if (end % 32 != 0) out[end - 1 - first] ^= 1;
}
// Columns set up one draw late.
void SetUpOneDrawLate(DummyColumnGroup* groups, std::size_t first, std::size_t end, std::uint32_t state) {
    ColumnKernel()->setUp(groups, first, end, state * 134775813u + 1);
}
void NeverRun(DummyColumnGroup*, std::size_t, std::size_t, std::uint8_t, std::uint8_t*, std::size_t, std::size_t) {
    ADD_FAILURE() << "a kernel this processor lacks was run";
}
bool Yes(const CpuFeatures&) { return true; }
bool No(const CpuFeatures&) { return false; }

// Unsupported kernels are never run, a disagreeing one never chosen: the
// choice falls to the next.
TEST(ByteGenerator, AKernelThatDisagreesWithTheDrawsIsPassedOver) {
    const DummyFillKernel* sound = ColumnKernel();
    if (sound == nullptr) GTEST_SKIP() << "no column kernel runs on this processor";
    const DummyFillKernel& bytewise = DummyFillKernels().back();
    struct Case {
        const char* what;
        DummyFillKernel broken;
    };
    const Case cases[] = {
        {"wrong after a pass", {"broken", sound->setUp, &WrongAfterOnePass, &Yes}},
        {"wrong inside a vector", {"broken", sound->setUp, &WrongLastColumnInsideAVector, &Yes}},
        {"set up a draw late", {"broken", &SetUpOneDrawLate, sound->rows, &Yes}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(AgreesWithDraws(c.broken)) << c.what;
        const DummyFillKernel absent{"absent", sound->setUp, &NeverRun, &No};
        const DummyFillKernel list[] = {absent, c.broken, {"next", sound->setUp, sound->rows, &Yes}, bytewise};
        EXPECT_STREQ(FirstSoundDummyFillKernel(list, CpuFeatures{}).name, "next") << c.what;
    }
    const DummyFillKernel broken[] = {cases[0].broken, bytewise};
    EXPECT_STREQ(FirstSoundDummyFillKernel(broken, CpuFeatures{}).name, "bytewise");
}

// A check that finds every kernel wrong, and the kernels it was asked about.
std::vector<const DummyFillKernel*> g_checked;
bool FindsEveryKernelWrong(const DummyFillKernel& kernel) {
    g_checked.push_back(&kernel);
    return false;
}

// The library's own rows, on a processor with every feature: each is asked
// about, so that no row is taken unchecked; none is run.
TEST(ByteGenerator, EveryRowOfTheTableIsCheckedBeforeFirstUse) {
    CpuFeatures everything;
    everything.pclmul = everything.sse41 = everything.avx2 = everything.avx2Clmul = everything.avx512bw =
        everything.avx512Clmul = true;
    const auto kernels = DummyFillKernels();
    g_checked.clear();
    EXPECT_EQ(&FirstSoundDummyFillKernel(kernels, everything, &FindsEveryKernelWrong), &kernels.back());
    for (const DummyFillKernel& kernel : kernels) {
        EXPECT_NE(std::find(g_checked.begin(), g_checked.end(), &kernel), g_checked.end())
            << kernel.name << " was not checked";
    }
    // And a processor without AVX2 or AVX-512 runs none of the vector rows.
    EXPECT_STREQ(FirstSoundDummyFillKernel(kernels, CpuFeatures{}).name, "bytewise");
}

// Each kernel, run directly; a kernel this processor lacks is skipped, and
// its name is in the log.
class DummyFillKernelTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        kernel_ = &DummyFillKernels()[GetParam()];
        if (!kernel_->supported()) GTEST_SKIP() << kernel_->name << " is not supported by this processor";
    }
    const DummyFillKernel& kernel() const { return *kernel_; }
    const DummyFillKernel* kernel_ = nullptr;
};

TEST_P(DummyFillKernelTest, FirstDummyBytesFromStateZero) {
    std::uint32_t state = 0;
    std::vector<std::uint8_t> filled(kFirstDummyBytes.size());
    FillDummyBytes(kernel(), state, 0, filled.data(), filled.size());
    EXPECT_EQ(filled, kFirstDummyBytes);
    EXPECT_EQ(state, DefinitionBytes(0, 0, kFirstDummyBytes.size()).statesAfter.back());
}

// Every supported kernel, every length up to a few thousand and lengths
// around the 64 KiB rows the column kernel works in (two rows and more take
// that path; a partial last row and partial groups of 32 columns too), from
// states that meet the edge values 0 and 2^32 - 1 along the way.
struct FillCase {
    const char* what;
    std::uint32_t state;
    std::uint32_t firstIndex;
};

std::vector<FillCase> FillCases() {
    return {
        {"state 0", 0, 0},
        {"state 2^32 - 1, index 1", 0xFFFFFFFFu, 1},
        {"arbitrary, index 255", 0xDEADBEEFu, 255},
        {"state 0 at byte 1999", StateBefore(0, 2000), 0},
        // In the column scheme: row 2, column 3000, and row 1, column 65535.
        {"state 0 at byte 134072", StateBefore(0, 2 * 65536 + 3000 + 1), 7},
        {"state 2^32 - 1 at byte 131071", StateBefore(0xFFFFFFFFu, 131072), 0},
        {"index near 2^32", 0x13579BDFu, 0xFFFFFF80u},
    };
}

void ExpectFill(const DummyFillKernel& kernel, const FillCase& c, const Stream& reference, std::size_t count) {
    std::vector<std::uint8_t> out(count + 64, 0xA5);
    std::uint32_t state = c.state;
    FillDummyBytes(kernel, state, c.firstIndex, out.data(), count);
    ASSERT_TRUE(std::equal(reference.bytes.begin(), reference.bytes.begin() + count, out.begin()))
        << kernel.name << ", " << c.what << ", length " << count << ": first difference at "
        << std::mismatch(reference.bytes.begin(), reference.bytes.begin() + count, out.begin()).first -
               reference.bytes.begin();
    ASSERT_EQ(state, reference.statesAfter[count]) << kernel.name << ", " << c.what << ", length " << count;
    ASSERT_TRUE(std::all_of(out.begin() + count, out.end(), [](std::uint8_t b) { return b == 0xA5; }))
        << kernel.name << " wrote past length " << count;
}

TEST_P(DummyFillKernelTest, MatchesTheDrawsForShortLengths) {
    constexpr std::size_t kLongest = 3000;
    for (const FillCase& c : FillCases()) {
        const Stream reference = DefinitionBytes(c.state, c.firstIndex, kLongest);
        for (std::size_t count = 0; count <= kLongest; ++count) ExpectFill(kernel(), c, reference, count);
    }
}

TEST_P(DummyFillKernelTest, MatchesTheDrawsAroundWholeRows) {
    constexpr std::size_t kRow = 65536;
    const std::size_t counts[] = {2 * kRow - 1,          2 * kRow,         2 * kRow + 1,    2 * kRow + 31,
                                  2 * kRow + 32,         2 * kRow + 1023,  2 * kRow + 1025, 3 * kRow - 1,
                                  3 * kRow + 32 * 7 + 5, 5 * kRow + 40000, 17 * kRow + 3};
    const std::size_t longest = *std::max_element(std::begin(counts), std::end(counts));
    for (const FillCase& c : FillCases()) {
        const Stream reference = DefinitionBytes(c.state, c.firstIndex, longest);
        for (const std::size_t count : counts) ExpectFill(kernel(), c, reference, count);
    }
}

// The column kernel decides between the high byte hH of a state's high half
// and one less by comparing it with the low byte hL and the weight e of the
// low half; the close calls are hH = hL with e just below, at or above hL.
// Each state here is the first of a fill, so column 0 of its first row.
TEST_P(DummyFillKernelTest, MatchesTheDrawsWhereTheHighBytesTie) {
    constexpr std::size_t kCount = 2 * 65536 + 100;
    for (const std::uint32_t v : {0u, 1u, 2u, 0x7Eu, 0x7Fu, 0x80u, 0x81u, 0xC3u, 0xFDu, 0xFEu, 0xFFu}) {
        for (const int delta : {-1, 0, 1}) {
            const int weight = static_cast<int>(v) + delta;
            if (weight < 0 || weight > 254) continue;  // e = (255 l) >> 16 stays below 255
            // The smallest low half with that weight.
            const std::uint32_t low = (static_cast<std::uint32_t>(weight) * 65536 + 254) / 255;
            const std::uint32_t first = (v << 24) | (v << 16) | low;
            ASSERT_EQ((255 * low) >> 16, static_cast<std::uint32_t>(weight));
            const FillCase c{"tie", StateBefore(first, 1), 0};
            const Stream reference = DefinitionBytes(c.state, 0, kCount);
            SCOPED_TRACE(testing::Message() << "state 0x" << std::hex << first);
            ExpectFill(kernel(), c, reference, kCount);
        }
    }
}

// The range of 255 values leaves out exactly (i + 2) mod 256 for byte i.
TEST_P(DummyFillKernelTest, ByteNeverTakesTheValueLeftOut) {
    constexpr std::size_t kCount = 3 * 65536 + 999;
    for (const std::uint32_t seed : {0u, 0x9E3779B9u}) {
        std::vector<std::uint8_t> out(kCount);
        std::uint32_t state = seed;
        FillDummyBytes(kernel(), state, 0, out.data(), out.size());
        std::vector<bool> seen(256, false);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_NE(out[i], static_cast<std::uint8_t>(i + 2)) << "byte " << i;
            seen[static_cast<std::uint8_t>(out[i] - i)] = true;
        }
        // Every other offset of the byte from its index occurs.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 255);
    }
}

// Fills in pieces continue one another like a single fill.
TEST_P(DummyFillKernelTest, PiecesContinueEachOther) {
    const std::size_t pieces[] = {1, 65535, 3 * 65536 + 17, 131072, 5, 200000};
    std::size_t total = 0;
    for (const std::size_t piece : pieces) total += piece;
    const Stream reference = DefinitionBytes(424242u, 0, total);
    std::vector<std::uint8_t> out(total);
    std::uint32_t state = 424242u;
    std::size_t done = 0;
    for (const std::size_t piece : pieces) {
        FillDummyBytes(kernel(), state, static_cast<std::uint32_t>(done), out.data() + done, piece);
        done += piece;
    }
    EXPECT_TRUE(out == reference.bytes);
    EXPECT_EQ(state, reference.statesAfter[total]);
}

// One stream in pieces that start and end at the first draw, on a row
// boundary, inside a row and inside a vector, and run across rows.
TEST_P(DummyFillKernelTest, AStreamContinuesFromPieceToPiece) {
    constexpr std::size_t kRow = 65536;
    const std::size_t pieces[] = {1, kRow - 2, 1, 3 * kRow + 17, 63, 2 * kRow - 80, 100000, 4 * kRow, 5};
    std::size_t total = 0;
    for (const std::size_t piece : pieces) total += piece;
    for (const FillCase& c : FillCases()) {
        const Stream reference = DefinitionBytes(c.state, c.firstIndex, total);
        DummyByteStream stream(c.state, c.firstIndex, total, kernel());
        EXPECT_EQ(stream.columns(), kernel().rows != nullptr) << c.what;
        std::vector<std::uint8_t> out(total + 64, 0xA5);
        std::size_t done = 0;
        for (const std::size_t piece : pieces) {
            stream.Fill(out.data() + done, piece);
            done += piece;
            ASSERT_TRUE(std::equal(reference.bytes.begin(), reference.bytes.begin() + done, out.begin()))
                << c.what << ", after " << done << " bytes: first difference at "
                << std::mismatch(reference.bytes.begin(), reference.bytes.begin() + done, out.begin()).first -
                       reference.bytes.begin();
            ASSERT_EQ(stream.state(), reference.statesAfter[done]) << c.what << ", after " << done << " bytes";
        }
        EXPECT_TRUE(std::all_of(out.begin() + total, out.end(), [](std::uint8_t b) { return b == 0xA5; }));
    }
}

// A stream that passes over some pieces gives the others as the draws do:
// skips and fills starting and ending at a row boundary, inside a row and
// inside a vector, one of nothing and one of many rows, and one that wraps
// the row while the columns ahead of it move on by fewer rows than those
// behind.
TEST_P(DummyFillKernelTest, SkippedPiecesAreLeftOutOfTheStream) {
    constexpr std::size_t kRow = 65536;
    struct Piece {
        std::size_t bytes;
        bool skipped;
    };
    const Piece pieces[] = {{kRow - 2, true},   {5, false},         {16 * kRow, true},
                            {kRow + 70, false}, {0, true},          {3 * kRow + 40000, true},
                            {63, false},        {kRow - 100, true}, {2 * kRow + 7, false},
                            {33, true},         {kRow, false}};
    std::size_t total = 0;
    for (const Piece& piece : pieces) total += piece.bytes;
    for (const FillCase& c : FillCases()) {
        const Stream reference = DefinitionBytes(c.state, c.firstIndex, total);
        DummyByteStream stream(c.state, c.firstIndex, total, kernel());
        std::size_t done = 0;
        for (const Piece& piece : pieces) {
            if (piece.skipped) {
                stream.Skip(piece.bytes);
            } else {
                std::vector<std::uint8_t> out(piece.bytes);
                stream.Fill(out.data(), out.size());
                ASSERT_TRUE(std::equal(out.begin(), out.end(), reference.bytes.begin() + done))
                    << c.what << ", the piece from byte " << done;
            }
            done += piece.bytes;
            ASSERT_EQ(stream.state(), reference.statesAfter[done]) << c.what << ", after " << done << " bytes";
        }
    }
}

// 2^32 draws in 1 MiB pieces, as MAKEDUMMY's writes take them: pieces at the
// start, the middle and the end against the draws, and after the whole
// period the state and the indices are back where they began, so the next
// piece repeats the first. (The draw-by-draw kernel would take minutes.)
TEST_P(DummyFillKernelTest, FourGibibytesOfDrawsComeBackToTheStart) {
    if (kernel().rows == nullptr) GTEST_SKIP() << "the definition itself";
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    constexpr std::uint64_t kPeriod = std::uint64_t{1} << 32;
    constexpr std::uint32_t kStart = 0x2468ACE1u;
    DummyByteStream stream(kStart, 0, kPeriod + kPiece, kernel());
    std::vector<std::uint8_t> out(kPiece);
    std::vector<std::uint8_t> first;
    for (std::uint64_t piece = 0; piece <= kPeriod / kPiece; ++piece) {
        stream.Fill(out.data(), out.size());
        if (piece == 0) first = out;
        if (piece == 0 || piece == kPeriod / kPiece / 2 + 1 || piece + 1 == kPeriod / kPiece) {
            const std::uint64_t start = piece * kPiece;
            const Stream reference =
                DefinitionBytes(StateAfter(kStart, start), static_cast<std::uint32_t>(start), kPiece);
            ASSERT_TRUE(out == reference.bytes) << "piece " << piece;
        }
    }
    EXPECT_EQ(stream.state(), StateAfter(kStart, kPiece));
    EXPECT_TRUE(out == first) << "the piece after 2^32 draws";
}

INSTANTIATE_TEST_SUITE_P(EachKernel, DummyFillKernelTest,
                         ::testing::Range<std::size_t>(0, DummyFillKernels().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(DummyFillKernels()[info.param].name);
                         });

}  // namespace
}  // namespace halvorix
