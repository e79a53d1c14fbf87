// The checks of an entry opened through its folder's handle
// (filesystem/CheckedEntry.h) as the walk by handle makes them, each against
// what only it catches, made through the library copy of
// ListingStandIns.h.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/wine/trees/ListingStandIns.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

// Each row makes one thing happen that only one check of the walk by handle
// stands against, on a tree of its own beside a precious folder:
//   T\a.bin (1 byte, read-only), T\sub\b.bin (2), T\sub\c.bin (4);
//   precious\p.bin, what must never be touched.
// Every open relative to a folder must also keep from following a link
// (Wine follows links all the same: only the open's options show it).
struct HandleWalkCase {
    const char* what;
    const char* keyword;
    NativeFaults (*faults)(const std::string& top, const std::string& tree);
    const char* answer;
    Listing left;  // what stays of T, relative to it; "(gone)" when T itself went
};

constexpr TreeEntry kHandleTree[] = {
    {"T\\", 0, 0}, {"T\\a.bin", 1, kReadOnly}, {"T\\sub\\", 0, 0}, {"T\\sub\\b.bin", 2, 0},
    {"T\\sub\\c.bin", 4, 0}, {"precious\\", 0, 0}, {"precious\\p.bin", 8, 0},
};

const HandleWalkCase kHandleWalkCases[] = {
    {"T\\sub swapped for the precious folder between the listing and its open: another file id", "DELTREE",
     [](const std::string& top, const std::string& tree) {
         return NativeFaults{.swapBeforeOpen = tree + "\\sub", .swapIn = top + "\\precious", .parking = top + "\\parked"};
     },
     "", {"sub\\", "sub\\p.bin"}},
    {"the same swap, counted", "DIRSIZE",
     [](const std::string& top, const std::string& tree) {
         return NativeFaults{.swapBeforeOpen = tree + "\\sub", .swapIn = top + "\\precious", .parking = top + "\\parked"};
     },
     "1", {"a.bin", "sub\\", "sub\\p.bin"}},
    {"T\\sub listed as a link, opened as no link", "DELTREE",
     [](const std::string&, const std::string& tree) { return NativeFaults{.listedAsLink = tree + "\\sub"}; }, "",
     {"sub\\", "sub\\b.bin", "sub\\c.bin"}},
    {"the same link, counted", "DIRSIZE",
     [](const std::string&, const std::string& tree) { return NativeFaults{.listedAsLink = tree + "\\sub"}; }, "1",
     {"a.bin", "sub\\", "sub\\b.bin", "sub\\c.bin"}},
    {"no handle shows the read-only attribute: the delete is refused, then made after a reset", "DELTREE",
     [](const std::string&, const std::string&) { return NativeFaults{.hideReadOnly = true}; }, "1", {"(gone)"}},
    {"T's own delete reports success and does nothing", "DELTREE",
     [](const std::string&, const std::string& tree) { return NativeFaults{.deleteIgnored = tree}; }, "", {}},
    {"T renamed while DELTREE is inside it", "DELTREE",
     [](const std::string& top, const std::string& tree) {
         return NativeFaults{.renameWhileIn = tree, .renamedTo = top + "\\renamed"};
     },
     "1", {"(gone)"}},
};

TEST(HandleWalk, EachCheckStandsAgainstWhatOnlyItCatches) {
    if (Persona() == "win98") GTEST_SKIP() << "the 9x family walks by path";
    for (const HandleWalkCase& c : kHandleWalkCases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("handle-walk");
        BuildTree(folder.path(), kHandleTree);
        const std::string tree = folder / "T";
        g_log = ListingLog{};
        const NativeFaults faults = c.faults(folder.path(), tree);
        g_native = faults;
        g_nativeSeen = {};
        const std::string answer = StandInLibrary().Call({c.keyword, tree});
        const NativeSeen seen = std::exchange(g_nativeSeen, NativeSeen{});
        g_native = {};
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(PathExists(tree) ? ListTree(tree) : Listing{"(gone)"}, c.left);
        EXPECT_EQ(seen.followingOpens, Listing{}) << "opened relative to a folder, following a link";
        if (!faults.swapBeforeOpen.empty()) {
            EXPECT_TRUE(seen.swapped) << "no swap was made";
        }
        if (!faults.renameWhileIn.empty()) {
            EXPECT_TRUE(seen.renameTried) << "no rename was tried";
            EXPECT_FALSE(seen.renamed) << "the folder DELTREE is in was renamed away meanwhile";
        }
        // The precious folder, wherever the swap put it, holds what it held.
        const std::string precious = PathExists(folder / "precious") ? folder / "precious" : tree + "\\sub";
        EXPECT_EQ(ContentsOrMissing(precious + "\\p.bin"), FileBytes("precious\\p.bin", 8));
    }
}

}  // namespace
}  // namespace halvorix::test
