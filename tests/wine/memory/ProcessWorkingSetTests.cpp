// PROCESSMEM: the working set of a process through psapi.dll, loaded per
// call; compared with the test's own K32GetProcessMemoryInfo (kernel32, so
// that the test itself never loads psapi.dll).
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
    // kReal: the library's own GetProcessMemoryInfo is used.
    enum Mode { kChosen, kNoLibrary, kNoExport, kQueryFails, kReal } mode = kChosen;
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
    const std::size_t length = std::strlen(name);
    if (module != nullptr && length >= 9 && _stricmp(name + length - 9, "psapi.dll") == 0) {
        g_psapi.psapi = module;
        ++g_psapi.loads;
    }
    return module;
}

FARPROC WINAPI StandInGetProcAddress(HMODULE module, LPCSTR name) {
    if (module != g_psapi.psapi || module == nullptr) return g_realGetProcAddress(module, name);
    g_psapi.namesAsked.emplace_back(HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 ? name : "(ordinal)");
    if (g_psapi.mode == PsapiStandIn::kNoExport) return nullptr;
    if (g_psapi.mode == PsapiStandIn::kReal) return g_realGetProcAddress(module, name);
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInGetProcessMemoryInfo));
}

BOOL WINAPI StandInFreeLibrary(HMODULE module) {
    if (module == g_psapi.psapi && module != nullptr) ++g_psapi.frees;
    return g_realFreeLibrary(module);
}

// The system folder the library is shown: the real one, a folder of the
// test's choosing, or a failing GetSystemDirectoryA.
struct SystemFolderStandIn {
    bool fails = false;
    std::string folder;  // empty: the real one
};
SystemFolderStandIn g_systemFolder;
UINT(WINAPI* g_realGetSystemDirectoryA)(LPSTR, UINT) = nullptr;

UINT WINAPI StandInGetSystemDirectoryA(LPSTR buffer, UINT size) {
    if (g_systemFolder.fails) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (g_systemFolder.folder.empty()) return g_realGetSystemDirectoryA(buffer, size);
    if (g_systemFolder.folder.size() >= size) return static_cast<UINT>(g_systemFolder.folder.size() + 1);
    std::memcpy(buffer, g_systemFolder.folder.c_str(), g_systemFolder.folder.size() + 1);
    return static_cast<UINT>(g_systemFolder.folder.size());
}

std::string SystemPsapi() {
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\psapi.dll";
}

// A copy of Halvorix.dll under its own name whose calls to load, bind and
// free libraries and to find the system folder pass through the stand-ins.
std::unique_ptr<LibraryCopy> StandInCopy(const std::string& name) {
    auto library = std::make_unique<LibraryCopy>("Halvorix.dll", name);
    g_realLoadLibraryA = library->PatchKernel32("LoadLibraryA", &StandInLoadLibraryA);
    g_realGetProcAddress = library->PatchKernel32("GetProcAddress", &StandInGetProcAddress);
    g_realFreeLibrary = library->PatchKernel32("FreeLibrary", &StandInFreeLibrary);
    g_realGetSystemDirectoryA = library->PatchKernel32("GetSystemDirectoryA", &StandInGetSystemDirectoryA);
    return library;
}

TEST(ProcessMem, ChosenCountersThroughAStandInProcessStatusLibrary) {
    const std::unique_ptr<LibraryCopy> library = StandInCopy("HalvorixStandInPsapi.dll");
    g_systemFolder = SystemFolderStandIn{};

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
        const std::string answer = library->Call({"PROCESSMEM", c.id, c.form});
        SCOPED_TRACE(c.what);
        if (IsNineX()) {
            EXPECT_EQ(answer, "");
            EXPECT_TRUE(g_psapi.librariesLoaded.empty()) << "nothing is asked of Windows on the 9x family";
            continue;
        }
        EXPECT_EQ(answer, c.expected);
        const bool opened = c.id != "0";
        EXPECT_EQ(g_psapi.librariesLoaded, opened ? std::vector<std::string>{SystemPsapi()} : std::vector<std::string>{})
            << "by its full name in the system folder";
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

constexpr char kCanaryAnswer[] = "123456789";

// A working set as today: plain digits, not 0.
void ExpectRealWorkingSet(const std::string& answer) {
    EXPECT_NE(answer, kCanaryAnswer) << "PROCESSMEM ran the planted psapi.dll";
    EXPECT_NE(answer, "0");
    EXPECT_FALSE(answer.empty());
    EXPECT_EQ(answer.find_first_not_of("0123456789"), std::string::npos) << answer;
}

// psapi.dll by its full name in the system folder; the bare name only where
// that folder holds none; nothing where the folder cannot be had.
TEST(ProcessMem, ProcessStatusLibraryComesFromTheSystemFolder) {
    if (IsNineX()) GTEST_SKIP() << "no process-status service on the 9x family";
    ScratchFolder folder("processmem-system-folder");
    const std::unique_ptr<LibraryCopy> loaded = StandInCopy("HalvorixSystemFolder.dll");
    const std::string withPsapi = folder / "with";
    const std::string withoutPsapi = folder / "without";
    MakeDirectory(withPsapi);
    MakeDirectory(withoutPsapi);
    ASSERT_TRUE(CopyFileA((host::ProgramFolder() + "canary-psapi\\psapi.dll").c_str(),
                          (withPsapi + "\\psapi.dll").c_str(), FALSE));
    const std::string self = std::to_string(GetCurrentProcessId());
    struct Case {
        const char* what;
        SystemFolderStandIn systemFolder;
        std::vector<std::string> loads;
    };
    const Case cases[] = {
        {"the system folder's psapi.dll, by its full name", {false, withPsapi}, {withPsapi + "\\psapi.dll"}},
        {"no psapi.dll there: the bare name", {false, withoutPsapi}, {"psapi.dll"}},
        {"no system folder: nothing loaded", {true, ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_psapi = PsapiStandIn{};
        g_psapi.mode = PsapiStandIn::kReal;
        g_systemFolder = c.systemFolder;
        const std::string answer = loaded->Call({"PROCESSMEM", self});
        g_systemFolder = SystemFolderStandIn{};
        EXPECT_EQ(g_psapi.librariesLoaded, c.loads);
        EXPECT_EQ(g_psapi.frees, g_psapi.loads);
        // Wine loads its own psapi.dll for any path of that name unless told
        // otherwise, so the answer is a real working set wherever one loads.
        if (c.loads.empty()) {
            EXPECT_EQ(answer, "0");
        } else {
            ExpectRealWorkingSet(answer);
        }
    }
}

// ---------------------------------------------------------------------------
// A psapi.dll planted beside the host program and in its current directory,
// with Wine told to search for psapi.dll as Windows searches for every
// library (native first): a copy of this program in a folder with the plant
// runs DISABLED_PlantedChild, which reports what PROCESSMEM answers and what
// a bare-name load of psapi.dll would have found.

TEST(DISABLED_PlantedChild, Reports) {
    const char* report = std::getenv("HALVORIX_PLANTED_REPORT");
    const char* order = std::getenv("HALVORIX_PLANTED_ORDER");
    ASSERT_NE(report, nullptr);
    ASSERT_NE(order, nullptr);
    const auto processMem = [] { return Call({"PROCESSMEM", std::to_string(GetCurrentProcessId())}); };
    const auto bareLoad = [] {
        const UniqueModule bare(LoadLibraryA("psapi.dll"));
        using Query = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
        const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
            bare.valid() ? GetProcAddress(bare.get(), "GetProcessMemoryInfo") : nullptr));
        PROCESS_MEMORY_COUNTERS counters{};
        if (query == nullptr || !query(GetCurrentProcess(), &counters, sizeof counters)) return std::string("none");
        return std::to_string(counters.WorkingSetSize);
    };
    // Each in a process of its own, so that neither finds the other's
    // psapi.dll already loaded.
    const std::string answer = std::string(order) == "bare" ? bareLoad() : processMem();
    WriteFileBytes(report, answer);
}

// What the planted child answers: PROCESSMEM of its own id, or (order
// "bare") the working set a bare-name load of psapi.dll reports.
std::string RunPlanted(const ScratchFolder& folder, const char* order) {
    const std::string app = folder / "app";
    const std::string current = folder / "current";
    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string selfName = std::string(self).substr(std::string(self).find_last_of('\\') + 1);
    const std::string program = app + "\\" + selfName;
    const std::string report = folder / "report.txt";
    DeleteFileA(report.c_str());
    const EnvironmentScope reportPath("HALVORIX_PLANTED_REPORT", report);
    const EnvironmentScope childOrder("HALVORIX_PLANTED_ORDER", order);
    std::string commandLine =
        "\"" + program + "\" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_PlantedChild.*";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, current.c_str(),
                        &startup, &info)) {
        ADD_FAILURE() << "cannot start " << program;
        return {};
    }
    const UniqueHandle thread(info.hThread);
    const UniqueHandle process(info.hProcess);
    EXPECT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    if (!PathExists(report)) {
        ADD_FAILURE() << "the planted child wrote no report";
        return {};
    }
    return ReadFileBytes(report);
}


// Run by its own ctest test (memory_planted_psapi) with WINEDLLOVERRIDES
// "psapi=n,b" in the Unix environment, which Wine hands on to the children;
// a Windows environment variable of that name changes nothing for them.
TEST(DISABLED_PlantedProcessStatusLibrary, IsNeverLoaded) {
    if (IsNineX()) GTEST_SKIP() << "no process-status service on the 9x family";
    ScratchFolder folder("processmem-planted");
    MakeDirectory(folder / "app");
    MakeDirectory(folder / "current");
    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string selfName = std::string(self).substr(std::string(self).find_last_of('\\') + 1);
    const std::string canary = host::ProgramFolder() + "canary-psapi\\psapi.dll";
    const std::string beside = folder / "app\\psapi.dll";
    const std::string inCurrent = folder / "current\\psapi.dll";
    ASSERT_TRUE(CopyFileA(self, (folder / "app\\" + selfName).c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((host::ProgramFolder() + "Halvorix.dll").c_str(), (folder / "app\\Halvorix.dll").c_str(), FALSE));

    struct Case {
        const char* what;
        bool plantedBeside;
        bool plantedInCurrent;
        // Whether a bare name finds the plant. Wine, like Windows in its safe
        // search order, looks in the system folder before the current
        // directory; Windows before XP SP2 (and with that order turned off)
        // looks in the current directory second.
        bool searchFindsIt;
    };
    const Case cases[] = {
        {"beside the program and in the current directory", true, true, true},
        {"beside the program", true, false, true},
        {"in the current directory", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(beside.c_str());
        DeleteFileA(inCurrent.c_str());
        if (c.plantedBeside) {
            ASSERT_TRUE(CopyFileA(canary.c_str(), beside.c_str(), FALSE));
        }
        if (c.plantedInCurrent) {
            ASSERT_TRUE(CopyFileA(canary.c_str(), inCurrent.c_str(), FALSE));
        }
        if (c.searchFindsIt) {
            EXPECT_EQ(RunPlanted(folder, "bare"), kCanaryAnswer)
                << "the plant must be what the library search finds, or this tests nothing";
        }
        ExpectRealWorkingSet(RunPlanted(folder, "processmem"));
    }
    // No plant: as ever.
    DeleteFileA(beside.c_str());
    DeleteFileA(inCurrent.c_str());
    EXPECT_NE(RunPlanted(folder, "bare"), kCanaryAnswer);
    ExpectRealWorkingSet(RunPlanted(folder, "processmem"));
}

}  // namespace
}  // namespace halvorix::test
