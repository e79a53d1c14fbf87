#include "portable/KernelChoice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <span>

namespace halvorix {
namespace {

struct FakeKernel {
    int id;
    bool (*supported)();
};

int g_asked = 0;
bool Yes() { return ++g_asked, true; }
bool No() { return ++g_asked, false; }

TEST(SelectKernel, FirstSupportedKernelOnceAndForAll) {
    struct Case {
        const char* what;
        FakeKernel kernels[3];
        int expected;
        int asked;  // supported() calls on the first selection
    };
    const Case kCases[] = {
        {"the fastest runs here", {{1, &Yes}, {2, &Yes}, {3, &Yes}}, 1, 1},
        {"the fastest does not", {{1, &No}, {2, &Yes}, {3, &Yes}}, 2, 2},
        {"only the last", {{1, &No}, {2, &No}, {3, &Yes}}, 3, 3},
        // The last kernel serves even should it, too, say no.
        {"none says yes", {{1, &No}, {2, &No}, {3, &No}}, 3, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::atomic<const FakeKernel*> selected{nullptr};
        g_asked = 0;
        EXPECT_EQ(SelectKernel(selected, std::span<const FakeKernel>(c.kernels)).id, c.expected);
        EXPECT_EQ(g_asked, c.asked);
        EXPECT_EQ(SelectKernel(selected, std::span<const FakeKernel>(c.kernels)).id, c.expected);
        EXPECT_EQ(g_asked, c.asked) << "the choice is kept, nothing is asked again";
    }
}

// A kernel can be supported and still be refused (one that fails a check of
// its own): the choice passes to the next, and sticks.
TEST(SelectKernel, FirstUsableKernelWhenTheCallerJudges) {
    const FakeKernel kernels[] = {{1, &Yes}, {2, &Yes}, {3, &Yes}};
    int judged = 0;
    const auto notTheFirst = [&judged](const FakeKernel& k) { return ++judged, k.supported() && k.id != 1; };
    std::atomic<const FakeKernel*> selected{nullptr};
    EXPECT_EQ(SelectKernel(selected, std::span<const FakeKernel>(kernels), notTheFirst).id, 2);
    EXPECT_EQ(SelectKernel(selected, std::span<const FakeKernel>(kernels), notTheFirst).id, 2);
    EXPECT_EQ(judged, 2);
    const auto none = [](const FakeKernel&) { return false; };
    EXPECT_EQ(FirstUsableKernel(std::span<const FakeKernel>(kernels), none).id, 3);
}

}  // namespace
}  // namespace halvorix
