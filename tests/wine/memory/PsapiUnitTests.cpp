// PROCESSMEM: the working set of a process through psapi.dll, loaded per
// call; compared with the test's own K32GetProcessMemoryInfo (kernel32, so
// that the test itself never loads psapi.dll).
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/LibraryCopy.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
// The working set moves by a few pages while psapi.dll is mapped for the call.
constexpr std::int64_t kWorkingSetSlack = 2 * kMiB;


bool IsNineX() { return Persona() == "win98"; }

PROCESS_MEMORY_COUNTERS OwnCounters(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!K32GetProcessMemoryInfo(process, &counters, sizeof counters)) {
        throw std::runtime_error("K32GetProcessMemoryInfo failed");
    }
    return counters;
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value));
    return text;
}

// A child that never runs: created suspended and ended at once.
struct Child {
    UniqueHandle process;
    UniqueHandle thread;
    DWORD id = 0;
};
Child StartSuspendedChild() {
    char program[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string commandLine = std::string("\"") + program + "\" --gtest_filter=-*";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &info)) {
        throw std::runtime_error("cannot start a child");
    }
    Child child;
    child.process.reset(info.hProcess);
    child.thread.reset(info.hThread);
    child.id = info.dwProcessId;
    return child;
}

bool InMegabytes(const std::string& sizeText) {
    return sizeText.size() > 3 && sizeText.compare(sizeText.size() - 3, 3, " MB") == 0;
}

struct FormCase {
    std::string form;
    bool size;
};
const FormCase kForms[] = {
    {"", false}, {"format", true}, {"FORMAT", true}, {"Format", true}, {"format ", false}, {"FORMATS", false},
    {"x", false},
};

TEST(ProcessMem, WorkingSetOfARunningProcess) {
    // Touch and give back 64 MiB first, so that the peak working set lies far
    // above the current one and a wrong counter shows.
    constexpr SIZE_T kTouched = 64 * kMiB;
    auto* area = static_cast<char*>(VirtualAlloc(nullptr, kTouched, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(area, nullptr);
    for (SIZE_T i = 0; i < kTouched; i += 4096) area[i] = 1;
    VirtualFree(area, 0, MEM_RELEASE);

    const DWORD self = GetCurrentProcessId();
    const std::vector<std::string> ids = {std::to_string(self), "$" + Hex(self), "0x" + Hex(self),
                                          "  +" + std::to_string(self)};
    for (const std::string& id : ids) {
        for (const FormCase& form : kForms) {
            const PROCESS_MEMORY_COUNTERS before = OwnCounters(GetCurrentProcess());
            const std::string answer = Call({"PROCESSMEM", id, form.form});
            const PROCESS_MEMORY_COUNTERS after = OwnCounters(GetCurrentProcess());
            SCOPED_TRACE("id \"" + id + "\", option \"" + form.form + "\": \"" + answer + "\"");
            if (IsNineX()) {
                EXPECT_EQ(answer, "") << "no process-status service on the 9x family";
                continue;
            }
            const auto low = static_cast<std::int64_t>(std::min(before.WorkingSetSize, after.WorkingSetSize));
            const auto high = static_cast<std::int64_t>(std::max(before.WorkingSetSize, after.WorkingSetSize));
            ASSERT_GT(static_cast<std::int64_t>(before.PeakWorkingSetSize), high + kTouched / 2);
            if (form.size) {
                // Working sets of a few MiB render in MB: compare with the size
                // texts of the figures around the call.
                const std::string lowText = ProbeLibrary().Call({"PROBESIZE", std::to_string(low - kWorkingSetSlack)});
                const std::string highText = ProbeLibrary().Call({"PROBESIZE", std::to_string(high + kWorkingSetSlack)});
                ASSERT_TRUE(InMegabytes(lowText)) << lowText;
                ASSERT_TRUE(InMegabytes(highText)) << highText;
                ASSERT_TRUE(InMegabytes(answer));
                const auto number = [](const std::string& text) {
                    std::string digits;
                    for (char c : text) {
                        if (c >= '0' && c <= '9') digits.push_back(c);
                    }
                    return std::stoll(digits);
                };
                EXPECT_GE(number(answer), number(lowText));
                EXPECT_LE(number(answer), number(highText));
                continue;
            }
            ASSERT_FALSE(answer.empty());
            ASSERT_EQ(answer.find_first_not_of("0123456789"), std::string::npos) << "plain digits";
            const std::int64_t figure = std::stoll(answer);
            EXPECT_GE(figure, low - kWorkingSetSlack);
            EXPECT_LE(figure, high + kWorkingSetSlack);
        }
    }

    // Another process: a suspended child, asked while it exists.
    const Child child = StartSuspendedChild();
    const auto before = static_cast<std::int64_t>(OwnCounters(child.process.get()).WorkingSetSize);
    const std::string answer = Call({"PROCESSMEM", std::to_string(child.id)});
    const auto after = static_cast<std::int64_t>(OwnCounters(child.process.get()).WorkingSetSize);
    if (IsNineX()) {
        EXPECT_EQ(answer, "");
    } else {
        ASSERT_GT(before, 0);
        ASSERT_FALSE(answer.empty());
        ASSERT_EQ(answer.find_first_not_of("0123456789"), std::string::npos) << answer;
        EXPECT_GE(std::stoll(answer), std::min(before, after) - kWorkingSetSlack) << "the child";
        EXPECT_LE(std::stoll(answer), std::max(before, after) + kWorkingSetSlack) << "the child";
    }
    TerminateProcess(child.process.get(), 0);
    WaitForSingleObject(child.process.get(), 10000);
}

TEST(ProcessMem, ProcessesThatCannotBeAskedAnswerZero) {
    DWORD ended = 0;
    {
        const Child child = StartSuspendedChild();
        ended = child.id;
        TerminateProcess(child.process.get(), 0);
        ASSERT_EQ(WaitForSingleObject(child.process.get(), 10000), WAIT_OBJECT_0);
    }  // the test's last handles of it go here
    const std::string endedId = std::to_string(ended);
    if (!IsNineX()) {
        // Wine keeps an ended process for a while (about half a second for
        // this program) after its last handle is closed: OpenProcess still
        // succeeds and the counters read a working set of 0. Later the id is
        // refused (error 87). Both answer 0.
        EXPECT_EQ(Call({"PROCESSMEM", endedId}), "0") << "just ended";
        bool gone = false;
        for (int i = 0; i < 500 && !gone; ++i) {
            const UniqueHandle probe(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ended));
            gone = !probe.valid();
            if (!gone) Sleep(20);
        }
        ASSERT_TRUE(gone) << "the ended process stays open";
    }

    struct Case {
        std::string id;
        std::string form;
        bool zero;  // else the conversion fails: empty
    };
    const Case cases[] = {
        {"0", "", true},
        {"0", "format", true},
        {endedId, "", true},
        {endedId, "FORMAT", true},
        {"-1", "", true},
        {"$FFFFFFFF", "", true},
        {"", "", false},
        {"abc", "", false},
        {std::to_string(GetCurrentProcessId()) + " ", "", false},
        {"1e3", "format", false},
        {"0x", "", false},
    };
    const std::string zeroSize = ProbeLibrary().Call({"PROBESIZE", "0"});
    ASSERT_FALSE(zeroSize.empty());
    for (const Case& c : cases) {
        const std::string answer = Call({"PROCESSMEM", c.id, c.form});
        std::string expected;
        if (c.zero && !IsNineX()) expected = c.form.empty() ? "0" : zeroSize;
        EXPECT_EQ(answer, expected) << "id \"" << c.id << "\", option \"" << c.form << "\"";
    }
}

// psapi.dll is loaded for the call and released again, on every path.
TEST(ProcessMem, ProcessStatusLibraryIsReleasedAfterEachCall) {
    EXPECT_FALSE(ImportsFrom(ModuleOf(reinterpret_cast<const void*>(Library().funcProc())), "psapi.dll"))
        << "psapi.dll is loaded at run time, never imported";
    ASSERT_EQ(GetModuleHandleA("psapi.dll"), nullptr) << "the test must not have psapi.dll loaded itself";
    const std::string self = std::to_string(GetCurrentProcessId());
    for (const char* id : {self.c_str(), "0", "abc"}) {
        Call({"PROCESSMEM", id, ""});
        EXPECT_EQ(GetModuleHandleA("psapi.dll"), nullptr) << "after PROCESSMEM " << id;
    }
    if (!IsNineX()) {
        // With psapi.dll loaded by the test too, the library gives back only
        // its own reference.
        const UniqueModule psapi(LoadLibraryA("psapi.dll"));
        ASSERT_TRUE(psapi.valid());
        EXPECT_NE(Call({"PROCESSMEM", self, ""}), "0");
        EXPECT_NE(GetModuleHandleA("psapi.dll"), nullptr) << "the test's own reference stays";
    }
}


// ---------------------------------------------------------------------------
// A library instance whose LoadLibraryA, GetProcAddress and FreeLibrary
// imports pass through the test, which then hands it a GetProcessMemoryInfo
// of its own choosing.

struct PsapiStandIn {
    enum Mode { kChosen, kNoLibrary, kNoExport, kQueryFails } mode = kChosen;
    DWORD workingSet = 0;
    std::vector<std::string> librariesLoaded;
    std::vector<std::string> namesAsked;
    HMODULE psapi = nullptr;
    int loads = 0;
    int frees = 0;
    DWORD sizeAsked = 0;
    DWORD processAsked = 0;
};
PsapiStandIn g_psapi;

HMODULE(WINAPI* g_realLoadLibraryA)(LPCSTR) = nullptr;
FARPROC(WINAPI* g_realGetProcAddress)(HMODULE, LPCSTR) = nullptr;
BOOL(WINAPI* g_realFreeLibrary)(HMODULE) = nullptr;

BOOL WINAPI StandInGetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
    g_psapi.sizeAsked = size;
    g_psapi.processAsked = GetProcessId(process);
    if (g_psapi.mode == PsapiStandIn::kQueryFails) return FALSE;
    std::memset(counters, 0, size);
    counters->cb = size;
    counters->PeakWorkingSetSize = g_psapi.workingSet + 4096;
    counters->WorkingSetSize = g_psapi.workingSet;
    counters->PagefileUsage = 12345;
    return TRUE;
}

HMODULE WINAPI StandInLoadLibraryA(LPCSTR name) {
    g_psapi.librariesLoaded.emplace_back(name);
    if (g_psapi.mode == PsapiStandIn::kNoLibrary) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const HMODULE module = g_realLoadLibraryA(name);
    if (module != nullptr && _stricmp(name, "psapi.dll") == 0) {
        g_psapi.psapi = module;
        ++g_psapi.loads;
    }
    return module;
}

FARPROC WINAPI StandInGetProcAddress(HMODULE module, LPCSTR name) {
    if (module != g_psapi.psapi || module == nullptr) return g_realGetProcAddress(module, name);
    g_psapi.namesAsked.emplace_back(HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 ? name : "(ordinal)");
    if (g_psapi.mode == PsapiStandIn::kNoExport) return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInGetProcessMemoryInfo));
}

BOOL WINAPI StandInFreeLibrary(HMODULE module) {
    if (module == g_psapi.psapi && module != nullptr) ++g_psapi.frees;
    return g_realFreeLibrary(module);
}

TEST(ProcessMem, ChosenCountersThroughAStandInProcessStatusLibrary) {
    LibraryCopy library("Halvorix.dll", "HalvorixStandInPsapi.dll");
    g_realLoadLibraryA = library.PatchKernel32("LoadLibraryA", &StandInLoadLibraryA);
    g_realGetProcAddress = library.PatchKernel32("GetProcAddress", &StandInGetProcAddress);
    g_realFreeLibrary = library.PatchKernel32("FreeLibrary", &StandInFreeLibrary);

    constexpr DWORD k3GiB = 3221225472u;
    const std::string self = std::to_string(GetCurrentProcessId());
    struct Case {
        const char* what;
        PsapiStandIn::Mode mode;
        DWORD workingSet;
        std::string id;
        std::string form;
        std::string expected;  // on the NT family
        bool asksCounters;
    };
    const Case cases[] = {
        {"3 GiB stays positive", PsapiStandIn::kChosen, k3GiB, self, "", "3221225472", true},
        {"3 GiB as size text", PsapiStandIn::kChosen, k3GiB, self, "format", ProbeLibrary().Call({"PROBESIZE", "3221225472"}), true},
        {"the largest figure", PsapiStandIn::kChosen, 0xFFFFFFFF, self, "", "4294967295", true},
        {"a small figure", PsapiStandIn::kChosen, 4096, self, "FORMAT", ProbeLibrary().Call({"PROBESIZE", "4096"}), true},
        {"failed counters query", PsapiStandIn::kQueryFails, k3GiB, self, "", "0", true},
        {"psapi.dll without the export", PsapiStandIn::kNoExport, k3GiB, self, "", "0", false},
        {"no psapi.dll", PsapiStandIn::kNoLibrary, k3GiB, self, "format", ProbeLibrary().Call({"PROBESIZE", "0"}), false},
        {"a process that cannot be opened", PsapiStandIn::kChosen, k3GiB, "0", "", "0", false},
    };
    for (const Case& c : cases) {
        g_psapi = PsapiStandIn{};
        g_psapi.mode = c.mode;
        g_psapi.workingSet = c.workingSet;
        const std::string answer = library.Call({"PROCESSMEM", c.id, c.form});
        SCOPED_TRACE(c.what);
        if (IsNineX()) {
            EXPECT_EQ(answer, "");
            EXPECT_TRUE(g_psapi.librariesLoaded.empty()) << "nothing is asked of Windows on the 9x family";
            continue;
        }
        EXPECT_EQ(answer, c.expected);
        const bool opened = c.id != "0";
        EXPECT_EQ(g_psapi.librariesLoaded, opened ? std::vector<std::string>{"psapi.dll"} : std::vector<std::string>{});
        EXPECT_EQ(g_psapi.frees, g_psapi.loads) << "psapi.dll released on every path";
        if (c.mode != PsapiStandIn::kNoLibrary && opened) {
            EXPECT_EQ(g_psapi.namesAsked, std::vector<std::string>{"GetProcessMemoryInfo"});
        }
        if (c.asksCounters) {
            EXPECT_EQ(g_psapi.sizeAsked, 40u);
            EXPECT_EQ(std::to_string(g_psapi.processAsked), self) << "the process asked about";
        } else {
            EXPECT_EQ(g_psapi.sizeAsked, 0u) << "no counters query";
        }
    }
}

}  // namespace
}  // namespace halvorix::test
