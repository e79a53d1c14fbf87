// The meters the leak tests rely on, shown to move when the test itself
// takes handles and memory on purpose.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/wine/leaks/LeakRun.h"
#include "tests/wine/leaks/ProcessMeters.h"

namespace halvorix::test {
namespace {

constexpr int kDeliberateHandles = 100;
constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kDeliberateLeak = 10 * kMiB;
// Small blocks, as a leak of a few dozen bytes per call would leave them.
constexpr std::size_t kLeakBlock = 40;

TEST(ProcessMeters, HandleListSeesHandlesOpenedAndClosed) {
    const std::int64_t before = CountOwnHandles();
    const std::int64_t reportedBefore = ReportedHandleCount();
    std::int64_t during = 0;
    std::int64_t reportedDuring = 0;
    {
        std::vector<UniqueHandle> events;
        for (int i = 0; i < kDeliberateHandles; ++i) {
            events.emplace_back(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
            ASSERT_TRUE(events.back()) << ::GetLastError();
        }
        during = CountOwnHandles();
        reportedDuring = ReportedHandleCount();
    }
    const std::int64_t after = CountOwnHandles();
    std::printf("handle list: %lld, %lld with %d more, %lld after; GetProcessHandleCount: %lld, %lld\n",
                static_cast<long long>(before), static_cast<long long>(during), kDeliberateHandles,
                static_cast<long long>(after), static_cast<long long>(reportedBefore),
                static_cast<long long>(reportedDuring));
    EXPECT_EQ(during, before + kDeliberateHandles);
    EXPECT_EQ(after, before);
}

TEST(ProcessMeters, CommittedPrivateMemorySeesDeliberateLeak) {
    const std::int64_t committedBefore = CommittedPrivateBytes();
    const std::int64_t reportedBefore = ReportedPrivateUsage();
    std::vector<void*> blocks;
    blocks.reserve(kDeliberateLeak / kLeakBlock);
    for (std::int64_t i = 0; i < kDeliberateLeak / static_cast<std::int64_t>(kLeakBlock); ++i) {
        blocks.push_back(std::malloc(kLeakBlock));
    }
    const std::int64_t committedDuring = CommittedPrivateBytes();
    const std::int64_t reportedDuring = ReportedPrivateUsage();
    for (void* block : blocks) std::free(block);
    std::printf("committed private: %lld, %lld with the leak; PrivateUsage: %lld, %lld\n",
                static_cast<long long>(committedBefore), static_cast<long long>(committedDuring),
                static_cast<long long>(reportedBefore), static_cast<long long>(reportedDuring));
    EXPECT_GE(committedDuring - committedBefore, kDeliberateLeak);
}

// The leak check itself, run over steps that leak on purpose: each must fail
// it with the message that names the leak.
struct DeliberateLeak {
    const char* what;
    int calls;
    std::size_t bytesPerCall;
    int callsPerHandle;  // 0: no handle kept
    bool changesErrorMode;
    const char* message;
};

constexpr DeliberateLeak kDeliberateLeaks[] = {
    {"24 bytes a call, 100,000 calls", 100000, 24, 0, false, "keeps memory"},
    {"8 bytes a call, 100,000 calls", 100000, 8, 0, false, "keeps memory"},
    {"40 bytes a call, 2,000 calls", 2000, 40, 0, false, "keeps memory"},
    {"12 bytes a call, 1,000 calls", 1000, 12, 0, false, "keeps memory"},
    {"a handle every 1,000 calls", 100000, 0, 1000, false, "keeps handles"},
    {"the error mode left changed", 1000, 0, 0, true, "changed the error mode"},
};

TEST(LeakCheck, FailsOnDeliberateLeaks) {
    for (const DeliberateLeak& leak : kDeliberateLeaks) {
        SCOPED_TRACE(leak.what);
        std::vector<void*> blocks;
        std::vector<UniqueHandle> handles;
        // Room for every block up front, so that only the blocks themselves grow.
        blocks.reserve(static_cast<std::size_t>(leak.calls + kWarmUpCalls));
        handles.reserve(static_cast<std::size_t>(leak.calls + kWarmUpCalls));
        const auto step = [&](int call) {
            if (leak.bytesPerCall > 0) blocks.push_back(std::malloc(leak.bytesPerCall));
            if (leak.callsPerHandle > 0 && call % leak.callsPerHandle == 0) {
                handles.emplace_back(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
            }
            if (leak.changesErrorMode) ::SetErrorMode(SEM_FAILCRITICALERRORS);
        };
        const LeakRun run = RunLeakCalls(step, leak.calls);
        ::testing::TestPartResultArray failures;
        {
            const ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            ExpectNoLeak(leak.what, run, AnswerTally{}, leak.calls);
        }
        for (void* block : blocks) std::free(block);
        bool named = false;
        for (int i = 0; i < failures.size(); ++i) {
            named = named || std::string(failures.GetTestPartResult(i).message()).find(leak.message) != std::string::npos;
        }
        EXPECT_TRUE(named) << "no failure saying \"" << leak.message << "\" among " << failures.size();
    }
}

constexpr int kBalancedCalls = 20000;

TEST(LeakCheck, PassesStepsThatGiveBackWhatTheyTake) {
    const auto step = [](int) {
        UniqueHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        std::free(std::malloc(64));
        const ErrorModeScope quiet(SEM_FAILCRITICALERRORS);
    };
    const LeakRun run = RunLeakCalls(step, kBalancedCalls);
    ExpectNoLeak("balanced step", run, AnswerTally{}, kBalancedCalls);
}

}  // namespace
}  // namespace halvorix::test
