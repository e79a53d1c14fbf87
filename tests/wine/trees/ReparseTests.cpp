// DIRSIZE and DELTREE over reparse points as Windows has them, through the
// stand-in Windows file system of tests/support/WindowsFileSystem.h: Wine 8
// gives every reparse point tag 0, lists no reparse file, follows every link
// and refuses the extended disposition, so none of these branches runs on
// its own answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/WindowsFileSystem.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

using Listing = std::vector<std::string>;

// 1 + 2 + 4 + ... : any sum names the files that went into it. Beside the
// tree, what its links lead to, which must never be counted or touched.
constexpr TreeEntry kReparseTree[] = {
    {"T\\", 0, 0},
    {"T\\a.bin", 1, 0},
    {"T\\cloud\\", 0, 0},
    {"T\\cloud\\c.bin", 2, 0},
    {"T\\cloud\\deep\\", 0, 0},
    {"T\\cloud\\deep\\d.bin", 4, 0},
    {"T\\placeholder.bin", 8, 0},
    {"T\\dedup.bin", 16, 0},
    {"junction-target\\", 0, 0},
    {"junction-target\\j.bin", 32, 0},
    {"outside\\", 0, 0},
    {"outside\\o.bin", 64, 0},
};

// The tree's links, made from the Unix side, and the tags the stand-in
// answers for each entry: on Windows a junction (a mount point tag) and a
// directory symbolic link are name surrogates; a cloud placeholder folder
// and file and a deduplicated file are not ([MS-FSCC] 2.1.2.1).
StandInWindows ReparseTree(const ScratchFolder& folder, UnixLinks& links) {
    BuildTree(folder.path(), kReparseTree);
    links.Make(folder / "T\\junction", "../junction-target");
    links.Make(folder / "T\\dirlink", "../outside");
    return StandInWindows{.reparsePoints = {
                              {folder / "T\\junction", kTagMountPoint},
                              {folder / "T\\dirlink", kTagSymlink},
                              {folder / "T\\cloud", kTagCloud},
                              {folder / "T\\placeholder.bin", kTagCloud3},
                              {folder / "T\\dedup.bin", kTagDedup},
                          }};
}

void ExpectTargetsWhole(const ScratchFolder& folder) {
    EXPECT_EQ(ListTree(folder / "junction-target"), Listing{"j.bin"});
    EXPECT_EQ(ListTree(folder / "outside"), Listing{"o.bin"});
    EXPECT_EQ(ContentsOrMissing(folder / "junction-target\\j.bin"), FileBytes("junction-target\\j.bin", 32));
    EXPECT_EQ(ContentsOrMissing(folder / "outside\\o.bin"), FileBytes("outside\\o.bin", 64));
}

// DIRSIZE counts the placeholders and the deduplicated file as the files and
// folders they are, the placeholder folder walked into, and neither the
// junction nor the directory link, which are never walked into (Windows
// opens them as themselves: their own folders are empty).
TEST(ReparsePoints, DirSizeCountsWhatIsNoLinkAndDelTreeRemovesLinksAsLinks) {
    ScratchFolder folder("reparse-walk");
    UnixLinks links;
    StandInFor(ReparseTree(folder, links));
    // 1 + 2 + 4 + 8 + 16; today's walk skipped the placeholder folder (25).
    EXPECT_EQ(WindowsLibrary().Call({"DIRSIZE", folder / "T"}), "31");
    EXPECT_EQ(g_windowsSeen.linksListed, Listing{}) << "a link was walked into";

    // DELTREE removes the links as links, through their own handles, and
    // everything else as ordinary files and folders; the targets stay.
    EXPECT_EQ(WindowsLibrary().Call({"DELTREE", folder / "T"}), "1");
    EXPECT_FALSE(PathExists(folder / "T"));
    std::vector<std::string> removed = g_windowsSeen.linksRemoved;
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (Listing{folder / "T\\dirlink", folder / "T\\junction"}));
    EXPECT_EQ(g_windowsSeen.linksListed, Listing{}) << "a link was walked into";
    EXPECT_EQ(g_windowsSeen.linkChanges, Listing{}) << "a link was changed as if it were a folder";
    EXPECT_EQ(g_windowsSeen.writesBesideTheData, Listing{});
    ExpectTargetsWhole(folder);
}

// Windows 10 1607 and later take FileDispositionInformationEx: the library
// asks for the deletion with POSIX semantics (the name goes at once, while
// another handle shares the deletion), once per entry, and never falls back
// when it is taken. A read-only file (which this disposition does not delete
// unless told to ignore the attribute) has its attributes reset first. Wine
// refuses it with error 87, and the classic disposition follows each time.
TEST(ReparsePoints, TheExtendedDispositionAsksForPosixSemantics) {
    constexpr TreeEntry kTree[] = {
        {"T\\", 0, 0}, {"T\\a.bin", 1, 0}, {"T\\ro.bin", 2, kReadOnly}, {"T\\sub\\", 0, 0}, {"T\\sub\\b.bin", 4, 0},
    };
    constexpr ULONG kPosixDelete = kFileDispositionDelete | kFileDispositionPosixSemantics;
    for (const bool windows10 : {true, false}) {
        SCOPED_TRACE(windows10 ? "extended disposition taken (Windows 10)" : "refused, as Wine does");
        ScratchFolder folder("reparse-disposition");
        BuildTree(folder.path(), kTree);
        WriteFileBytes(folder / "shred.bin", "shred me");
        StandInFor(StandInWindows{.reparsePoints = {}, .extendedDisposition = windows10});
        EXPECT_EQ(WindowsLibrary().Call({"DELTREE", folder / "T"}), "1");
        EXPECT_EQ(WindowsLibrary().Call({"SHRED", folder / "shred.bin", "1"}), "");
        EXPECT_FALSE(PathExists(folder / "T"));
        EXPECT_FALSE(PathExists(folder / "shred.bin"));
        // T\a.bin, T\ro.bin, T\sub\b.bin, T\sub, T, shred.bin
        EXPECT_EQ(g_windowsSeen.extendedDispositions, std::vector<ULONG>(6, kPosixDelete));
        EXPECT_EQ(g_windowsSeen.classicDispositions, windows10 ? 0 : 6);
    }
}

}  // namespace
}  // namespace halvorix::test
