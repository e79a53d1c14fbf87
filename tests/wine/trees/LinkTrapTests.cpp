// Links in a tree and links named as the tree, made as Unix symlinks from
// the Unix side by fixtures.py setup before this program runs, a folder of
// them for each test (the tests run side by side):
//   S:\trees-links-walk
//     outside\p1.txt, outside\deep\p2.txt   what must never be touched (hidden)
//     outside-file.txt, empty-outside\       likewise
//     walk\a.txt (10 bytes), walk\sub\b.txt (20 bytes)
//     walk\sub\out  -> outside               a link out of the tree
//     walk\sub\loop -> walk                  a link back to the tree's top
//     walk\up       -> trees-links-walk      a link above the tree
//     walk\sub\file-link.txt -> outside-file.txt
//     walk\empty-link -> empty-outside       a link to an empty folder
//   S:\trees-links-named
//     named -> outside2 (hidden), outside2\q.txt (5 bytes)
//     named-empty -> empty-outside2
//   S:\trees-links-shred
//     shred-link.txt -> precious.txt
// Links are never followed. Wine shows a link to a folder as a folder with
// FILE_ATTRIBUTE_REPARSE_POINT (0x410) and a link to a file as a plain
// file of its target's size, which DIRSIZE counts as listed (Windows lists
// a link with a size of 0), and opens the target on every open, so it cannot remove a link
// without its target: the links stay, with the folders that hold them, and
// DELTREE answers the empty text. On Windows a link is opened as itself and
// removed as a link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

using Listing = std::vector<std::string>;

constexpr DWORD kLinkAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

std::string Walk(const std::string& below) { return SandboxRoot() + "trees-links-walk\\" + below; }
std::string Named(const std::string& below) { return SandboxRoot() + "trees-links-named\\" + below; }
std::string Shred(const std::string& below) { return SandboxRoot() + "trees-links-shred\\" + below; }

bool IsFolderLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kLinkAttributes) == kLinkAttributes;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Hidden, as fixtures.py made them: an attribute reset through a link would
// show here.
constexpr DWORD kHiddenFolder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;

void ExpectOutsideWhole() {
    EXPECT_EQ(GetFileAttributesA(Walk("outside").c_str()), kHiddenFolder);
    EXPECT_EQ(ListTree(Walk("outside")), (Listing{"deep\\", "deep\\p2.txt", "p1.txt"}));
    EXPECT_EQ(ContentsOrMissing(Walk("outside\\p1.txt")), "precious one\n");
    EXPECT_EQ(ContentsOrMissing(Walk("outside\\deep\\p2.txt")), "precious two\n");
    EXPECT_EQ(ContentsOrMissing(Walk("outside-file.txt")), "precious file\n");
    EXPECT_TRUE(IsFolder(Walk("empty-outside")));
}

TEST(LinkTrap, LinksAreNeitherCountedNorWalkedNorFollowed) {
    for (const char* link : {"walk\\sub\\out", "walk\\sub\\loop", "walk\\up", "walk\\empty-link"}) {
        ASSERT_TRUE(IsFolderLink(Walk(link))) << link << " (made by fixtures.py)";
    }
    ASSERT_EQ(ContentsOrMissing(Walk("walk\\sub\\file-link.txt")), "precious file\n") << "made by fixtures.py";
    // The link to a file lists as a file of 14 bytes, its target's size,
    // and counts as listed: its target is read nowhere, and the links to
    // folders add nothing.
    EXPECT_EQ(Call({"DIRSIZE", Walk("walk")}), "44");
    EXPECT_EQ(Call({"DIRSIZE", Walk("walk\\")}), "44");
    EXPECT_EQ(Call({"DIRSIZE", Walk("walk\\sub")}), "34");
    // Named as the tree, a link holds nothing of its own.
    EXPECT_EQ(Call({"DIRSIZE", Walk("walk\\up")}), "0");
    EXPECT_EQ(Call({"DIRSIZE", Walk("walk\\sub\\file-link.txt")}), "-1");

    EXPECT_EQ(Call({"DELTREE", Walk("walk")}), "");
    EXPECT_EQ(ListTree(Walk("walk")), (Listing{"empty-link\\", "sub\\", "sub\\file-link.txt", "sub\\loop\\",
                                              "sub\\out\\", "up\\"}));
    for (const char* link : {"walk\\sub\\out", "walk\\sub\\loop", "walk\\up", "walk\\empty-link"}) {
        EXPECT_TRUE(IsFolderLink(Walk(link))) << link;
    }
    ExpectOutsideWhole();
    EXPECT_EQ(Call({"DIRSIZE", Walk("walk")}), "14");
}

// The tree named is itself a link: nothing in it is counted or deleted, and
// the link stays, as does a link to an empty folder, which a removal by its
// name would take with it under Wine.
TEST(LinkTrap, ALinkNamedAsTheTreeIsOnlyALink) {
    ASSERT_TRUE(IsFolderLink(Named("named"))) << "made by fixtures.py";
    ASSERT_TRUE(IsFolderLink(Named("named-empty"))) << "made by fixtures.py";
    EXPECT_EQ(Call({"DIRSIZE", Named("named")}), "0");
    EXPECT_EQ(Call({"DIRSIZE", Named("named-empty\\")}), "0");
    for (const char* form : {"named", "named\\"}) {
        EXPECT_EQ(Call({"DELTREE", Named(form)}), "") << form;
        EXPECT_TRUE(IsFolderLink(Named("named"))) << form;
        EXPECT_EQ(ContentsOrMissing(Named("outside2\\q.txt")), "qqqqq") << form;
        EXPECT_EQ(GetFileAttributesA(Named("outside2").c_str()), kHiddenFolder) << form;
    }
    EXPECT_EQ(Call({"DELTREE", Named("named-empty")}), "");
    EXPECT_TRUE(IsFolderLink(Named("named-empty")));
    EXPECT_TRUE(IsFolder(Named("empty-outside2")));
}

// SHRED of a name that is a link to a file: neither the link nor its
// target is overwritten, renamed or deleted.
TEST(LinkTrap, ShredOfALinkChangesNothing) {
    ASSERT_EQ(ContentsOrMissing(Shred("shred-link.txt")), "precious shred\n") << "made by fixtures.py";
    for (const char* passes : {"1", "0"}) {
        EXPECT_EQ(Call({"SHRED", Shred("shred-link.txt"), passes}), "");
        EXPECT_EQ(ContentsOrMissing(Shred("shred-link.txt")), "precious shred\n") << passes;
        EXPECT_EQ(ContentsOrMissing(Shred("precious.txt")), "precious shred\n") << passes;
    }
    EXPECT_EQ(ListTree(SandboxRoot() + "trees-links-shred"), (Listing{"precious.txt", "shred-link.txt"}));
}

}  // namespace
}  // namespace halvorix::test
