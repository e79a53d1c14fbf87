// DELONREBOOT called 100,000 times. Each accepted request appends to the
// system's list of pending renames (PendingFileRenameOperations), which the
// system rewrites whole on every request; left to grow, 100,000 requests
// would make each call slower than the last and leave a list of megabytes
// for the next restart. So the list is put back as the test found it every
// kRequestsBetweenResets requests, and once more at the end, on every path.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/PendingRenames.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/leaks/LeakRun.h"

namespace halvorix::test {
namespace {

constexpr int kRequestsBetweenResets = 64;

TEST(DelOnRebootLeak, ManyCallsKeepNothing) {
    ScratchFolder folder{"leaks-reboot"};
    const std::string doomed = folder / "doomed.txt";
    WriteFileBytes(doomed, "doomed");
    const PendingRenamesKeeper keeper;
    AnswerTally tally;
    int requests = 0;
    const auto step = [&](int call) {
        if (call % 8 == 7) {
            tally.Expect(Call({"DELONREBOOT", ""}), "", "empty path");
            return;
        }
        tally.Expect(Call({call % 7 == 6 ? "delonreboot" : "DELONREBOOT", doomed}), "1", "existing file");
        if (++requests % kRequestsBetweenResets == 0) keeper.Reset();
    };
    // The first request must show in the list, or the calls would test nothing.
    step(0);
    const PendingRenames afterOne = keeper.Current();
    EXPECT_TRUE(afterOne.present && afterOne.bytes.size() > keeper.found().bytes.size())
        << "the request did not reach PendingFileRenameOperations";
    keeper.Reset();
    const int calls = LeakCalls(kLeakCalls);
    const LeakRun run = RunLeakCalls(step, calls);
    ExpectNoLeak("DELONREBOOT", run, tally, calls);
    keeper.Reset();
    EXPECT_TRUE(keeper.Current() == keeper.found());
}

}  // namespace
}  // namespace halvorix::test
