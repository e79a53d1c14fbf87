// SHRED of reparse points as Windows has them, through the stand-in Windows
// file system of tests/support/WindowsFileSystem.h (Wine 8 follows every
// link and lists no reparse file). A hard link made before the call shows
// what the passes left on the file's data once its name is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/WindowsFileSystem.h"

namespace halvorix::test {
namespace {

using Names = std::vector<std::string>;

constexpr char kLastPassByte = static_cast<char>(0xC1);

// A placeholder of a sync provider and a deduplicated file are ordinary
// files: on Windows a write through a handle opened with
// FILE_OPEN_REPARSE_POINT bypasses their filter and misses the data, so the
// passes must go through a handle that the filter serves.
TEST(ShredReparsePoints, APlaceholderOrDeduplicatedFileIsShredThroughItsFilter) {
    struct Case {
        const char* what;
        ULONG tag;
    };
    constexpr Case kCases[] = {{"cloud placeholder", kTagCloud3}, {"deduplicated file", kTagDedup}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("shred-reparse");
        const std::string victim = folder / "victim.bin";
        const std::string witness = folder / "witness.bin";
        const std::string original(5000, 'p');  // more than a block of the passes
        WriteFileBytes(victim, original);
        ASSERT_TRUE(CreateHardLinkA(witness.c_str(), victim.c_str(), nullptr)) << GetLastError();
        StandInFor(StandInWindows{.reparsePoints = {{victim, c.tag}}});
        EXPECT_EQ(WindowsLibrary().Call({"SHRED", victim, "1"}), "");
        EXPECT_FALSE(PathExists(victim));
        EXPECT_EQ(g_windowsSeen.writesBesideTheData, Names{}) << "passes written beside the file's data";
        const std::string left = ReadFileBytes(witness);
        EXPECT_EQ(left.size(), original.size());
        EXPECT_EQ(std::count(left.begin(), left.end(), kLastPassByte), std::ptrdiff_t{5000})
            << "bytes of the last pass";
    }
}

// A symbolic link to a file, opened as itself on Windows: SHRED refuses it
// on its handle. Neither the link nor its target is written, renamed or
// deleted.
TEST(ShredReparsePoints, ALinkOpenedAsItselfIsRefused) {
    ScratchFolder folder("shred-reparse-link");
    UnixLinks links;
    const std::string precious = "precious bytes";
    WriteFileBytes(folder / "precious.txt", precious);
    links.Make(folder / "link.txt", "precious.txt");
    for (const char* passes : {"1", "0"}) {
        SCOPED_TRACE(std::string("passes ") + passes);
        StandInFor(StandInWindows{.reparsePoints = {{folder / "link.txt", kTagSymlink}}});
        EXPECT_EQ(WindowsLibrary().Call({"SHRED", folder / "link.txt", passes}), "");
        EXPECT_EQ(g_windowsSeen.linksOpened, Names{folder / "link.txt"}) << "refused before its own handle";
        EXPECT_EQ(g_windowsSeen.linksRemoved, Names{});
        EXPECT_EQ(g_windowsSeen.writesBesideTheData, Names{});
        EXPECT_EQ(g_windowsSeen.linkChanges, Names{});
        EXPECT_TRUE(PathExists(folder / "link.txt"));
        EXPECT_EQ(ReadFileBytes(folder / "precious.txt"), precious);
    }
}

}  // namespace
}  // namespace halvorix::test
