// MAKEDUMMY through the library as the interpreter calls it. The bytes of a
// dummy file are checked against the generator's definition from the state
// that the file's first bytes give away, and that state against the
// performance counter read just before and after the call.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/dummy_open_time/FileTimes.h"

namespace halvorix::test {
namespace {

constexpr std::uint32_t kMultiplier = 134775813u;

// The definition: state * 134775813 + 1, then the high 32 bits of 255 * state.
std::uint8_t DummyByte(std::uint32_t& state, std::uint32_t index) {
    state = state * kMultiplier + 1;
    const auto drawn = static_cast<std::uint32_t>((std::uint64_t{255} * state) >> 32);
    return static_cast<std::uint8_t>(index + 1 - drawn);
}

std::string DummyBytes(std::uint32_t seed, std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(DummyByte(seed, static_cast<std::uint32_t>(i)));
    }
    return bytes;
}

constexpr std::uint32_t InverseMultiplier() {
    std::uint32_t x = kMultiplier;
    for (int i = 0; i < 5; ++i) x *= 2 - kMultiplier * x;
    return x;
}
static_assert(kMultiplier * InverseMultiplier() == 1);

// The seeds (states before the first draw) whose bytes begin like these,
// comparing up to twelve. Byte 0 gives the first drawn value r, and
// floor(255 s / 2^32) = r holds for about 2^32 / 255 states s after the
// first draw: an interval, each member of which the next bytes confirm or
// rule out, one draw each for nearly all of them.
std::vector<std::uint32_t> SeedsBehind(const std::string& bytes) {
    std::vector<std::uint32_t> seeds;
    if (bytes.empty()) return seeds;
    const std::uint32_t drawn = (1u - static_cast<std::uint8_t>(bytes[0])) & 0xFF;
    if (drawn == 255) return seeds;  // the value left out: no state gives it
    const auto ceilingOfFraction = [](std::uint64_t r) { return ((r << 32) + 254) / 255; };
    const std::uint64_t first = ceilingOfFraction(drawn);
    const std::uint64_t end = ceilingOfFraction(drawn + 1);
    const std::size_t compared = std::min<std::size_t>(bytes.size(), 12);
    for (std::uint64_t afterFirst = first; afterFirst < end; ++afterFirst) {
        std::uint32_t state = static_cast<std::uint32_t>(afterFirst);
        std::size_t i = 1;
        for (; i < compared; ++i) {
            if (DummyByte(state, static_cast<std::uint32_t>(i)) != static_cast<std::uint8_t>(bytes[i])) break;
        }
        if (i == compared) seeds.push_back((static_cast<std::uint32_t>(afterFirst) - 1) * InverseMultiplier());
    }
    return seeds;
}

std::uint32_t CounterLow() {
    LARGE_INTEGER counter;
    EXPECT_TRUE(QueryPerformanceCounter(&counter));
    return counter.LowPart;
}

struct Made {
    std::string answer;
    std::uint32_t counterBefore;
    std::uint32_t counterAfter;
};

Made MakeDummy(const std::string& path, const std::string& count) {
    Made made;
    made.counterBefore = CounterLow();
    made.answer = Call({"MAKEDUMMY", path, count});
    made.counterAfter = CounterLow();
    return made;
}

std::uint64_t SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return ~std::uint64_t{0};
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// Checks a made file against the generator; returns the seed behind it.
std::uint32_t ExpectGeneratedBytes(const std::string& path, const Made& made, std::size_t count) {
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.size(), count);
    const std::vector<std::uint32_t> seeds = SeedsBehind(bytes);
    EXPECT_EQ(seeds.size(), 1u) << "seeds whose bytes begin like the file's";
    if (seeds.size() != 1) return 0;
    const std::uint32_t seed = seeds.front();
    EXPECT_TRUE(bytes == DummyBytes(seed, count)) << "the file strays from the generator from seed " << seed;
    // Seeded from the low 32 bits of the performance counter during the call.
    EXPECT_LE(seed - made.counterBefore, made.counterAfter - made.counterBefore)
        << "seed " << seed << " outside the counter's " << made.counterBefore << ".." << made.counterAfter;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<std::uint8_t>(bytes[i]) == static_cast<std::uint8_t>(i + 2)) {
            ADD_FAILURE() << "byte " << i << " is (i + 2) mod 256, a value the generator leaves out";
            break;
        }
    }
    return seed;
}

// A file of count bytes made at path, answered, generated and closed.
void ExpectMadeWhole(const std::string& path, std::size_t count) {
    SCOPED_TRACE(count);
    const Made made = MakeDummy(path, std::to_string(count));
    EXPECT_EQ(made.answer, std::to_string(count));
    ExpectGeneratedBytes(path, made, count);
    // The file is closed again: no one holds it.
    EXPECT_EQ(Call({"ISOPEN", path}), "");
}

// Lengths through the library's write blocks (1 MiB) and its generator's
// 64 KiB rows: a few bytes (ten at least, or more than one seed fits),
// less than two rows (drawn one by one), whole and partial rows, and several
// blocks with a partial last one.
TEST(MakeDummy, BytesFollowTheGeneratorFromTheCounter) {
    ScratchFolder folder("dummy-bytes");
    const std::size_t counts[] = {10, 1000, 2 * 65536 - 1, 3 * 65536 + 1000, (1u << 20), (5u << 20) / 2 + 77};
    for (const std::size_t count : counts) ExpectMadeWhole(folder / ("dummy-" + std::to_string(count) + ".bin"), count);
}

// Files of 96 blocks or more, which two writers share where the process
// may use two processors: each claims the next block, and the calling
// thread writes the last two alone. At that count exactly, and with a
// partial last block and a partial row in it.
TEST(MakeDummy, FilesOfManyBlocksFollowTheGeneratorToo) {
    ScratchFolder folder("dummy-blocks");
    for (const std::size_t count : {std::size_t{96} << 20, (std::size_t{101} << 20) + 3 * 65536 + 5}) {
        const std::string path = folder / ("dummy-" + std::to_string(count) + ".bin");
        ExpectMadeWhole(path, count);
        DeleteFileA(path.c_str());  // the next one's room
    }
}

TEST(MakeDummy, EveryCallSeedsAfresh) {
    ScratchFolder folder("dummy-seeds");
    const Made first = MakeDummy(folder / "first.bin", "64");
    Sleep(20);
    const Made second = MakeDummy(folder / "second.bin", "64");
    const std::uint32_t firstSeed = ExpectGeneratedBytes(folder / "first.bin", first, 64);
    const std::uint32_t secondSeed = ExpectGeneratedBytes(folder / "second.bin", second, 64);
    EXPECT_NE(firstSeed, secondSeed);
}

// Only the count's low 32 bits, read as a signed number, make bytes; the
// answer is the count as given. One byte, and one past the library's write
// block (1 MiB), its fallback block (4 KiB) and the generator's row (64 KiB).
TEST(MakeDummy, CountsAndAnswers) {
    ScratchFolder folder("dummy-counts");
    struct Case {
        const char* count;
        const char* answer;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"", "0", 0},
        {"0", "0", 0},
        {"-5", "-5", 0},
        {"-1", "-1", 0},  // also the answer for an existing file, but here the file is new
        {"-2147483648", "-2147483648", 0},
        {"1", "1", 1},
        {"10", "10", 10},
        {"4097", "4097", 4097},
        {"65537", "65537", 65537},
        {"1048577", "1048577", 1048577},
        {"+7", "7", 7},
        {"$10", "16", 16},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("count \"") + c.count + "\"");
        const std::string path = folder / ("count-" + std::to_string(n++) + ".bin");
        EXPECT_EQ(Call({"MAKEDUMMY", path, c.count}), c.answer);
        ASSERT_TRUE(PathExists(path));
        EXPECT_EQ(SizeOf(path), c.size);
    }
    // A count that is no number: nothing is created.
    for (const char* count : {"abc", "12 ", "2147483648", "1e3"}) {
        SCOPED_TRACE(std::string("count \"") + count + "\"");
        const std::string path = folder / "not-a-count.bin";
        EXPECT_EQ(Call({"MAKEDUMMY", path, count}), "");
        EXPECT_FALSE(PathExists(path));
    }
}

TEST(MakeDummy, AnExistingFileAnswersMinusOneAndStaysAsItWas) {
    ScratchFolder folder("dummy-existing");
    const FILETIME old = UtcFileTime(2001, 5, 6, 7, 8, 10);
    struct Case {
        const char* what;
        DWORD attributes;
        const char* bytes;
        bool held;  // kept open by this test, with no sharing
    };
    const Case cases[] = {
        {"plain", FILE_ATTRIBUTE_NORMAL, "precious contents", false},
        {"empty", FILE_ATTRIBUTE_NORMAL, "", false},
        {"read-only", FILE_ATTRIBUTE_READONLY, "read-only contents", false},
        {"hidden and system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, "hidden contents", false},
        {"held open", FILE_ATTRIBUTE_NORMAL, "held contents", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "existing.bin";
        WriteFileBytes(path, c.bytes);
        SetTimes(path, old, old);
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.attributes));
        const DWORD attributes = GetFileAttributesA(path.c_str());
        UniqueHandle holder;
        if (c.held) {
            holder.reset(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder.valid());
        }
        EXPECT_EQ(Call({"MAKEDUMMY", path, "100"}), "-1");
        holder.reset();
        EXPECT_EQ(ReadFileBytes(path), c.bytes);
        EXPECT_TRUE(Same(TimesOf(path).lastWrite, old));
        EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes);
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(DeleteFileA(path.c_str()));
    }
}

// A device name is taken as an existing file, as GetFileAttributesA answers
// for it (Wine and Windows: 0x20): nothing is written to the device, and no
// file is made, on any route to the name.
TEST(MakeDummy, ADeviceNameIsAnExistingFile) {
    ScratchFolder folder("dummy-device");
    for (const std::string& path : {std::string("NUL"), folder / "nul", folder / "NUL.txt", folder / "nul."}) {
        SCOPED_TRACE("path \"" + path + "\"");
        EXPECT_EQ(Call({"MAKEDUMMY", path, "10"}), "-1");
    }
    WIN32_FIND_DATAA entry;
    const UniqueFind listing(FindFirstFileA((folder / "*.*").c_str(), &entry));
    ASSERT_TRUE(listing);
    int entries = 0;
    do ++entries; while (FindNextFileA(listing.get(), &entry));
    EXPECT_EQ(entries, 2) << "the folder holds more than . and ..";
}

// Folders are no existing files, and creating one as a file fails (Wine
// and Windows: error 5), as does a file in a folder that is missing.
TEST(MakeDummy, PathsThatCannotBeCreatedAnswerEmpty) {
    ScratchFolder folder("dummy-uncreatable");
    MakeDirectory(folder / "sub");
    WriteFileBytes(folder / "plain.bin", "p");
    const std::string paths[] = {
        folder / "sub",
        folder / "sub\\",
        folder.path(),
        folder / "missing\\dummy.bin",
        folder / "plain.bin\\dummy.bin",
        "",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE("path \"" + path + "\"");
        EXPECT_EQ(Call({"MAKEDUMMY", path, "10"}), "");
    }
    EXPECT_EQ(GetFileAttributesA((folder / "sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(PathExists(folder / "missing"));
    EXPECT_EQ(ReadFileBytes(folder / "plain.bin"), "p");
}

}  // namespace
}  // namespace halvorix::test
