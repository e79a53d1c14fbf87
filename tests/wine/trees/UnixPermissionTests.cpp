// Folders whose Unix permissions stand in the way, as the unprivileged user
// meets them (as root Wine ignores permissions). A Windows program cannot
// change Unix permissions, so fixtures.py setup makes these trees in
// S:\trees-unix before the program runs:
//   denied-tree\a.bin (100 bytes), denied-tree\open\b.bin (20 bytes),
//   denied-tree\denied\keep.bin (7 bytes)    denied is mode 0300: it may be
//                                            entered but not listed
//   readonly-tree\top.bin (3 bytes), readonly-tree\ro\f1.bin (5 bytes),
//   readonly-tree\ro\inner\f2.bin (6 bytes)  ro and inner are mode 0555,
//                                            which Wine shows as read-only
//   fixed-names\target.bin (5000 bytes)     fixed-names is mode 0555: its
//                                            entries cannot be renamed
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

using Listing = std::vector<std::string>;

std::string Unix(const std::string& below) { return SandboxRoot() + "trees-unix\\" + below; }

TEST(UnixPermissions, AFolderThatDeniesListingCountsZeroAndKeepsItsEntries) {
    ASSERT_TRUE(PathExists(Unix("denied-tree\\denied\\keep.bin"))) << "made by fixtures.py";
    WIN32_FIND_DATAA entry;
    {
        const UniqueFind find(FindFirstFileA(Unix("denied-tree\\denied\\*").c_str(), &entry));
        ASSERT_FALSE(find) << "the listing is not denied: does the program run as the unprivileged user?";
    }
    EXPECT_EQ(Call({"DIRSIZE", Unix("denied-tree")}), "120");
    EXPECT_EQ(Call({"DIRSIZE", Unix("denied-tree\\denied")}), "0");
    EXPECT_EQ(Call({"DIRSIZE", Unix("denied-tree\\denied\\"), "FORMAT"}), "0 B");

    EXPECT_EQ(Call({"DELTREE", Unix("denied-tree")}), "");
    EXPECT_EQ(ListTree(Unix("denied-tree")), Listing{"denied\\"});
    EXPECT_EQ(ContentsOrMissing(Unix("denied-tree\\denied\\keep.bin")), "kkkkkkk");
}

// Under Wine a read-only folder is one without write permission, and its
// entries cannot go until that attribute is reset (DeleteFileA even reports
// success for a file that stays).
TEST(UnixPermissions, ReadOnlyFoldersAreEmptiedAndRemoved) {
    for (const char* folder : {"readonly-tree\\ro", "readonly-tree\\ro\\inner"}) {
        const DWORD attributes = GetFileAttributesA(Unix(folder).c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << folder << " (made by fixtures.py)";
        ASSERT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u) << folder << " does not show as read-only";
    }
    EXPECT_EQ(Call({"DIRSIZE", Unix("readonly-tree")}), "14");
    EXPECT_EQ(Call({"DELTREE", Unix("readonly-tree")}), "1");
    EXPECT_FALSE(PathExists(Unix("readonly-tree")));
}

// SHRED where no rename can be made: the file is overwritten and stays
// under its name, and no other name holds a copy of it.
TEST(UnixPermissions, AShredThatCannotRenameLeavesTheFileOverwrittenUnderItsNameAndNoCopy) {
    ASSERT_EQ(ListTree(Unix("fixed-names")), Listing{"target.bin"}) << "made by fixtures.py";
    EXPECT_EQ(Call({"SHRED", Unix("fixed-names\\target.bin"), "1"}), "");
    EXPECT_EQ(ListTree(Unix("fixed-names")), Listing{"target.bin"});
    EXPECT_EQ(ContentsOrMissing(Unix("fixed-names\\target.bin")), std::string(5000, static_cast<char>(0xC1)));
}

}  // namespace
}  // namespace halvorix::test
