#pragma once
// Runs one keyword's calls many times over and compares the process's
// figures (handles, committed private memory, heap blocks, error mode)
// before and after.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/wine/leaks/ProcessMeters.h"

namespace halvorix::test {

constexpr int kLeakCalls = 100000;
// The calls a run makes: quickRunCalls, or the number that the environment
// variable HALVORIX_LEAK_CALLS gives (e.g. 100000 for the long run of every
// keyword).
int LeakCalls(int quickRunCalls);
// Enough for the heaps, the shell's caches and the library's late bindings
// to settle before the first figures are taken.
constexpr int kWarmUpCalls = 300;
// A leak of one handle per thousand calls is 100 handles.
constexpr std::int64_t kHandleSlack = 8;
// Committed private memory moves in steps of 64 KiB (the heap's commits), so
// one step is allowed, plus 2 bytes a call. A heap with free space committed
// hides a small leak from this figure until the space is used up, so the
// heaps' busy bytes are checked as well.
constexpr std::int64_t kCommitStep = 64 * 1024;
constexpr std::int64_t kPrivateBytesPerCallSlack = 2;
constexpr std::int64_t PrivateBytesSlack(int calls) { return kCommitStep + kPrivateBytesPerCallSlack * calls; }
// The heaps' busy bytes move by the block: a few kilobytes of the test's own
// texts and caches, plus 1 byte a call.
constexpr std::int64_t kBusyHeapFloor = 8 * 1024;
constexpr std::int64_t BusyHeapSlack(int calls) { return kBusyHeapFloor + calls; }
// Distinctive, and not one of the modes the library sets for itself.
constexpr UINT kStartingErrorMode = SEM_NOGPFAULTERRORBOX;

// Answers that were not what the call should give, counted, with the first
// few described.
class AnswerTally {
public:
    void Expect(const std::string& answer, const std::string& expected, const char* what);
    // The answer must be neither empty nor the failure figure "0".
    void ExpectFigure(const std::string& answer, const char* what);
    void Note(bool ok, const std::string& description);

    int failures() const { return failures_; }
    const std::vector<std::string>& examples() const { return examples_; }

private:
    int failures_ = 0;
    std::vector<std::string> examples_;
};

// Calls made and figures seen by one run.
struct LeakRun {
    ProcessFigures before;
    ProcessFigures after;
    int errorModeChanges = 0;
    std::string firstErrorModeChange;
    double seconds = 0;
};

// Counts a call after which the error mode is no longer kStartingErrorMode,
// and sets it again for the next call.
void CheckErrorMode(LeakRun& run, int call);
double SecondsSince(LARGE_INTEGER start);

// Sets kStartingErrorMode, makes kWarmUpCalls steps, takes the figures, makes
// the given number of steps checking the error mode after each, and takes the
// figures again. step(i) makes call i.
template <typename Step>
LeakRun RunLeakCalls(Step&& step, int calls) {
    // The mode the process had comes back however the run ends.
    const ErrorModeScope restore(kStartingErrorMode);
    LeakRun run;
    TakeFigures();
    for (int i = 0; i < kWarmUpCalls; ++i) step(i);
    ::SetErrorMode(kStartingErrorMode);
    run.before = TakeFigures();
    LARGE_INTEGER start;
    ::QueryPerformanceCounter(&start);
    for (int i = 0; i < calls; ++i) {
        step(i);
        CheckErrorMode(run, i);
    }
    run.seconds = SecondsSince(start);
    run.after = TakeFigures();
    return run;
}

// Reports the run's figures and fails the test on growth beyond the slack,
// on a changed error mode or on wrong answers.
void ExpectNoLeak(const std::string& keyword, const LeakRun& run, const AnswerTally& tally, int calls);

}  // namespace halvorix::test
