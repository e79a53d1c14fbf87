// Listings that break off in the middle, which Wine cannot be made to do on
// its own: through the library copy of ListingStandIns.h, as the NT family
// and as win98.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/support/TestSupport.h"
#include "tests/wine/trees/ListingStandIns.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

// 1 + 2 + 4 + ... : any sum names the files that went into it.
constexpr TreeEntry kTree[] = {
    {"a.bin", 1, 0},           {"keep\\", 0, 0},          {"keep\\b.bin", 2, 0},     {"broken\\", 0, 0},
    {"broken\\c.bin", 4, 0},   {"broken\\d.bin", 8, 0},   {"broken\\e.bin", 16, 0},  {"broken\\sub\\", 0, 0},
    {"broken\\sub\\f.bin", 32, 0}, {"z.bin", 64, kHidden},
};

struct BreakCase {
    DWORD error;
    int entriesBeforeBreak;
    bool counted;  // else the answer is -1
};

TEST(BrokenListing, DirSizeHasNoCountWhenAListingBreaksOff) {
    ScratchFolder folder("broken-dirsize");
    BuildTree(folder.path(), kTree);
    ASSERT_EQ(StandInLibrary().Call({"DIRSIZE", folder.path()}), "127");
    constexpr BreakCase kCases[] = {
        {ERROR_NO_MORE_FILES, 0, true},  {ERROR_NO_MORE_FILES, 3, true},    {ERROR_ACCESS_DENIED, 0, false},
        {ERROR_ACCESS_DENIED, 3, false}, {ERROR_NOT_READY, 5, false},       {ERROR_MORE_DATA, 1, false},
        {ERROR_FILE_NOT_FOUND, 2, false},
    };
    for (const BreakCase& c : kCases) {
        BreakListing(folder / "broken", c.entriesBeforeBreak, c.error);
        const std::string answer = StandInLibrary().Call({"DIRSIZE", folder.path()});
        EXPECT_EQ(g_log.openFinds, 0) << "error " << c.error;
        if (!c.counted) {
            EXPECT_EQ(answer, "-1") << "error " << c.error;
            continue;
        }
        // What the broken listing returned counts; the rest of it does not.
        std::uint64_t expected = 1 + 2 + 64;
        for (const std::string& name : g_log.listedBeforeBreak) {
            for (const TreeEntry& entry : kTree) {
                if ("broken\\" + name == entry.path) expected += entry.bytes;
                if ("broken\\" + name + "\\" == entry.path) expected += 32;
            }
        }
        EXPECT_EQ(answer, std::to_string(expected)) << "error " << c.error;
    }
    // The top listing itself, and with FORMAT.
    BreakListing(folder.path(), 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(StandInLibrary().Call({"DIRSIZE", folder.path(), "format"}), "-1 B");
    EXPECT_EQ(g_log.openFinds, 0);
}

TEST(BrokenListing, DelTreeDeletesWhatWasListedAndKeepsTheRest) {
    for (const DWORD error : {ERROR_ACCESS_DENIED, ERROR_NO_MORE_FILES}) {
        ScratchFolder folder("broken-deltree");
        BuildTree(folder.path(), kTree);
        BreakListing(folder / "broken", 3, error);
        EXPECT_EQ(StandInLibrary().Call({"DELTREE", folder.path()}), "") << "error " << error;
        EXPECT_EQ(g_log.openFinds, 0);
        EXPECT_EQ(g_log.mostOpenWhileChanging, 0) << "a find handle was open while entries were deleted";

        Listing expected = {"broken\\"};
        const Listing all = {"c.bin", "d.bin", "e.bin", "sub\\", "sub\\f.bin"};
        for (const std::string& entry : all) {
            const std::string top = entry.substr(0, entry.find('\\'));
            if (std::find(g_log.listedBeforeBreak.begin(), g_log.listedBeforeBreak.end(), top) ==
                g_log.listedBeforeBreak.end()) {
                expected.push_back("broken\\" + entry);
            }
        }
        ASSERT_LT(g_log.listedBeforeBreak.size(), 4u) << "the listing did not break off";
        EXPECT_EQ(ListTree(folder.path()), expected) << "error " << error;
    }
}

}  // namespace
}  // namespace halvorix::test
