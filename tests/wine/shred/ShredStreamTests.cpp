// SHRED of NTFS files, through the stand-in Windows file system of
// tests/support/WindowsFileSystem.h (Wine 8 keeps no named streams, no
// compression and no sparse ranges): every named data stream overwritten
// with the main one, compressed data stored in place first, and only a
// sparse file's ranges that hold data written. Each stream's bytes stay in
// a file of its own, which shows afterwards what its clusters held; a hard
// link does the same for the main stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "filesystem/NtFileApi.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowsFileSystem.h"

namespace halvorix::test {
namespace {

using Events = std::vector<std::string>;

constexpr char kLastPassByte = static_cast<char>(0xC1);

constexpr char kZone[] = ":Zone.Identifier:$DATA";
constexpr char kThumb[] = ":thumb:$DATA";

// Bytes that no pass writes.
std::string Original(std::size_t size, char first = 'a') {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i % 23);
    return bytes;
}

// A stream's bytes as a short text: "30 bytes of C1" where all are one
// byte, else how many and that they differ.
std::string Described(const std::string& bytes) {
    if (!bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [&](char c) { return c == bytes[0]; })) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned char>(bytes[0]);
        return std::to_string(bytes.size()) + " bytes of " + kDigits[byte >> 4] + kDigits[byte & 0xF];
    }
    return std::to_string(bytes.size()) + " bytes, not all one";
}

std::string WriteRun(const std::string& stream, const char* byte, std::size_t from, std::size_t to) {
    return "write " + stream + " " + byte + " " + std::to_string(from) + "-" + std::to_string(to);
}

// One pass over the streams in the order given, each flushed.
Events Pass(const char* byte, const std::vector<std::pair<std::string, std::size_t>>& streams) {
    Events events;
    for (const auto& [name, size] : streams) {
        if (size == 0) continue;
        events.push_back(WriteRun(name, byte, 0, size));
        events.push_back("flush " + name);
    }
    return events;
}

Events Joined(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The events up to the first rename, and whether what follows is renames
// and one deletion, then the file's own close.
Events BeforeTheRenames(const Events& events) {
    const auto rename = std::find(events.begin(), events.end(), "rename");
    const Events after(rename, events.end());
    const Events tail = {"delete", "close main"};
    const bool renamesThenDelete =
        after.size() >= tail.size() + 1 && std::equal(tail.begin(), tail.end(), after.end() - tail.size()) &&
        std::all_of(after.begin(), after.end() - tail.size(), [](const std::string& e) { return e == "rename"; });
    EXPECT_TRUE(renamesThenDelete) << ::testing::PrintToString(after);
    return Events(events.begin(), rename);
}

class ShredStreams : public ::testing::Test {
protected:
    ScratchFolder folder{"shred-streams"};
    const std::string victim = folder / "victim.bin";
    const std::string witness = folder / "witness.bin";
    const std::string zone = folder / "zone.stream";
    const std::string thumb = folder / "thumb.stream";

    // The file with its two streams, and the main stream's witness.
    StandInNtfsFile TwoStreams(std::size_t mainSize) {
        DeleteFileA(witness.c_str());  // a case before kept the file
        WriteFileBytes(victim, Original(mainSize));
        WriteFileBytes(zone, Original(30, 'A'));
        WriteFileBytes(thumb, Original(9000, 'K'));
        if (!CreateHardLinkA(witness.c_str(), victim.c_str(), nullptr)) ADD_FAILURE() << GetLastError();
        return StandInNtfsFile{.path = victim, .streams = {{kZone, zone}, {kThumb, thumb}}};
    }

    std::string Shred(StandInNtfsFile file, const char* passes = "1") {
        StandInFor(StandInWindows{.ntfsFiles = {std::move(file)}});
        return WindowsLibrary().Call({"SHRED", victim, passes});
    }

    // Nothing written to any stream, and the file under its name.
    void ExpectKeptWhole(std::size_t mainSize) {
        EXPECT_TRUE(PathExists(victim));
        EXPECT_TRUE(ReadFileBytes(witness) == Original(mainSize)) << "witness written";
        EXPECT_TRUE(ReadFileBytes(zone) == Original(30, 'A')) << "zone written";
        EXPECT_TRUE(ReadFileBytes(thumb) == Original(9000, 'K')) << "thumb written";
        for (const std::string& event : g_windowsSeen.ntfsEvents) {
            EXPECT_EQ(event.rfind("write", 0), std::string::npos) << event;
            EXPECT_NE(event, "rename");
            EXPECT_NE(event, "delete");
        }
    }
};

TEST_F(ShredStreams, EveryNamedStreamIsOverwrittenInEveryPassThenTheFileGoes) {
    struct Case {
        const char* what;
        std::size_t mainSize;
    };
    // An empty main stream with named streams that hold data is written like
    // any file with data: opened alone, its streams overwritten.
    for (const Case c : {Case{"5000 bytes in the main stream", 5000}, Case{"an empty main stream", 0}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Shred(TwoStreams(c.mainSize), "1"), "");
        const std::vector<std::pair<std::string, std::size_t>> streams = {
            {"main", c.mainSize}, {kZone, 30}, {kThumb, 9000}};
        EXPECT_EQ(BeforeTheRenames(g_windowsSeen.ntfsEvents),
                  Joined({Pass("3E", streams), Pass("C1", streams),
                          {std::string("close ") + kZone, std::string("close ") + kThumb}}));
        EXPECT_FALSE(PathExists(victim));
        EXPECT_EQ(Described(ReadFileBytes(witness)), Described(std::string(c.mainSize, kLastPassByte)));
        EXPECT_EQ(Described(ReadFileBytes(zone)), Described(std::string(30, kLastPassByte)));
        EXPECT_EQ(Described(ReadFileBytes(thumb)), Described(std::string(9000, kLastPassByte)));
        for (const std::string& name : {witness, zone, thumb}) ASSERT_TRUE(DeleteFileA(name.c_str()));
    }
}

// FAT, CDFS and the Unix file systems under Wine refuse the query: the main
// stream is all the file has, and SHRED goes on as for any file.
TEST_F(ShredStreams, AFileSystemWithoutStreamsGetsTheMainStreamShredded) {
    for (const NTSTATUS status : {kStatusInvalidParameter, kStatusNotImplemented, kStatusInvalidInfoClass,
                                  kStatusNotSupported, kStatusInvalidDeviceRequest}) {
        SCOPED_TRACE(::testing::Message() << std::hex << status);
        StandInNtfsFile file = TwoStreams(5000);
        file.listStatus = status;
        EXPECT_EQ(Shred(file), "");
        EXPECT_EQ(BeforeTheRenames(g_windowsSeen.ntfsEvents), Joined({Pass("3E", {{"main", 5000}}),
                                                                       Pass("C1", {{"main", 5000}})}));
        EXPECT_FALSE(PathExists(victim));
        EXPECT_EQ(Described(ReadFileBytes(witness)), Described(std::string(5000, kLastPassByte)));
        EXPECT_TRUE(ReadFileBytes(zone) == Original(30, 'A')) << "a stream no list gave written";
        for (const std::string& name : {witness, zone, thumb}) ASSERT_TRUE(DeleteFileA(name.c_str()));
    }
}

TEST_F(ShredStreams, AListThatNeedsALargerBufferIsAskedForAgain) {
    StandInNtfsFile file = TwoStreams(100);
    file.listBytesNeeded = 6000;  // more than the first buffer
    EXPECT_EQ(Shred(file), "");
    EXPECT_FALSE(PathExists(victim));
    EXPECT_EQ(Described(ReadFileBytes(zone)), Described(std::string(30, kLastPassByte)));
    EXPECT_EQ(Described(ReadFileBytes(thumb)), Described(std::string(9000, kLastPassByte)));
}

// A stream that cannot be listed, opened alone or held to the file leaves
// data that the deletion would free unwritten: the whole file stays as it
// is, as a file held by another program does.
TEST_F(ShredStreams, AFileWithAStreamOutOfReachIsKeptWhole) {
    enum class Held { kNone, kZone, kThumb };
    struct Case {
        const char* what;
        void (*change)(StandInNtfsFile&);
        Held held;
        const char* passes;
    };
    const Case cases[] = {
        {"a record past the end of the list", [](StandInNtfsFile& f) { f.listPastItsEnd = true; }, Held::kNone, "1"},
        {"the list refused for another reason", [](StandInNtfsFile& f) { f.listStatus = kStatusAccessDenied; },
         Held::kNone, "1"},
        {"a list said to be longer than its buffer", [](StandInNtfsFile& f) { f.listOverstated = true; }, Held::kNone,
         "1"},
        {"a stream held by another program", [](StandInNtfsFile&) {}, Held::kThumb, "1"},
        {"a stream whose handle shows another file's id", [](StandInNtfsFile& f) { f.streams[1].otherFileId = true; },
         Held::kNone, "1"},
        {"zero passes: a stream held keeps the file too", [](StandInNtfsFile&) {}, Held::kZone, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInNtfsFile file = TwoStreams(5000);
        c.change(file);
        UniqueHandle held;
        if (c.held != Held::kNone) {
            const std::string& stream = c.held == Held::kZone ? zone : thumb;
            held.reset(CreateFileA(stream.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held) << GetLastError();
        }
        EXPECT_EQ(Shred(file, c.passes), "");
        ExpectKeptWhole(5000);
    }
}

// A stream whose write fails is a failing medium: no further write or
// pass, and the file stays under its name, its other streams as the
// passes left them.
TEST_F(ShredStreams, AFailedWriteToAStreamKeepsTheFile) {
    StandInNtfsFile file = TwoStreams(5000);
    file.streams[0].writesFail = true;
    EXPECT_EQ(Shred(file, "2"), "");
    EXPECT_EQ(g_windowsSeen.ntfsEvents,
              (Events{WriteRun("main", "3E", 0, 5000), "flush main", std::string("write ") + kZone + " failed",
                      std::string("close ") + kZone, std::string("close ") + kThumb, "close main"}));
    EXPECT_TRUE(PathExists(victim));
    EXPECT_EQ(Described(ReadFileBytes(witness)), Described(std::string(5000, '\x3E')));
    EXPECT_TRUE(ReadFileBytes(thumb) == Original(9000, 'K')) << "thumb written after the failure";
}

// NTFS writes compressed data to new clusters: the data is stored
// uncompressed first, so that the passes land on it; where the system
// refuses (no room for the uncompressed data), the passes run all the same.
TEST_F(ShredStreams, ACompressedFileIsStoredUncompressedBeforeTheFirstPass) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "stored uncompressed");
        StandInNtfsFile file = TwoStreams(5000);
        file.attributes = FILE_ATTRIBUTE_COMPRESSED;
        file.compressionRefused = refused;
        EXPECT_EQ(Shred(file), "");
        const std::string suffix = refused ? " (refused)" : "";
        const std::vector<std::pair<std::string, std::size_t>> streams = {{"main", 5000}, {kZone, 30}, {kThumb, 9000}};
        EXPECT_EQ(BeforeTheRenames(g_windowsSeen.ntfsEvents),
                  Joined({{"uncompress main" + suffix, std::string("uncompress ") + kZone + suffix,
                           std::string("uncompress ") + kThumb + suffix},
                          Pass("3E", streams),
                          Pass("C1", streams),
                          {std::string("close ") + kZone, std::string("close ") + kThumb}}));
        EXPECT_FALSE(PathExists(victim));
        for (const std::string& name : {witness, zone, thumb}) ASSERT_TRUE(DeleteFileA(name.c_str()));
    }
}

// A hole of a sparse file holds no data: writing it would only take room.
// The ranges that hold data are written, however many answers they take;
// where the system cannot say, or says what cannot be so (ranges out of
// order, more to come yet none given), the whole length is, as for any file.
TEST_F(ShredStreams, OnlyTheRangesOfASparseFileThatHoldDataAreWritten) {
    constexpr std::size_t kSize = 1 << 20;
    const std::vector<StandInByteRange> allocated = {{0, 4096}, {65536, 5000}, {kSize - 100, 4096}};
    struct Case {
        const char* what;
        std::size_t rangesPerAnswer;
        bool refused;
        bool reversed;  // the ranges answered from the last to the first
        bool whole;     // the whole length written
    };
    const Case cases[] = {
        {"one answer", 64, false, false, false},
        {"one range an answer", 1, false, false, false},
        {"the query refused", 64, true, false, true},
        {"ranges out of order", 64, false, true, true},
        {"more to come, none given", 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(victim, Original(kSize));
        ASSERT_TRUE(CreateHardLinkA(witness.c_str(), victim.c_str(), nullptr)) << GetLastError();
        StandInNtfsFile file{.path = victim};
        file.attributes = FILE_ATTRIBUTE_SPARSE_FILE;
        file.allocated = allocated;
        if (c.reversed) std::reverse(file.allocated.begin(), file.allocated.end());
        file.rangesPerAnswer = c.rangesPerAnswer;
        file.rangesRefused = c.refused;
        EXPECT_EQ(Shred(file), "");
        // The last range reaches past the end: only what lies within it.
        const Events ranges = c.whole ? Events{WriteRun("main", "3E", 0, kSize)}
                                      : Events{WriteRun("main", "3E", 0, 4096), WriteRun("main", "3E", 65536, 70536),
                                               WriteRun("main", "3E", kSize - 100, kSize)};
        Events expected = ranges;
        expected.push_back("flush main");
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            std::string last = ranges[i];
            last.replace(last.find("3E"), 2, "C1");
            expected.push_back(last);
        }
        expected.push_back("flush main");
        EXPECT_EQ(BeforeTheRenames(g_windowsSeen.ntfsEvents), expected);
        EXPECT_FALSE(PathExists(victim));
        std::string left = Original(kSize);
        if (c.whole) {
            left.assign(kSize, kLastPassByte);
        } else {
            for (const StandInByteRange& range : allocated) {
                const std::size_t end = std::min<std::size_t>(kSize, range.offset + range.length);
                std::fill(left.begin() + range.offset, left.begin() + end, kLastPassByte);
            }
        }
        EXPECT_TRUE(ReadFileBytes(witness) == left) << "the holes keep what they held, the ranges the last pass";
        ASSERT_TRUE(DeleteFileA(witness.c_str()));
    }
}

}  // namespace
}  // namespace halvorix::test
