// Each keyword called many times over on small fixtures, through the real
// FuncProc (100,000 times, or fewer where Wine is slow; see kKeywordCases):
// afterwards the process holds no more handles, heap blocks or committed
// private memory than before, and its error mode is unchanged.
// Every call's answer is checked too, so the calls are known to have taken
// the path they were meant to (the real work, or the failure path).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>

#include "base/WinResource.h"
#include "portable/Crc32Kernels.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/leaks/LeakRun.h"

namespace halvorix::test {
namespace {

constexpr char kDigits[] = "123456789";  // the published CRC-32 check input
constexpr char kDigitsCrc[] = "CBF43926";
constexpr char kDigitsCrcInt[] = "-873187034";
constexpr std::size_t kTreeFileBytes = 10;
constexpr std::size_t kTreeSubFileBytes = 20;
constexpr char kTreeBytes[] = "30";
constexpr char kTreeSizeText[] = "30 B";
constexpr std::size_t kVictimBytes = 100;
constexpr char kDummyCount[] = "16";
constexpr DWORD kDummyBytes = 16;
// A shell namespace name with no file-system path behind it (My Computer).
constexpr char kShellOnlyName[] = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

std::string ShellTypeNameOr(const std::string& name, const std::string& fallback) {
    const std::string shell = ShellTypeName(name);
    return shell.find_first_not_of(" \t") == std::string::npos ? fallback : shell;
}

// The fixtures every keyword's calls work on, in one scratch folder.
struct Bench {
    ScratchFolder folder{"leaks"};
    const std::string digits = folder / "digits.txt";
    // Large enough to be read side by side where two processors are allowed.
    const std::string large = folder / "large.bin";
    std::string largeCrc;
    const std::string missing = folder / "absent.txt";
    const std::string missingFolder = folder / "absent\\file.bin";
    const std::string tree = folder / "tree";
    const std::string doomedTree = folder / "doomed";
    const std::string stuckTree = folder / "stuck";
    const std::string held = folder / "held.txt";
    const std::string victim = folder / "victim.bin";
    const std::string dummy = folder / "dummy.bin";
    const std::string stamped = folder / "stamped.txt";
    const std::string longName = folder / "A Rather Long File Name.text";
    const std::string temp = folder / "temp";
    const std::string tempWithSlash = temp + "\\";
    std::string shortName;
    std::string textTypeName;
    std::string unknownTypeName;
    std::string driveList;
    UniqueHandle holder;
    const std::string pid = std::to_string(::GetCurrentProcessId());

    Bench() {
        WriteFileBytes(digits, kDigits);
        WriteLarge();
        WriteFileBytes(stamped, "stamp");
        WriteFileBytes(longName, "long");
        WriteFileBytes(held, "held");
        MakeDirectory(temp);
        BuildTree(tree);
        // A tree DELTREE cannot finish: one of its files stays open.
        BuildTree(stuckTree);
        holder = UniqueHandle(::CreateFileA((stuckTree + "\\a.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!holder) throw std::runtime_error("cannot hold a file of " + stuckTree);
        char buffer[MAX_PATH] = {};
        const DWORD length = ::GetShortPathNameA(longName.c_str(), buffer, sizeof buffer);
        shortName = length > 0 && length < sizeof buffer ? buffer : longName;
        // What the running shell calls these types, asked directly, or the
        // fallback from the extension where it gives no description.
        textTypeName = ShellTypeNameOr("notes.txt", "TXT File");
        unknownTypeName = ShellTypeNameOr("archive.xyz", "XYZ File");
    }

    // Nine pieces of 16 read blocks and a tail; its checksum as the table
    // kernel gives it.
    void WriteLarge() {
        std::string bytes(9 * 16 * 65521 + 99, '\0');
        std::uint32_t seed = 7;
        for (char& c : bytes) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
        WriteFileBytes(large, bytes);
        const halvorix::Crc32Kernel& tables = halvorix::Crc32Kernels()[halvorix::Crc32Kernels().size() - 2];
        const std::uint32_t crc =
            ~tables.update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        char text[16];
        std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(crc));
        largeCrc = text;
    }

    bool BuildTree(const std::string& top) const {
        if (!::CreateDirectoryA(top.c_str(), nullptr)) return false;
        if (!::CreateDirectoryA((top + "\\sub").c_str(), nullptr)) return false;
        WriteFileBytes(top + "\\a.bin", std::string(kTreeFileBytes, 'a'));
        WriteFileBytes(top + "\\sub\\b.bin", std::string(kTreeSubFileBytes, 'b'));
        return true;
    }
};

// Now and then the keyword in lower case, which must make no difference.
std::string Word(const char* keyword, int call) {
    std::string word = keyword;
    if (call % 7 == 6) {
        for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return word;
}

DWORD FileBytes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return MAXDWORD;
    return data.nFileSizeLow;
}

// The machine memory figures: total and free, as a number and as size text.
void MemoryFigure(const char* keyword, int call, AnswerTally& t) {
    static constexpr const char* kForms[][2] = {{"", ""}, {"free", ""}, {"", "format"}, {"FREE", "FORMAT"}};
    const auto& form = kForms[call % 4];
    t.ExpectFigure(Call({Word(keyword, call), form[0], form[1]}), keyword);
}

void PhysMem(Bench&, int call, AnswerTally& t) { MemoryFigure("PHYSMEM", call, t); }
void VirMem(Bench&, int call, AnswerTally& t) { MemoryFigure("VIRMEM", call, t); }
void PageFile(Bench&, int call, AnswerTally& t) { MemoryFigure("PAGEFILE", call, t); }

void SwapFile(Bench&, int call, AnswerTally& t) {
    static constexpr const char* kForms[] = {"load", "", "format"};
    const std::string answer = Call({Word("SWAPFILE", call), kForms[call % 3]});
    t.Note(!answer.empty(), "SWAPFILE " + std::string(kForms[call % 3]) + ": empty answer");
}

void MemLoad(Bench&, int call, AnswerTally& t) {
    t.Note(!Call({Word("MEMLOAD", call)}).empty(), "MEMLOAD: empty answer");
}

void ProcessMem(Bench& b, int call, AnswerTally& t) {
    switch (call % 5) {
        case 0:
        case 1: t.ExpectFigure(Call({Word("PROCESSMEM", call), b.pid, ""}), "own process"); break;
        case 2: t.ExpectFigure(Call({Word("PROCESSMEM", call), b.pid, "format"}), "own process, size text"); break;
        case 3: t.Expect(Call({Word("PROCESSMEM", call), "0", ""}), "0", "process id 0"); break;
        default: t.Expect(Call({Word("PROCESSMEM", call), "pid", ""}), "", "an id that is no number"); break;
    }
}

void DrvType(Bench&, int call, AnswerTally& t) {
    switch (call % 3) {
        case 0: t.Expect(Call({Word("DRVTYPE", call), "CD"}), "M|N", "CD drives"); break;
        case 1: {
            const std::string answer = Call({Word("DRVTYPE", call), "hdd"});
            t.Note(answer.find('C') != std::string::npos, "DRVTYPE hdd: \"" + answer + "\" without C");
            break;
        }
        default: t.Expect(Call({Word("DRVTYPE", call), " HDD"}), "", "a kind with a blank"); break;
    }
}

void DiskIn(Bench&, int call, AnswerTally& t) {
    switch (call % 3) {
        case 0: t.Expect(Call({Word("DISKIN", call), "C"}), "1", "fixed drive C"); break;
        case 1: t.Expect(Call({Word("DISKIN", call), "M"}), "", "CD drive without a disk"); break;
        default: t.Expect(Call({Word("DISKIN", call), "1"}), "", "no drive letter"); break;
    }
}

void DirSize(Bench& b, int call, AnswerTally& t) {
    switch (call % 3) {
        case 0: t.Expect(Call({Word("DIRSIZE", call), b.tree, ""}), kTreeBytes, "tiny tree"); break;
        case 1: t.Expect(Call({Word("DIRSIZE", call), b.tree, "format"}), kTreeSizeText, "tiny tree, size text"); break;
        default: t.Expect(Call({Word("DIRSIZE", call), b.missing, ""}), "-1", "missing folder"); break;
    }
}

// Mostly a fresh tree deleted whole; now and then a missing one and one whose
// open file keeps it.
void DelTree(Bench& b, int call, AnswerTally& t) {
    switch (call % 8) {
        case 3: t.Expect(Call({Word("DELTREE", call), b.missing}), "", "missing folder"); break;
        case 7:
            t.Expect(Call({Word("DELTREE", call), b.stuckTree}), "", "tree with an open file");
            t.Note(PathExists(b.stuckTree + "\\a.bin"), "DELTREE removed a file held open");
            // The rest of it was deleted; put it back for the next time.
            if (!PathExists(b.stuckTree + "\\sub")) {
                MakeDirectory(b.stuckTree + "\\sub");
                WriteFileBytes(b.stuckTree + "\\sub\\b.bin", std::string(kTreeSubFileBytes, 'b'));
            }
            break;
        default:
            t.Note(b.BuildTree(b.doomedTree), "the tree to delete was still there");
            t.Expect(Call({Word("DELTREE", call), b.doomedTree}), "1", "tiny tree");
            t.Note(!PathExists(b.doomedTree), "DELTREE left the tree");
            break;
    }
}

// Passes "0" open, close and delete the file; one call in 64 writes two
// passes and flushes each (each flush costs Wine's server an fsync, about
// 50 ms here), and one in 16 names a missing file.
void Shred(Bench& b, int call, AnswerTally& t) {
    constexpr int kCallsPerFlushingShred = 64;
    const int variant = call % 16;
    if (variant == 15) {
        t.Expect(Call({Word("SHRED", call), b.missing, "1"}), "", "missing file");
        return;
    }
    WriteFileBytes(b.victim, std::string(kVictimBytes, 'v'));
    const bool flushing = call % kCallsPerFlushingShred == kCallsPerFlushingShred - 2;
    t.Expect(Call({Word("SHRED", call), b.victim, flushing ? "1" : "0"}), "", "small file");
    t.Note(!PathExists(b.victim), "SHRED left the file");
}

void LongName(Bench& b, int call, AnswerTally& t) {
    switch (call % 8) {
        case 0:
        case 1:
        case 2: t.Expect(Call({Word("LONGNAME", call), b.shortName}), b.longName, "short form"); break;
        case 3:
        case 4: t.Expect(Call({Word("LONGNAME", call), b.longName}), b.longName, "long form"); break;
        case 5:
        case 6: t.Expect(Call({Word("LONGNAME", call), b.missing}), b.missing, "missing file"); break;
        default: t.Expect(Call({Word("LONGNAME", call), kShellOnlyName}), kShellOnlyName, "shell name"); break;
    }
}

void TypeName(Bench& b, int call, AnswerTally& t) {
    switch (call % 3) {
        case 0: t.Expect(Call({Word("TYPENAME", call), "notes.txt"}), b.textTypeName, "known type"); break;
        case 1: t.Expect(Call({Word("TYPENAME", call), "archive.xyz"}), b.unknownTypeName, "unknown type"); break;
        default: t.Expect(Call({Word("TYPENAME", call), b.digits}), b.textTypeName, "real file"); break;
    }
}

// TMP points into the scratch folder (see the test); every fourth call it
// points at a missing folder, where no file can be made.
void MakeTemp(Bench& b, int call, AnswerTally& t) {
    if (call % 4 == 3) {
        const EnvironmentScope nowhere("TMP", b.missingFolder);
        t.Expect(Call({Word("MAKETEMP", call), "lk"}), "", "missing temporary folder");
        return;
    }
    const std::string answer = Call({Word("MAKETEMP", call), call % 4 == 2 ? "" : "lk"});
    t.Note(answer.rfind(b.tempWithSlash, 0) == 0, "MAKETEMP: \"" + answer + "\" outside " + b.tempWithSlash);
    t.Note(!answer.empty() && ::DeleteFileA(answer.c_str()), "MAKETEMP: no file " + answer);
}

void Crc32(Bench& b, int call, AnswerTally& t) {
    if (call % 50 == 49) {
        t.Expect(Call({Word("CRC32", call), b.large, ""}), b.largeCrc, "large file");
        return;
    }
    switch (call % 4) {
        case 0: t.Expect(Call({Word("CRC32", call), b.digits, ""}), kDigitsCrc, "small file"); break;
        case 1: t.Expect(Call({Word("CRC32", call), b.digits, "INT"}), kDigitsCrcInt, "small file, INT"); break;
        case 2: t.Expect(Call({Word("CRC32", call), b.missing, ""}), "000000", "missing file"); break;
        default: t.Expect(Call({Word("CRC32", call), b.digits, "int"}), kDigitsCrc, "lower-case int"); break;
    }
}

void MakeDummy(Bench& b, int call, AnswerTally& t) {
    switch (call % 4) {
        case 2: t.Expect(Call({Word("MAKEDUMMY", call), b.digits, kDummyCount}), "-1", "existing file"); break;
        case 3: t.Expect(Call({Word("MAKEDUMMY", call), b.missingFolder, kDummyCount}), "", "missing folder"); break;
        default:
            t.Expect(Call({Word("MAKEDUMMY", call), b.dummy, kDummyCount}), kDummyCount, "new file");
            t.Note(FileBytes(b.dummy) == kDummyBytes, "MAKEDUMMY: wrong size");
            t.Note(::DeleteFileA(b.dummy.c_str()), "MAKEDUMMY: no file to delete");
            break;
    }
}

void IsOpen(Bench& b, int call, AnswerTally& t) {
    switch (call % 3) {
        case 0: t.Expect(Call({Word("ISOPEN", call), b.digits}), "", "closed file"); break;
        case 1: t.Expect(Call({Word("ISOPEN", call), b.stuckTree + "\\a.bin"}), "1", "open file"); break;
        default: t.Expect(Call({Word("ISOPEN", call), b.missing}), "", "missing file"); break;
    }
}

void SetFileDt(Bench& b, int call, AnswerTally& t) {
    switch (call % 4) {
        case 2:
            t.Expect(Call({Word("SETFILEDT", call), b.stamped, "2007", "2", "29", "12", "34", "57"}), "",
                     "no 29 February in 2007");
            break;
        case 3:
            t.Expect(Call({Word("SETFILEDT", call), b.missing, "2008", "2", "29", "12", "34", "57"}), "2",
                     "missing file");
            break;
        default:
            t.Expect(Call({Word("SETFILEDT", call), b.stamped, "2008", "2", "29", "12", "34", "57"}), "0",
                     "real file");
            break;
    }
}

struct KeywordCase {
    const char* keyword;
    void (*step)(Bench&, int, AnswerTally&);
    // Calls of a quick run (see LeakCalls).
    int calls;
    // Also run as the older Windows versions (the legacy memory query).
    bool everyPersona = false;
};

// The quick run makes kLeakCalls calls of every keyword whose calls Wine
// answers in a fraction of a millisecond. The others cost under Wine 8 (per
// call of these steps, measured here): DRVTYPE 8.5 ms (a GetDriveTypeA for
// each of the 26 letters), DELTREE 9 to 15 ms (with the test rebuilding the
// tree), SHRED 2 ms (see Shred), PROCESSMEM 1.1 ms
// (psapi.dll loaded and freed each time), MAKEDUMMY 0.75 ms, DIRSIZE and
// LONGNAME 0.6 ms, MAKETEMP 0.3 ms, CRC32, ISOPEN and SETFILEDT 0.1 to 0.2 ms.
// They get fewer calls, so that the whole quick run stays near a minute and a
// half; the heap check still sees a leak of a dozen bytes a call in their
// runs. tools/leaks.sh makes 100,000 calls of every keyword.
// DELONREBOOT has a program of its own (DelOnRebootLeakTests.cpp): it
// changes the prefix's registry.
constexpr KeywordCase kKeywordCases[] = {
    {"PHYSMEM", &PhysMem, kLeakCalls, true},
    {"VIRMEM", &VirMem, kLeakCalls, true},
    {"PAGEFILE", &PageFile, kLeakCalls, true},
    {"SWAPFILE", &SwapFile, kLeakCalls, true},
    {"MEMLOAD", &MemLoad, kLeakCalls, true},
    {"PROCESSMEM", &ProcessMem, 5000},
    {"DRVTYPE", &DrvType, 1000},
    {"DISKIN", &DiskIn, kLeakCalls},
    {"DIRSIZE", &DirSize, 10000},
    {"DELTREE", &DelTree, 1000},
    {"SHRED", &Shred, 3000},
    {"LONGNAME", &LongName, 10000},
    {"TYPENAME", &TypeName, kLeakCalls},
    {"MAKETEMP", &MakeTemp, 20000},
    {"CRC32", &Crc32, 50000},
    {"MAKEDUMMY", &MakeDummy, 10000},
    {"ISOPEN", &IsOpen, 50000},
    {"SETFILEDT", &SetFileDt, 50000},
};

// ctest shows the parameter in the test's description.
void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.keyword; }

class KeywordLeak : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordLeak, ManyCallsKeepNothing) {
    const KeywordCase& c = GetParam();
    if (Persona() != "default" && !c.everyPersona) GTEST_SKIP() << c.keyword << " runs as the default persona only";
    Bench bench;
    const EnvironmentScope tmp("TMP", bench.temp);
    const EnvironmentScope temp("TEMP", bench.temp);
    AnswerTally tally;
    const int calls = LeakCalls(c.calls);
    const LeakRun run = RunLeakCalls([&](int call) { c.step(bench, call, tally); }, calls);
    ExpectNoLeak(c.keyword, run, tally, calls);
}

INSTANTIATE_TEST_SUITE_P(AllKeywords, KeywordLeak, ::testing::ValuesIn(kKeywordCases),
                         [](const ::testing::TestParamInfo<KeywordCase>& info) { return info.param.keyword; });

}  // namespace
}  // namespace halvorix::test
