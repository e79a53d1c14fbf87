// Directory links inside a tree and a link named as the tree. The links are
// Unix symlinks that the fixture script (fixtures.py setup) makes from
// the Unix side in S:\trees-links before this program runs:
//   outside\p1.txt, outside\deep\p2.txt   what must never be touched (hidden)
//   walk\a.txt (10 bytes), walk\sub\b.txt (20 bytes)
//   walk\sub\out  -> outside              a link out of the tree
//   walk\sub\loop -> walk                 a link back to the tree's top
//   walk\up       -> trees-links          a link above the tree
//   named -> outside2 (hidden), outside2\q.txt (5 bytes)
// Wine shows each link as a directory with FILE_ATTRIBUTE_REPARSE_POINT
// (0x410, plus the target's hidden bit) and cannot remove it: RemoveDirectoryA fails with 145. On Windows
// the links of walk would go and DELTREE would answer "1"; here they stay,
// with the folders that hold them, and DELTREE answers the empty text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

using Listing = std::vector<std::string>;

constexpr DWORD kLinkAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

std::string Trap(const std::string& below) { return SandboxRoot() + "trees-links\\" + below; }

bool IsLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kLinkAttributes) == kLinkAttributes;
}

// Hidden, as fixtures.py made them: an attribute reset through a link would
// show here.
constexpr DWORD kHiddenFolder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;

void ExpectOutsideWhole() {
    EXPECT_EQ(GetFileAttributesA(Trap("outside").c_str()), kHiddenFolder);
    EXPECT_EQ(GetFileAttributesA(Trap("outside2").c_str()), kHiddenFolder);
    EXPECT_EQ(ListTree(Trap("outside")), (Listing{"deep\\", "deep\\p2.txt", "p1.txt"}));
    EXPECT_EQ(ContentsOrMissing(Trap("outside\\p1.txt")), "precious one\n");
    EXPECT_EQ(ContentsOrMissing(Trap("outside\\deep\\p2.txt")), "precious two\n");
    EXPECT_EQ(ContentsOrMissing(Trap("outside2\\q.txt")), "qqqqq");
}

TEST(LinkTrap, LinksAreNeitherCountedNorWalkedNorFollowed) {
    for (const char* link : {"walk\\sub\\out", "walk\\sub\\loop", "walk\\up", "named"}) {
        ASSERT_TRUE(IsLink(Trap(link))) << link << " (made by fixtures.py)";
    }
    EXPECT_EQ(Call({"DIRSIZE", Trap("walk")}), "30");
    EXPECT_EQ(Call({"DIRSIZE", Trap("walk\\")}), "30");
    EXPECT_EQ(Call({"DIRSIZE", Trap("walk\\sub")}), "20");
    // Named as the tree, the link is walked: trees-links holds 13 + 13 bytes in
    // outside, 5 in outside2 and 30 in walk; the links below it are not walked.
    EXPECT_EQ(Call({"DIRSIZE", Trap("walk\\up")}), "61");

    EXPECT_EQ(Call({"DELTREE", Trap("walk")}), "");
    EXPECT_EQ(ListTree(Trap("walk")), (Listing{"sub\\", "sub\\loop\\", "sub\\out\\", "up\\"}));
    for (const char* link : {"walk\\sub\\out", "walk\\sub\\loop", "walk\\up"}) {
        EXPECT_TRUE(IsLink(Trap(link))) << link;
    }
    ExpectOutsideWhole();
    EXPECT_EQ(Call({"DIRSIZE", Trap("walk")}), "0");
}

// The tree named is itself a link: its target is walked for the size, but
// DELTREE removes only the link (which Wine cannot) and deletes nothing in it.
TEST(LinkTrap, ALinkNamedAsTheTreeIsOnlyALink) {
    ASSERT_TRUE(IsLink(Trap("named"))) << "made by fixtures.py";
    EXPECT_EQ(Call({"DIRSIZE", Trap("named")}), "5");
    for (const char* form : {"named", "named\\"}) {
        EXPECT_EQ(Call({"DELTREE", Trap(form)}), "") << form;
        EXPECT_TRUE(IsLink(Trap("named"))) << form;
        EXPECT_EQ(ContentsOrMissing(Trap("outside2\\q.txt")), "qqqqq") << form;
        EXPECT_EQ(GetFileAttributesA(Trap("outside2").c_str()), kHiddenFolder) << form;
    }
}

}  // namespace
}  // namespace halvorix::test
