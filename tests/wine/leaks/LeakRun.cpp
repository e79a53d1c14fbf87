#include "tests/wine/leaks/LeakRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace halvorix::test {
namespace {

constexpr std::size_t kExamplesKept = 5;

long long PerCall(std::int64_t growth, int calls) { return calls > 0 ? growth / calls : 0; }

}  // namespace

int LeakCalls(int quickRunCalls) {
    char text[16] = {};
    const DWORD length = ::GetEnvironmentVariableA("HALVORIX_LEAK_CALLS", text, sizeof text);
    if (length == 0 || length >= sizeof text) return quickRunCalls;
    const int calls = std::atoi(text);
    return calls > 0 ? calls : quickRunCalls;
}

void AnswerTally::Note(bool ok, const std::string& description) {
    if (ok) return;
    ++failures_;
    if (examples_.size() < kExamplesKept) examples_.push_back(description);
}

void AnswerTally::Expect(const std::string& answer, const std::string& expected, const char* what) {
    if (answer == expected) return;
    Note(false, std::string(what) + ": answered \"" + answer + "\", expected \"" + expected + "\"");
}

void AnswerTally::ExpectFigure(const std::string& answer, const char* what) {
    if (!answer.empty() && answer != "0") return;
    Note(false, std::string(what) + ": answered \"" + answer + "\", expected a figure");
}

void CheckErrorMode(LeakRun& run, int call) {
    const UINT mode = CurrentErrorMode();
    if (mode == kStartingErrorMode) return;
    if (run.errorModeChanges++ == 0) {
        run.firstErrorModeChange = "call " + std::to_string(call) + " left the error mode " + std::to_string(mode);
    }
    ::SetErrorMode(kStartingErrorMode);
}

double SecondsSince(LARGE_INTEGER start) {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void ExpectNoLeak(const std::string& keyword, const LeakRun& run, const AnswerTally& tally, int calls) {
    const std::int64_t handlesBefore = run.before.handles;
    const std::int64_t handlesAfter = run.after.handles;
    const std::int64_t committedGrowth = run.after.committedPrivate - run.before.committedPrivate;
    const std::int64_t busyGrowth = run.after.busyHeap - run.before.busyHeap;
    const std::int64_t reportedGrowth = run.after.reportedPrivate - run.before.reportedPrivate;
    const auto ll = [](std::int64_t v) { return static_cast<long long>(v); };
    std::printf("%s: %d calls in %.2f s; handles %lld -> %lld (GetProcessHandleCount %lld -> %lld); "
                "committed private %+lld bytes; heap blocks %+lld bytes (%lld a call); PrivateUsage %+lld\n",
                keyword.c_str(), calls, run.seconds, ll(handlesBefore), ll(handlesAfter),
                ll(run.before.reportedHandles), ll(run.after.reportedHandles), ll(committedGrowth), ll(busyGrowth),
                PerCall(busyGrowth, calls), ll(reportedGrowth));

    EXPECT_LE(handlesAfter - handlesBefore, kHandleSlack)
        << keyword << " keeps handles: " << (handlesAfter - handlesBefore) << " more after " << calls << " calls";
    EXPECT_LE(run.after.reportedHandles - run.before.reportedHandles, kHandleSlack)
        << keyword << ": GetProcessHandleCount grew";
    EXPECT_LE(committedGrowth, PrivateBytesSlack(calls))
        << keyword << " keeps memory: " << committedGrowth << " bytes of committed private memory more after "
        << calls << " calls, about " << PerCall(committedGrowth, calls) << " a call";
    EXPECT_LE(busyGrowth, BusyHeapSlack(calls))
        << keyword << " keeps memory: " << busyGrowth << " bytes more in heap blocks after " << calls
        << " calls, about " << PerCall(busyGrowth, calls) << " a call";
    EXPECT_LE(reportedGrowth, PrivateBytesSlack(calls))
        << keyword << ": PrivateUsage grew by " << reportedGrowth << " bytes, about " << PerCall(reportedGrowth, calls)
        << " a call";
    EXPECT_EQ(run.errorModeChanges, 0) << keyword << " changed the error mode " << run.errorModeChanges
                                       << " times; " << run.firstErrorModeChange;
    EXPECT_EQ(tally.failures(), 0) << keyword << " gave wrong answers";
    for (const std::string& example : tally.examples()) ADD_FAILURE() << keyword << ": " << example;
}

}  // namespace halvorix::test
