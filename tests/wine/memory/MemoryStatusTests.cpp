// The machine-wide memory keywords: PHYSMEM, VIRMEM, PAGEFILE, SWAPFILE and
// MEMLOAD, against the test's own GlobalMemoryStatus(Ex) in the same process,
// and with figures of the test's choosing put in front of a library instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory/MemoryStatus.h"
#include "tests/support/LibraryCopy.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

std::string SizeTextOf(std::int64_t value) { return ProbeLibrary().Call({"PROBESIZE", std::to_string(value)}); }
std::string FloatingTextOf(std::int64_t value) { return ProbeLibrary().Call({"PROBEFLOAT", std::to_string(value)}); }

// ---------------------------------------------------------------------------
// The x87 control word, as a host may have set it.

std::uint16_t ControlWord() {
    std::uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}
void LoadControlWord(std::uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

// Runs f with the host's control word set to word; reports the word found
// afterwards and puts the test's own back.
template <typename F>
auto UnderControlWord(std::uint16_t word, std::uint16_t* after, F f) {
    const std::uint16_t own = ControlWord();
    LoadControlWord(word);
    auto result = f();
    *after = ControlWord();
    LoadControlWord(own);
    return result;
}

struct HostControlWord {
    const char* what;
    std::uint16_t word;
};
constexpr HostControlWord kHostControlWords[] = {
    {"64-bit, nearest (a mingw program under Wine)", 0x037F},
    {"53-bit, nearest (Windows' thread default)", 0x027F},
    {"24-bit, nearest", 0x007F},
    {"64-bit, toward zero", 0x0F7F},
    {"53-bit, upward", 0x0A7F},
    {"64-bit, invalid, zero-divide and overflow unmasked", 0x1372},  // bit 6 always reads 1
};

// Expected loads worked out with exact rational arithmetic rounded to a
// 64-bit significand; the comments give what 53-bit (double) arithmetic
// would answer where it differs.
struct LoadCase {
    std::int64_t available;
    std::int64_t total;
    int load;
};
constexpr LoadCase kLoadCases[] = {
    {53, 100, 48},  // 47 in doubles: 0.53 * 100 is just below 53 only in extended precision
    {29, 100, 71},  // 72 in doubles
    {53LL * 1073741824, 100LL * 1073741824, 48},
    {53LL * 1000000007, 100LL * 1000000007, 48},
    {25, 100, 75},
    {999, 1000, 1},
    {100, 100, 0},
    {0, 100, 100},
    {101, 100, 255},  // t = 101 wraps
    {1, 3, 67},
    {0, 0, 0},
    {7, 0, 0},
    {1, -1, 0},                   // a total of 2^63 or more reads negative: no division
    {-100, 100, 200},             // an available figure of 2^63 or more reads negative
    {INT64_MAX, 1, 228},          // the share is far beyond 64-bit integers
    {4294967295LL, 4294443007LL, 0},  // what Wine's legacy record holds: available above total
};

TEST(PageFileLoad, ExtendedPrecisionWhateverControlWordTheHostSet) {
    for (const HostControlWord& host : kHostControlWords) {
        for (const LoadCase& c : kLoadCases) {
            // volatile: the figures arrive at run time, as from Windows.
            volatile std::int64_t available = c.available;
            volatile std::int64_t total = c.total;
            std::uint16_t after = 0;
            const int load = UnderControlWord(host.word, &after, [&] { return int{PageFileLoadOf(available, total)}; });
            EXPECT_EQ(load, c.load) << c.available << " of " << c.total << ", host word " << host.what;
            EXPECT_EQ(after, host.word) << "control word not restored, host word " << host.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Real figures, compared with the test's own query in the same process.

struct Snapshot {
    std::uint32_t memoryLoad;
    std::uint64_t totalPhys, availPhys, totalPageFile, availPageFile, totalVirtual, availVirtual;
};

Snapshot OwnSnapshot(MemoryQuery query) {
    if (query == MemoryQuery::kLegacy) {
        MEMORYSTATUS s{};
        s.dwLength = sizeof s;
        GlobalMemoryStatus(&s);
        return {s.dwMemoryLoad,     s.dwTotalPhys,    s.dwAvailPhys,   s.dwTotalPageFile,
                s.dwAvailPageFile, s.dwTotalVirtual, s.dwAvailVirtual};
    }
    MEMORYSTATUSEX s{};
    s.dwLength = sizeof s;
    GlobalMemoryStatusEx(&s);
    return {s.dwMemoryLoad,      s.ullTotalPhys,    s.ullAvailPhys,   s.ullTotalPageFile,
            s.ullAvailPageFile, s.ullTotalVirtual, s.ullAvailVirtual};
}

enum class Figure { TotalPhys, FreePhys, TotalVirtual, FreeVirtual, TotalPageFile, FreePageFile, UsedPageFile, PageFileLoad, MemoryLoad };
enum class Form { Integer, Floating, Size };

std::int64_t FigureOf(const Snapshot& s, Figure figure, MemoryQuery query) {
    switch (figure) {
        case Figure::TotalPhys: return static_cast<std::int64_t>(s.totalPhys);
        case Figure::FreePhys: return static_cast<std::int64_t>(s.availPhys);
        case Figure::TotalVirtual: return static_cast<std::int64_t>(s.totalVirtual);
        case Figure::FreeVirtual: return static_cast<std::int64_t>(s.availVirtual);
        case Figure::TotalPageFile: return static_cast<std::int64_t>(s.totalPageFile);
        case Figure::FreePageFile: return static_cast<std::int64_t>(s.availPageFile);
        case Figure::UsedPageFile: {
            const std::uint64_t used = s.totalPageFile - s.availPageFile;
            return query == MemoryQuery::kLegacy ? static_cast<std::uint32_t>(used) : static_cast<std::int64_t>(used);
        }
        case Figure::PageFileLoad:
            return PageFileLoadOf(static_cast<std::int64_t>(s.availPageFile), static_cast<std::int64_t>(s.totalPageFile));
        case Figure::MemoryLoad: return static_cast<std::uint8_t>(s.memoryLoad);
    }
    return 0;
}

// Totals stay put; free figures move with this process and the machine.
bool Moves(Figure figure) {
    return figure != Figure::TotalPhys && figure != Figure::TotalVirtual && figure != Figure::TotalPageFile;
}
std::int64_t Slack(Figure figure) {
    switch (figure) {
        case Figure::FreeVirtual: return 16 * kMiB;
        case Figure::PageFileLoad:
        case Figure::MemoryLoad: return 2;
        default: return 128 * kMiB;
    }
}

// The bytes a size text stands for ("1,234.56 MB"), and half its last digit.
struct SizeValue {
    double bytes;
    double halfStep;
};
SizeValue ParseSizeText(const std::string& text) {
    const std::size_t space = text.rfind(' ');
    if (space == std::string::npos) throw std::runtime_error("no unit in \"" + text + "\"");
    const std::string unit = text.substr(space + 1);
    std::string digits;
    for (char c : text.substr(0, space)) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    if (digits.empty()) throw std::runtime_error("no digits in \"" + text + "\"");
    const double number = std::stod(digits);
    if (unit == "B") return {number, 0.5};
    double scale = 0;
    if (unit == "KB") scale = 1024.0;
    if (unit == "MB") scale = 1024.0 * 1024.0;
    if (unit == "GB") scale = 1024.0 * 1024.0 * 1024.0;
    if (scale == 0) throw std::runtime_error("unknown unit in \"" + text + "\"");
    return {number / 100 * scale, 0.005 * scale};
}

std::int64_t ParseWholeNumber(const std::string& text) {
    const bool plain = !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
    if (!plain) throw std::runtime_error("not plain digits: \"" + text + "\"");
    return std::stoll(text);
}

std::string Rendered(std::int64_t value, Form form) {
    switch (form) {
        case Form::Integer: return std::to_string(value);
        case Form::Floating: return FloatingTextOf(value);
        case Form::Size: return SizeTextOf(value);
    }
    return {};
}

struct FormCase {
    std::vector<std::string> call;
    Figure figure;
    Form form;
};

// Option words are whole upper-cased words: a blank before or after, or a
// longer word, selects the default (the total, integer text).
const FormCase kFormCases[] = {
    {{"PHYSMEM", "", ""}, Figure::TotalPhys, Form::Integer},
    {{"PHYSMEM"}, Figure::TotalPhys, Form::Integer},
    {{"physmem", "free", ""}, Figure::FreePhys, Form::Integer},
    {{"PhysMem", "Free", "Format"}, Figure::FreePhys, Form::Size},
    {{"PHYSMEM", "FREE ", ""}, Figure::TotalPhys, Form::Integer},
    {{"PHYSMEM", " FREE", "FORMAT"}, Figure::TotalPhys, Form::Size},
    {{"PHYSMEM", "FREEDOM", "format"}, Figure::TotalPhys, Form::Size},
    {{"PHYSMEM", "free", "format "}, Figure::FreePhys, Form::Integer},
    {{"PHYSMEM", "format", "free"}, Figure::TotalPhys, Form::Integer},
    {{"VIRMEM", "", "FORMAT"}, Figure::TotalVirtual, Form::Size},
    {{"VIRMEM", "", "format"}, Figure::TotalVirtual, Form::Size},
    {{"VIRMEM", "", ""}, Figure::TotalVirtual, Form::Integer},
    {{"VIRMEM", "FREE", "x"}, Figure::FreeVirtual, Form::Integer},
    {{"VIRMEM", "free", "FORMAT"}, Figure::FreeVirtual, Form::Size},
    {{"VIRMEM", "FREE\t", ""}, Figure::TotalVirtual, Form::Integer},
    {{"PAGEFILE", "", ""}, Figure::TotalPageFile, Form::Integer},
    {{"PAGEFILE", "", "Format"}, Figure::TotalPageFile, Form::Size},
    {{"PAGEFILE", "FREE", "formats"}, Figure::FreePageFile, Form::Integer},
    {{"pagefile", "free", "FORMAT"}, Figure::FreePageFile, Form::Size},
    {{"PAGEFILE", "FRE", "FORMAT"}, Figure::TotalPageFile, Form::Size},
    {{"SWAPFILE", ""}, Figure::UsedPageFile, Form::Floating},
    {{"SWAPFILE"}, Figure::UsedPageFile, Form::Floating},
    {{"swapfile", "format"}, Figure::UsedPageFile, Form::Size},
    {{"SWAPFILE", "FORMAT "}, Figure::UsedPageFile, Form::Floating},
    {{"SWAPFILE", "LOAD "}, Figure::UsedPageFile, Form::Floating},
    {{"SWAPFILE", "Load"}, Figure::PageFileLoad, Form::Integer},
    {{"SWAPFILE", "LOAD", "FORMAT"}, Figure::PageFileLoad, Form::Integer},
    {{"MEMLOAD"}, Figure::MemoryLoad, Form::Integer},
    {{"memload", "FREE", "FORMAT"}, Figure::MemoryLoad, Form::Integer},
};

std::string Describe(const std::vector<std::string>& call) {
    std::string text;
    for (const std::string& part : call) text += "[" + part + "]";
    return text;
}

// Every form case through one library instance, each answer between the
// test's own figures read just before and just after the call.
void ExpectFiguresOfQuery(host::Extension& library, MemoryQuery query) {
    for (const FormCase& c : kFormCases) {
        const Snapshot before = OwnSnapshot(query);
        const std::string answer = library.Call(c.call);
        const Snapshot after = OwnSnapshot(query);
        const std::int64_t low = std::min(FigureOf(before, c.figure, query), FigureOf(after, c.figure, query));
        const std::int64_t high = std::max(FigureOf(before, c.figure, query), FigureOf(after, c.figure, query));
        SCOPED_TRACE(Describe(c.call) + " answered \"" + answer + "\"");
        if (!Moves(c.figure)) {
            ASSERT_EQ(low, high);
            EXPECT_EQ(answer, Rendered(low, c.form));
            continue;
        }
        const double slack = static_cast<double>(Slack(c.figure));
        double value = 0;
        double step = 0;
        if (c.form == Form::Size) {
            const SizeValue size = ParseSizeText(answer);
            value = size.bytes;
            step = size.halfStep;
        } else {
            value = static_cast<double>(ParseWholeNumber(answer));
        }
        EXPECT_GE(value, static_cast<double>(low) - slack - step) << "own figures " << low << " to " << high;
        EXPECT_LE(value, static_cast<double>(high) + slack + step) << "own figures " << low << " to " << high;
    }
}

// The major version each persona reports (the table of the OSVERSIONINFOEX
// page, https://learn.microsoft.com/en-us/windows/win32/api/winnt/ns-winnt-osversioninfoexa:
// 4 for Windows 98 and NT 4.0, 5 for Windows 2000, XP and Server 2003; Wine's
// default answers 6), and the query the library takes there: GlobalMemoryStatusEx
// exists from Windows 2000 on
// (https://learn.microsoft.com/en-us/windows/win32/api/sysinfoapi/nf-sysinfoapi-globalmemorystatusex).
struct PersonaVersion {
    const char* persona;
    DWORD majorVersion;
    MemoryQuery query;
};
constexpr PersonaVersion kPersonaVersions[] = {
    {"default", 6, MemoryQuery::kExtended},
    {"winxp", 5, MemoryQuery::kExtended},
    {"nt40", 4, MemoryQuery::kLegacy},
    {"win98", 4, MemoryQuery::kLegacy},
};

const PersonaVersion& ThisPersona() {
    for (const PersonaVersion& p : kPersonaVersions) {
        if (Persona() == p.persona) return p;
    }
    throw std::runtime_error("no major version known for the persona " + Persona());
}

MemoryQuery QueryOfInitialisedLibrary() { return ThisPersona().query; }

TEST(MemoryFigures, ThePersonaReportsItsMajorVersion) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwMajorVersion, ThisPersona().majorVersion) << "persona " << Persona();
}

// On this machine the two queries tell apart: Wine caps the legacy record of
// a program that is not large-address aware at 2 GiB of physical memory.
TEST(MemoryFigures, FollowTheQueryOfTheRecordedVersion) { ExpectFiguresOfQuery(Library(), QueryOfInitialisedLibrary()); }

TEST(MemoryFigures, BeforeInitTheLegacyQueryServes) {
    LibraryCopy copy("Halvorix.dll", "HalvorixBeforeInit.dll", LibraryCopy::Start::kBeforeInit);
    ExpectFiguresOfQuery(copy.extension(), MemoryQuery::kLegacy);
    copy.extension().Initialise();
    ExpectFiguresOfQuery(copy.extension(), QueryOfInitialisedLibrary());
}

// ---------------------------------------------------------------------------
// Chosen figures: a library instance whose GlobalMemoryStatus import and
// run-time binding of GlobalMemoryStatusEx lead to stand-ins of the test.

struct ChosenFigures {
    std::uint32_t memoryLoad;
    std::uint64_t totalPhys, availPhys, totalPageFile, availPageFile, totalVirtual, availVirtual;
};

struct StandIn {
    ChosenFigures figures{};
    bool writeNothing = false;  // a failed extended query, or a legacy one that fills nothing
    bool extendedMissing = false;  // kernel32 without GlobalMemoryStatusEx, as below Windows 2000
    int legacyCalls = 0;
    int extendedCalls = 0;
    int extendedLookups = 0;  // GetProcAddress asked for GlobalMemoryStatusEx
    bool recordsWellFormed = true;  // dwLength as the record's size, the rest zero-filled
};
StandIn g_standIn;

bool ZeroAfterLength(const void* record, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    return std::all_of(bytes + sizeof(DWORD), bytes + size, [](unsigned char b) { return b == 0; });
}

void WINAPI StandInGlobalMemoryStatus(LPMEMORYSTATUS record) {
    ++g_standIn.legacyCalls;
    if (record->dwLength != 32 || !ZeroAfterLength(record, 32)) g_standIn.recordsWellFormed = false;
    if (g_standIn.writeNothing) return;
    const ChosenFigures& f = g_standIn.figures;
    record->dwMemoryLoad = f.memoryLoad;
    record->dwTotalPhys = static_cast<SIZE_T>(f.totalPhys);
    record->dwAvailPhys = static_cast<SIZE_T>(f.availPhys);
    record->dwTotalPageFile = static_cast<SIZE_T>(f.totalPageFile);
    record->dwAvailPageFile = static_cast<SIZE_T>(f.availPageFile);
    record->dwTotalVirtual = static_cast<SIZE_T>(f.totalVirtual);
    record->dwAvailVirtual = static_cast<SIZE_T>(f.availVirtual);
}

BOOL WINAPI StandInGlobalMemoryStatusEx(LPMEMORYSTATUSEX record) {
    ++g_standIn.extendedCalls;
    if (record->dwLength != 64 || !ZeroAfterLength(record, 64)) g_standIn.recordsWellFormed = false;
    if (g_standIn.writeNothing) return FALSE;
    const ChosenFigures& f = g_standIn.figures;
    record->dwMemoryLoad = f.memoryLoad;
    record->ullTotalPhys = f.totalPhys;
    record->ullAvailPhys = f.availPhys;
    record->ullTotalPageFile = f.totalPageFile;
    record->ullAvailPageFile = f.availPageFile;
    record->ullTotalVirtual = f.totalVirtual;
    record->ullAvailVirtual = f.availVirtual;
    record->ullAvailExtendedVirtual = 0x1234;
    return TRUE;
}

FARPROC(WINAPI* g_realGetProcAddress)(HMODULE, LPCSTR) = nullptr;

FARPROC WINAPI StandInGetProcAddress(HMODULE module, LPCSTR name) {
    const bool byName = HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0;
    if (!byName || std::strcmp(name, "GlobalMemoryStatusEx") != 0) return g_realGetProcAddress(module, name);
    ++g_standIn.extendedLookups;
    if (g_standIn.extendedMissing) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInGlobalMemoryStatusEx));
}

// What an answer must be: a literal text, or the size or floating text of a
// figure as the probe renders it.
struct Expected {
    Form form;  // Integer: the literal text
    std::string literal;
    std::int64_t value = 0;
};
Expected Text(std::string literal) { return {Form::Integer, std::move(literal)}; }
Expected SizeOf(std::int64_t value) { return {Form::Size, {}, value}; }
Expected FloatOf(std::int64_t value) { return {Form::Floating, {}, value}; }

struct ChosenCall {
    std::vector<std::string> call;
    Expected expected;
};

struct Scenario {
    const char* name;
    ChosenFigures figures;
    bool writeNothing;
    std::vector<ChosenCall> calls;
};

constexpr std::uint64_t k3GiB = 3221225472ULL;
constexpr std::uint64_t kLegacyK = 40000000;  // 100 * k still fits 32 bits
constexpr std::uint64_t kExtendedK = 1000000007;

const std::vector<Scenario> kLegacyScenarios = {
    {"3 GiB, 53 of 100",
     {0x1234, k3GiB, 0xFFFFFFFF, 100, 53, 0x7FFE0000, 0x80000000},
     false,
     {
         {{"PHYSMEM"}, Text("3221225472")},  // zero extension, never negative
         {{"PHYSMEM", "FREE"}, Text("4294967295")},
         {{"PHYSMEM", "", "FORMAT"}, SizeOf(k3GiB)},
         {{"VIRMEM"}, Text("2147352576")},
         {{"VIRMEM", "FREE"}, Text("2147483648")},
         {{"PAGEFILE"}, Text("100")},
         {{"PAGEFILE", "FREE"}, Text("53")},
         {{"SWAPFILE"}, FloatOf(47)},
         {{"SWAPFILE", "FORMAT"}, SizeOf(47)},
         {{"SWAPFILE", "LOAD"}, Text("48")},
         {{"MEMLOAD"}, Text("52")},  // the lowest byte of 0x1234
     }},
    {"29 of 100", {100, 1, 1, 100, 29, 1, 1}, false, {{{"SWAPFILE", "LOAD"}, Text("71")}, {{"MEMLOAD"}, Text("100")}}},
    {"53k of 100k",
     {0, 1, 1, 100 * kLegacyK, 53 * kLegacyK, 1, 1},
     false,
     {{{"SWAPFILE", "LOAD"}, Text("48")}, {{"SWAPFILE"}, FloatOf(47 * kLegacyK)}}},
    {"no paging file",
     {0, 1, 1, 0, 7, 1, 1},
     false,
     {{{"SWAPFILE", "LOAD"}, Text("0")}, {{"SWAPFILE"}, FloatOf(4294967289)}}},  // 0 - 7 modulo 2^32
    {"available above the total",
     {0, 1, 1, 100, 101, 1, 1},
     false,
     {{{"SWAPFILE", "LOAD"}, Text("255")}, {{"SWAPFILE", ""}, FloatOf(4294967295)}}},
    {"all of it in use",
     {0, 1, 1, 0xFFFFFFFF, 0, 1, 1},
     false,
     {{{"SWAPFILE", "LOAD"}, Text("100")}, {{"PAGEFILE", "", "format"}, SizeOf(4294967295)}}},
    {"record left as the library filled it",
     {},
     true,
     {{{"PHYSMEM"}, Text("0")},
      {{"VIRMEM", "FREE"}, Text("0")},
      {{"PAGEFILE"}, Text("0")},
      {{"SWAPFILE"}, FloatOf(0)},
      {{"SWAPFILE", "LOAD"}, Text("0")},
      {{"MEMLOAD"}, Text("0")}}},
};

constexpr std::uint64_t k2To63 = 0x8000000000000000ULL;

const std::vector<Scenario> kExtendedScenarios = {
    {"64-bit figures, 53k of 100k",
     {0x164, 1ULL << 40, k2To63 + 5, 100 * kExtendedK, 53 * kExtendedK, 1ULL << 47, (1ULL << 47) - 4096},
     false,
     {
         {{"PHYSMEM"}, Text("1099511627776")},
         {{"PHYSMEM", "", "format"}, SizeOf(1LL << 40)},
         {{"PHYSMEM", "free"}, Text("-9223372036854775803")},  // read as signed at 2^63 and above
         {{"VIRMEM"}, Text("140737488355328")},
         {{"VIRMEM", "FREE"}, Text("140737488351232")},
         {{"PAGEFILE"}, Text("100000000700")},
         {{"PAGEFILE", "FREE", "FORMAT"}, SizeOf(53 * kExtendedK)},
         {{"SWAPFILE"}, FloatOf(47 * kExtendedK)},
         {{"SWAPFILE", "LOAD"}, Text("48")},
         {{"MEMLOAD"}, Text("100")},  // the lowest byte of 0x164
     }},
    {"29 of 100", {0, 1, 1, 100, 29, 1, 1}, false, {{{"SWAPFILE", "LOAD"}, Text("71")}}},
    {"used beyond 10^15",
     {0, 1, 1, 1ULL << 62, 5, 1, 1},
     false,
     {{{"SWAPFILE"}, FloatOf((1LL << 62) - 5)}, {{"SWAPFILE", "format"}, SizeOf((1LL << 62) - 5)}}},
    {"no paging file, some available",
     {0, 1, 1, 0, 5, 1, 1},
     false,
     {{{"SWAPFILE", "LOAD"}, Text("0")}, {{"SWAPFILE"}, FloatOf(-5)}, {{"SWAPFILE", "FORMAT"}, SizeOf(-5)}}},
    {"total of 2^63", {0, 1, 1, k2To63, 1, 1, 1}, false, {{{"SWAPFILE", "LOAD"}, Text("0")}}},
    {"available of 2^64 - 100", {0, 1, 1, 100, 0 - 100ULL, 1, 1}, false, {{{"SWAPFILE", "LOAD"}, Text("200")}}},
    {"available far above the total", {0, 1, 1, 1, k2To63 - 1, 1, 1}, false, {{{"SWAPFILE", "LOAD"}, Text("228")}}},
    {"failed query",
     {0x55, 7, 7, 7, 7, 7, 7},
     true,
     {{{"PHYSMEM"}, Text("0")},
      {{"PHYSMEM", "FREE", "FORMAT"}, SizeOf(0)},
      {{"VIRMEM"}, Text("0")},
      {{"PAGEFILE", "FREE"}, Text("0")},
      {{"SWAPFILE"}, FloatOf(0)},
      {{"SWAPFILE", "LOAD"}, Text("0")},
      {{"MEMLOAD"}, Text("0")}}},
};

std::string Render(const Expected& e) {
    return e.form == Form::Integer ? e.literal : Rendered(e.value, e.form);
}

void RunScenarios(host::Extension& library, const std::vector<Scenario>& scenarios, MemoryQuery query) {
    for (const Scenario& scenario : scenarios) {
        for (const ChosenCall& c : scenario.calls) {
            const std::string expected = Render(c.expected);
            g_standIn = StandIn{};
            g_standIn.figures = scenario.figures;
            g_standIn.writeNothing = scenario.writeNothing;
            // A host running with Windows' 53-bit default precision.
            constexpr std::uint16_t kHostWord = 0x027F;
            std::uint16_t after = 0;
            const std::string answer = UnderControlWord(kHostWord, &after, [&] { return library.Call(c.call); });
            SCOPED_TRACE(std::string(scenario.name) + ": " + Describe(c.call));
            EXPECT_EQ(answer, expected);
            EXPECT_EQ(after, kHostWord) << "the host's control word changed";
            // Exactly one query of the chosen kind per answer.
            EXPECT_EQ(g_standIn.legacyCalls, query == MemoryQuery::kLegacy ? 1 : 0);
            EXPECT_EQ(g_standIn.extendedCalls, query == MemoryQuery::kExtended ? 1 : 0);
            EXPECT_TRUE(g_standIn.recordsWellFormed);
        }
    }
}

TEST(MemoryFigures, ChosenFiguresThroughEitherQuery) {
    LibraryCopy copy("Halvorix.dll", "HalvorixChosenFigures.dll", LibraryCopy::Start::kBeforeInit);
    copy.PatchKernel32("GlobalMemoryStatus", &StandInGlobalMemoryStatus);
    g_realGetProcAddress = copy.PatchKernel32("GetProcAddress", &StandInGetProcAddress);

    // No version is recorded before Init: the legacy record, whatever the system.
    RunScenarios(copy.extension(), kLegacyScenarios, MemoryQuery::kLegacy);
    copy.extension().Initialise();
    const MemoryQuery query = QueryOfInitialisedLibrary();
    RunScenarios(copy.extension(), query == MemoryQuery::kLegacy ? kLegacyScenarios : kExtendedScenarios, query);
}

// Where kernel32 lacks GlobalMemoryStatusEx, the extended query answers from
// the zero-filled record, as a failed one does, and the legacy query is not
// asked instead.
TEST(MemoryFigures, ExtendedQueryWithoutItsExportAnswersTheZeroFill) {
    if (QueryOfInitialisedLibrary() != MemoryQuery::kExtended) GTEST_SKIP() << "the legacy query serves here";
    LibraryCopy copy("Halvorix.dll", "HalvorixNoExtendedQuery.dll");
    copy.PatchKernel32("GlobalMemoryStatus", &StandInGlobalMemoryStatus);
    g_realGetProcAddress = copy.PatchKernel32("GetProcAddress", &StandInGetProcAddress);
    const Scenario& failed = kExtendedScenarios.back();
    ASSERT_TRUE(failed.writeNothing);
    for (const ChosenCall& c : failed.calls) {
        g_standIn = StandIn{};
        g_standIn.figures = failed.figures;
        g_standIn.extendedMissing = true;
        SCOPED_TRACE(Describe(c.call));
        EXPECT_EQ(copy.Call(c.call), Render(c.expected));
        EXPECT_EQ(g_standIn.legacyCalls, 0);
        EXPECT_GE(g_standIn.extendedLookups, 1) << "the extended query was never asked for";
    }
}

}  // namespace
}  // namespace halvorix::test
