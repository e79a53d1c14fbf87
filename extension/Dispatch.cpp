#include "extension/Dispatch.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "drives/DelTree.h"
#include "drives/DirSize.h"
#include "drives/DriveInfo.h"
#include "extension/Failure.h"
#include "extension/HalvorixMain.h"
#include "extension/NumberConversion.h"
#include "extension/SetDT.h"
#include "files/DateRules.h"
#include "files/DummyFile.h"
#include "files/FileCrc32.h"
#include "files/FileTimestamp.h"
#include "files/Names.h"
#include "files/OpenProbe.h"
#include "files/Shred.h"
#include "format/NumberText.h"
#include "memory/MemoryStatus.h"
#include "memory/psapiunit.h"

namespace halvorix {
namespace {

constexpr std::size_t kMostArguments = 7;
using Arguments = std::array<std::string, kMostArguments>;
using Handler = std::string (*)(const Arguments&);

struct FunctionRow {
    std::string_view keyword;
    std::size_t argumentCount;
    Handler handler;
};

std::string TruthText(bool value) { return value ? "1" : ""; }

// Option words match the whole upper-cased argument; nothing is trimmed.
bool IsOption(const std::string& argument, std::string_view word) { return UpperAscii(argument) == word; }

MemoryQuery CurrentMemoryQuery() { return MemoryQueryForVersion(OsMajorVersion()); }

std::string ByteFigureText(std::uint64_t figure, const std::string& form) {
    const auto value = static_cast<std::int64_t>(figure);
    return IsOption(form, "FORMAT") ? SizeText(value) : IntegerText(value);
}

std::string CountText(std::int64_t count, const std::string& form) {
    return IsOption(form, "FORMAT") ? SizeText(count) : FloatingText(count);
}

std::int32_t NumberOrDefault(const std::string& text, std::int32_t fallback) {
    return text.empty() ? fallback : ConvertNumber(text);
}

std::string DiskIn(const Arguments& a) {
    if (a[0].empty()) return {};
    return TruthText(DriveHasDisk(a[0][0]));
}

std::string DrvType(const Arguments& a) {
    struct DriveKind {
        std::string_view word;
        unsigned driveType;
    };
    static constexpr DriveKind kKinds[] = {
        {"HDD", DRIVE_FIXED},     {"CD", DRIVE_CDROM},     {"REMOVABLE", DRIVE_REMOVABLE},
        {"RAM", DRIVE_RAMDISK},   {"NETWORK", DRIVE_REMOTE},
    };
    const std::string kind = UpperAscii(a[0]);
    for (const DriveKind& k : kKinds) {
        if (kind == k.word) return DriveLettersOfType(k.driveType);
    }
    return {};
}

std::string Shred(const Arguments& a) {
    const std::int32_t passes = NumberOrDefault(a[1], 1);
    ShredFile(a[0], passes);
    return {};
}

std::string DelOnReboot(const Arguments& a) { return TruthText(DeleteOnReboot(a[0])); }

std::string DelTreeKeyword(const Arguments& a) { return TruthText(DelTree(a[0])); }

std::string DirSize(const Arguments& a) { return CountText(DirectoryTreeBytes(a[0]), a[1]); }

std::string PageFile(const Arguments& a) {
    const MemoryQuery query = CurrentMemoryQuery();
    const std::uint64_t figure = IsOption(a[0], "FREE") ? FreePageFileBytes(query) : TotalPageFileBytes(query);
    return ByteFigureText(figure, a[1]);
}

std::string VirMem(const Arguments& a) {
    const MemoryQuery query = CurrentMemoryQuery();
    const std::uint64_t figure = IsOption(a[0], "FREE") ? FreeVirtualBytes(query) : TotalVirtualBytes(query);
    return ByteFigureText(figure, a[1]);
}

std::string PhysMem(const Arguments& a) {
    const MemoryQuery query = CurrentMemoryQuery();
    const std::uint64_t figure = IsOption(a[0], "FREE") ? FreePhysicalBytes(query) : TotalPhysicalBytes(query);
    return ByteFigureText(figure, a[1]);
}

std::string SwapFile(const Arguments& a) {
    const MemoryQuery query = CurrentMemoryQuery();
    if (IsOption(a[0], "LOAD")) return IntegerText(PageFileLoad(query));
    return CountText(static_cast<std::int64_t>(UsedPageFileBytes(query)), a[0]);
}

std::string MemLoad(const Arguments&) { return IntegerText(MemoryLoad(CurrentMemoryQuery())); }

std::string ProcessMem(const Arguments& a) {
    if (!IsNtFamily()) return {};
    const auto processId = static_cast<std::uint32_t>(ConvertNumber(a[0]));
    return CountText(ProcessWorkingSet(processId), a[1]);
}

std::string LongName(const Arguments& a) { return LongFileName(a[0]); }

std::string TypeName(const Arguments& a) { return FileTypeName(a[0]); }

std::string MakeTemp(const Arguments& a) { return MakeTempFile(a[0]); }

std::string MakeDummy(const Arguments& a) {
    const std::int64_t count = NumberOrDefault(a[1], 0);
    return IntegerText(MakeDummyFile(a[0], count));
}

std::string Crc32(const Arguments& a) {
    constexpr int kCrcHexDigits = 6;
    const std::uint32_t crc = FileCrc32(a[0]);
    // The one option compared as given, without upper-casing.
    if (a[1] == "INT") return IntegerText(static_cast<std::int32_t>(crc));
    return HexadecimalText(crc, kCrcHexDigits);
}

std::string IsOpen(const Arguments& a) { return TruthText(IsFileOpen(a[0])); }

std::string SetFileDt(const Arguments& a) {
    const CalendarDateTime when = MakeDateTime(ConvertDigits(a[1]), ConvertDigits(a[2]), ConvertDigits(a[3]),
                                               ConvertDigits(a[4]), ConvertDigits(a[5]), ConvertDigits(a[6]), 0);
    return IntegerText(SetFileTimestamp(a[0], PackFileDate(when)));
}

#ifdef HALVORIX_FAULT_PROBES
// Test-only rows of the probe build: each provokes one kind of failure.
volatile int g_probeZero = 0;
std::string ProbeAccess(const Arguments&) { return std::string(1, *reinterpret_cast<volatile char*>(16)); }
std::string ProbeDivide(const Arguments&) { return IntegerText(100 / g_probeZero); }
__attribute__((noinline)) int ProbeRecurse(volatile int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return ProbeRecurse(depth + 1) + frame[0];
}
std::string ProbeStack(const Arguments&) { return IntegerText(ProbeRecurse(0)); }
std::string ProbeThrow(const Arguments&) { ThrowFailure("probe"); }
std::string ProbeLong(const Arguments&) {
    std::string text;
    for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('A' + i % 26));
    return text;
}
std::string ProbeState(const Arguments&) {
    return IntegerText(State().status) + "|" + IntegerText(OsMajorVersion()) + "|" + (IsNtFamily() ? "NT" : "9X");
}
std::string ProbeSize(const Arguments& a) { return SizeText(std::stoll(a[0])); }
std::string ProbeFloat(const Arguments& a) { return FloatingText(std::stoll(a[0])); }
std::string ProbeEcho(const Arguments& a) {
    std::string text;
    for (const std::string& argument : a) text += "[" + argument + "]";
    return text;
}
#endif

constexpr FunctionRow kFunctionTable[] = {
    {"DISKIN", 1, &DiskIn},
    {"DRVTYPE", 1, &DrvType},
    {"SHRED", 2, &Shred},
    {"DELONREBOOT", 1, &DelOnReboot},
    {"DELTREE", 1, &DelTreeKeyword},
    {"DIRSIZE", 2, &DirSize},
    {"PAGEFILE", 2, &PageFile},
    {"VIRMEM", 2, &VirMem},
    {"PHYSMEM", 2, &PhysMem},
    {"SWAPFILE", 1, &SwapFile},
    {"MEMLOAD", 0, &MemLoad},
    {"PROCESSMEM", 2, &ProcessMem},
    {"LONGNAME", 1, &LongName},
    {"TYPENAME", 1, &TypeName},
    {"MAKETEMP", 1, &MakeTemp},
    {"MAKEDUMMY", 2, &MakeDummy},
    {"CRC32", 2, &Crc32},
    {"ISOPEN", 1, &IsOpen},
    {"SETFILEDT", 7, &SetFileDt},
#ifdef HALVORIX_FAULT_PROBES
    {"PROBEACCESS", 0, &ProbeAccess},
    {"PROBEDIVIDE", 0, &ProbeDivide},
    {"PROBESTACK", 0, &ProbeStack},
    {"PROBETHROW", 0, &ProbeThrow},
    {"PROBELONG", 0, &ProbeLong},
    {"PROBEECHO", 7, &ProbeEcho},
    {"PROBESTATE", 0, &ProbeState},
    {"PROBESIZE", 1, &ProbeSize},
    {"PROBEFLOAT", 1, &ProbeFloat},
#endif
};

}  // namespace

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return text;
}

std::string Dispatch() {
    const std::string keyword = UpperAscii(NextParameter());
    for (const FunctionRow& row : kFunctionTable) {
        if (keyword != row.keyword) continue;
        Arguments arguments;
        for (std::size_t i = 0; i < row.argumentCount; ++i) arguments[i] = NextParameter();
        return row.handler(arguments);
    }
    return {};
}

}  // namespace halvorix
