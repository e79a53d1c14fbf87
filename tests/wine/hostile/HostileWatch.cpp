#include "tests/wine/hostile/HostileWatch.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "tests/support/TestThread.h"
#include "tests/wine/hostile/HostileExit.h"

namespace halvorix::hostile {
namespace {

// What the watchdog and the crash filter report: the call under way.
std::atomic<const HostileCall*> g_current{nullptr};
std::atomic<std::uint64_t> g_currentIndex{0};
std::atomic<std::uint64_t> g_callStartMs{0};
std::atomic<bool> g_stop{false};
std::uint64_t g_seed = 0;
std::uint64_t g_limitMs = 0;
std::unique_ptr<test::TestThread> g_watchdog;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

std::uint64_t NowMs() { return GetTickCount64(); }

void WriteError(const std::string& text) {
    // Straight to the handle: the C runtime's stream lock may be held by the
    // thread that is stuck.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void ReportCurrent(const char* what) {
    const HostileCall* call = g_current.load();
    const std::uint64_t index = g_currentIndex.load();
    std::string text = std::string("hostile: ") + what + " in call #" + std::to_string(index) + " (seed " +
                       std::to_string(g_seed) + ")\n";
    if (call != nullptr) text += "  call: " + DescribeCall(*call) + "\n";
    text += "  " + ReplayLine(g_seed, index);
    WriteError(text);
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* info) {
    char code[64];
    std::snprintf(code, sizeof code, "crash (exception 0x%08lX)",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    ReportCurrent(code);
    TerminateProcess(GetCurrentProcess(), kExitCrash);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A call that does not come back is a hang of the host: report it and end.
DWORD WINAPI Watchdog(void*) {
    while (!g_stop.load()) {
        Sleep(200);
        const std::uint64_t start = g_callStartMs.load();
        if (start != 0 && NowMs() - start > g_limitMs) {
            ReportCurrent(("hang: no answer after " + std::to_string(g_limitMs / 1000) + " s").c_str());
            TerminateProcess(GetCurrentProcess(), kExitHang);
        }
    }
    return 0;
}

}  // namespace

std::string DescribeCall(const HostileCall& call) {
    static constexpr const char* kKinds[] = {"texts", "raw block", "null block", "block ending at an unreadable page",
                                             "CommandProc", "Init again"};
    std::string text = std::string(kKinds[static_cast<int>(call.kind)]) + " " + Escaped(call.texts);
    if (call.kind == CallKind::Raw) text += " (raw bytes " + Escaped(call.block) + ")";
    return text;
}

std::string ReplayLine(std::uint64_t seed, std::uint64_t index) {
    return "replay: hostile_driver --seed " + std::to_string(seed) + " --calls " + std::to_string(index) +
           " (the same calls in the same order; --trace prints each)\n";
}

CallWatch::CallWatch(std::uint64_t seed, double callTimeoutSeconds) {
    g_seed = seed;
    g_limitMs = static_cast<std::uint64_t>(callTimeoutSeconds * 1000);
    g_previousFilter = SetUnhandledExceptionFilter(&CrashFilter);
    g_stop.store(false);
    // A watch that cannot start throws: a hang would otherwise go unseen.
    g_watchdog = std::make_unique<test::TestThread>([] { Watchdog(nullptr); });
}

CallWatch::~CallWatch() {
    g_stop.store(true);
    g_watchdog.reset();
    SetUnhandledExceptionFilter(g_previousFilter);
}

void CallWatch::Starts(const HostileCall& call, std::uint64_t index) {
    g_current.store(&call);
    g_currentIndex.store(index);
    g_callStartMs.store(NowMs());
}

void CallWatch::Returned() { g_callStartMs.store(0); }

void CallWatch::Done() { g_current.store(nullptr); }

}  // namespace halvorix::hostile
