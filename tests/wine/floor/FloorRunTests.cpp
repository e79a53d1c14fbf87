// The library as a system that exports only the floor loads it: a copy whose
// imports name stand-ins of the system libraries (fernel32.dll and the
// others, each exporting exactly the floor lists, forwarded to the real
// library), beside a plain copy. The loader binds a name that a stand-in
// lacks to a stub that faults only when it is called, so every keyword is
// called, and each answer, what the call left in its folder and the
// exceptions raised on the way must be the plain copy's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/ImportPatch.h"
#include "tests/support/LibraryCopy.h"
#include "tests/support/PendingRenames.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

// The stand-in of a system library: its name in lower case with the first
// letter made "f", as the build names them.
std::string StandInFor(const std::string& library) {
    std::string name = library;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    name[0] = 'f';
    if (!PathExists(host::ProgramFolder() + name)) throw std::runtime_error("no stand-in " + name + " for " + library);
    return name;
}

std::vector<std::string> g_patchedLibraries;

void PointImportsAtStandIns(std::string& image) { g_patchedLibraries = RenameImportedLibraries(image, &StandInFor); }

// The codes of the exceptions raised in the process while one is kept,
// whether or not a handler then takes them.
class ExceptionCodes {
public:
    ExceptionCodes() {
        current_ = this;
        handler_ = AddVectoredExceptionHandler(1, &Record);
    }
    ExceptionCodes(const ExceptionCodes&) = delete;
    ExceptionCodes& operator=(const ExceptionCodes&) = delete;
    ~ExceptionCodes() {
        if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
        current_ = nullptr;
    }
    std::string Text() const {
        std::string text;
        for (std::size_t i = 0; i < count_; ++i) text += HexCode(codes_[i]) + " ";
        return text.empty() ? "none" : text;
    }

private:
    static std::string HexCode(DWORD code) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
        return text;
    }
    static LONG CALLBACK Record(EXCEPTION_POINTERS* exception) {
        ExceptionCodes* self = current_;
        if (self != nullptr && self->count_ < kMax) self->codes_[self->count_++] = exception->ExceptionRecord->ExceptionCode;
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static constexpr std::size_t kMax = 32;  // nothing is allocated while an exception is raised
    static inline ExceptionCodes* current_ = nullptr;
    DWORD codes_[kMax] = {};
    std::size_t count_ = 0;
    void* handler_ = nullptr;
};

struct Outcome {
    std::string answer;
    std::string left;        // the case folder's contents afterwards
    std::string exceptions;  // raised during the call
};

// Names and sizes of everything below folder, in name order; a file's
// last-write time with it where asked.
std::string Listing(const std::string& folder, bool withTimes, const std::string& under = "") {
    std::vector<std::string> lines;
    WIN32_FIND_DATAA found{};
    const UniqueFind search(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!search) return "(no folder)";
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            lines.push_back(under + name + "\\ {" + Listing(folder + "\\" + name, withTimes, under + name + "\\") + "}");
            continue;
        }
        std::string line = under + name + " " + std::to_string(found.nFileSizeLow);
        if (withTimes) {
            SYSTEMTIME t{};
            FileTimeToSystemTime(&found.ftLastWriteTime, &t);
            line += " " + std::to_string(t.wYear) + "-" + std::to_string(t.wMonth) + "-" + std::to_string(t.wDay) + " " +
                    std::to_string(t.wHour) + ":" + std::to_string(t.wMinute) + ":" + std::to_string(t.wSecond);
        }
        lines.push_back(line);
    } while (FindNextFileA(search.get(), &found));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "; ";
    return text;
}

std::string ShortNameOf(const std::string& path) {
    char shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), shortName, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) throw std::runtime_error("no short name for " + path);
    return shortName;
}

void MakeTree(const ScratchFolder& folder) {
    MakeDirectory(folder / "tree");
    MakeDirectory(folder / "tree\\inner");
    WriteFileBytes(folder / "tree\\a.txt", std::string(1000, 'a'));
    WriteFileBytes(folder / "tree\\inner\\b.bin", std::string(70000, 'b'));
}

enum class Kind {
    kExact,     // the same call answers the same
    kMoving,    // a figure that may change between two calls: compared where two plain calls around it agree
    kTempName,  // a new name each time: the same folder, prefix and length
};

using Prepare = std::vector<std::string> (*)(const ScratchFolder& folder);

struct KeywordCase {
    const char* what;
    Kind kind;
    Prepare prepare;  // makes what the call needs in the case's folder; the call's texts
    bool withTimes = false;
};

#define HALVORIX_CALL(...) \
    []([[maybe_unused]] const ScratchFolder& folder) -> std::vector<std::string> { __VA_ARGS__ }

const KeywordCase kCases[] = {
    {"PHYSMEM", Kind::kExact, HALVORIX_CALL({ return {"PHYSMEM"}; })},
    {"PHYSMEM free", Kind::kMoving, HALVORIX_CALL({ return {"PHYSMEM", "FREE", "FORMAT"}; })},
    {"VIRMEM", Kind::kExact, HALVORIX_CALL({ return {"VIRMEM", "", "FORMAT"}; })},
    {"VIRMEM free", Kind::kMoving, HALVORIX_CALL({ return {"VIRMEM", "FREE", "FORMAT"}; })},
    {"PAGEFILE", Kind::kExact, HALVORIX_CALL({ return {"PAGEFILE"}; })},
    {"PAGEFILE free", Kind::kMoving, HALVORIX_CALL({ return {"PAGEFILE", "FREE", "FORMAT"}; })},
    {"SWAPFILE", Kind::kMoving, HALVORIX_CALL({ return {"SWAPFILE"}; })},
    {"SWAPFILE load", Kind::kMoving, HALVORIX_CALL({ return {"SWAPFILE", "LOAD"}; })},
    {"SWAPFILE format", Kind::kMoving, HALVORIX_CALL({ return {"SWAPFILE", "FORMAT"}; })},
    {"MEMLOAD", Kind::kMoving, HALVORIX_CALL({ return {"MEMLOAD"}; })},
    {"PROCESSMEM own", Kind::kMoving,
     HALVORIX_CALL({ return {"PROCESSMEM", std::to_string(GetCurrentProcessId()), "FORMAT"}; })},
    {"PROCESSMEM none", Kind::kExact, HALVORIX_CALL({ return {"PROCESSMEM", "0"}; })},
    {"DRVTYPE HDD", Kind::kExact, HALVORIX_CALL({ return {"DRVTYPE", "HDD"}; })},
    {"DRVTYPE CD", Kind::kExact, HALVORIX_CALL({ return {"DRVTYPE", "CD"}; })},
    {"DRVTYPE REMOVABLE", Kind::kExact, HALVORIX_CALL({ return {"DRVTYPE", "REMOVABLE"}; })},
    {"DRVTYPE RAM", Kind::kExact, HALVORIX_CALL({ return {"DRVTYPE", "RAM"}; })},
    {"DRVTYPE NETWORK", Kind::kExact, HALVORIX_CALL({ return {"DRVTYPE", "NETWORK"}; })},
    {"DISKIN sandbox", Kind::kExact, HALVORIX_CALL({ return {"DISKIN", SandboxRoot().substr(0, 1)}; })},
    {"DISKIN C", Kind::kExact, HALVORIX_CALL({ return {"DISKIN", "C"}; })},
    {"DIRSIZE", Kind::kExact, HALVORIX_CALL({
         MakeTree(folder);
         return {"DIRSIZE", folder / "tree"};
     })},
    {"DIRSIZE format", Kind::kExact, HALVORIX_CALL({
         MakeTree(folder);
         return {"DIRSIZE", folder / "tree", "FORMAT"};
     })},
    {"DIRSIZE missing", Kind::kExact, HALVORIX_CALL({ return {"DIRSIZE", folder / "missing"}; })},
    {"DELTREE", Kind::kExact, HALVORIX_CALL({
         MakeTree(folder);
         return {"DELTREE", folder / "tree"};
     })},
    {"SHRED", Kind::kExact, HALVORIX_CALL({
         WriteFileBytes(folder / "secret.txt", std::string(10000, 's'));
         return {"SHRED", folder / "secret.txt", "2"};
     })},
    {"SHRED one pass", Kind::kExact, HALVORIX_CALL({
         WriteFileBytes(folder / "secret.txt", std::string(5000, 's'));
         return {"SHRED", folder / "secret.txt", "1"};
     })},
    {"DELONREBOOT", Kind::kExact, HALVORIX_CALL({
         WriteFileBytes(folder / "later.txt", "x");
         return {"DELONREBOOT", folder / "later.txt"};
     })},
    {"LONGNAME", Kind::kExact, HALVORIX_CALL({
         WriteFileBytes(folder / "a rather long file name.text", "x");
         return {"LONGNAME", ShortNameOf(folder / "a rather long file name.text")};
     })},
    {"TYPENAME known", Kind::kExact, HALVORIX_CALL({ return {"TYPENAME", "notes.txt"}; })},
    {"TYPENAME unknown", Kind::kExact, HALVORIX_CALL({ return {"TYPENAME", "notes.qzx"}; })},
    {"MAKETEMP", Kind::kTempName, HALVORIX_CALL({ return {"MAKETEMP", "flr"}; })},
    {"CRC32", Kind::kExact, HALVORIX_CALL({
         WriteFileBytes(folder / "check.txt", "123456789");
         return {"CRC32", folder / "check.txt"};
     })},
    {"CRC32 INT", Kind::kExact, HALVORIX_CALL({
         WriteFileBytes(folder / "big.bin", std::string(300000, 'c'));
         return {"CRC32", folder / "big.bin", "INT"};
     })},
    {"MAKEDUMMY", Kind::kExact, HALVORIX_CALL({ return {"MAKEDUMMY", folder / "dummy.bin", "100000"}; })},
    {"MAKEDUMMY existing", Kind::kExact, HALVORIX_CALL({
         WriteFileBytes(folder / "dummy.bin", "x");
         return {"MAKEDUMMY", folder / "dummy.bin", "10"};
     })},
    {"ISOPEN", Kind::kExact, HALVORIX_CALL({
         WriteFileBytes(folder / "closed.txt", "x");
         return {"ISOPEN", folder / "closed.txt"};
     })},
    {"ISOPEN missing", Kind::kExact, HALVORIX_CALL({ return {"ISOPEN", folder / "missing.txt"}; })},
    {"SETFILEDT", Kind::kExact,
     HALVORIX_CALL({
         WriteFileBytes(folder / "dated.txt", "x");
         return {"SETFILEDT", folder / "dated.txt", "2001", "2", "3", "4", "5", "6"};
     }),
     true},
};

#undef HALVORIX_CALL

// C:\WINDOWS\WININIT.INI, where the 9x family keeps its restart deletions:
// kept as found and put back.
class WininitKeeper {
public:
    WininitKeeper() {
        char folder[MAX_PATH] = {};
        GetWindowsDirectoryA(folder, MAX_PATH);
        path_ = std::string(folder) + "\\WININIT.INI";
        present_ = PathExists(path_);
        if (present_) bytes_ = ReadFileBytes(path_);
    }
    WininitKeeper(const WininitKeeper&) = delete;
    WininitKeeper& operator=(const WininitKeeper&) = delete;
    ~WininitKeeper() {
        if (present_) {
            WriteFileBytes(path_, bytes_);
        } else {
            DeleteFileA(path_.c_str());
        }
    }

private:
    std::string path_;
    bool present_ = false;
    std::string bytes_;
};

class FloorRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plain_ = std::make_unique<LibraryCopy>("Halvorix.dll", "HalvorixPlain.dll");
        floor_ = std::make_unique<LibraryCopy>("Halvorix.dll", "HalvorixFloor.dll", LibraryCopy::Start::kInitialised,
                                 &PointImportsAtStandIns);
    }
    static void TearDownTestSuite() {
        floor_.reset();
        plain_.reset();
    }

    static Outcome Run(LibraryCopy& library, const KeywordCase& c) {
        ScratchFolder folder("floor-run");
        const std::vector<std::string> texts = c.prepare(folder);
        Outcome outcome;
        {
            const ExceptionCodes codes;
            outcome.answer = library.Call(texts);
            outcome.exceptions = codes.Text();
        }
        outcome.left = Listing(folder.path(), c.withTimes);
        return outcome;
    }

    static inline std::unique_ptr<LibraryCopy> plain_;
    static inline std::unique_ptr<LibraryCopy> floor_;
};

TEST_F(FloorRun, EveryImportLeadsToAStandIn) {
    ASSERT_FALSE(g_patchedLibraries.empty());
    const HMODULE module = ModuleOf(reinterpret_cast<const void*>(floor_->extension().funcProc()));
    for (const std::string& library : g_patchedLibraries) {
        EXPECT_FALSE(ImportsFrom(module, library.c_str())) << library;
        EXPECT_TRUE(ImportsFrom(module, StandInFor(library).c_str())) << library;
    }
    // The stand-in is the library the slot leads through: its export is a
    // forwarder, so the slot holds the real function.
    void** slot = FindImportSlot(module, "fernel32.dll", "CloseHandle");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CloseHandle")));
}

class FloorRunKeyword : public FloorRun, public ::testing::WithParamInterface<KeywordCase> {};

TEST_P(FloorRunKeyword, AnswersAsThroughTheSystemLibraries) {
    const KeywordCase& c = GetParam();
    const PendingRenamesKeeper pendingRenames;
    const WininitKeeper wininit;
    if (c.kind == Kind::kMoving) {
        bool compared = false;
        for (int attempt = 0; attempt < 200 && !compared; ++attempt) {
            const Outcome before = Run(*plain_, c);
            const Outcome floor = Run(*floor_, c);
            const Outcome after = Run(*plain_, c);
            if (before.answer != after.answer) continue;
            compared = true;
            EXPECT_EQ(floor.answer, before.answer);
            EXPECT_EQ(floor.exceptions, before.exceptions);
        }
        EXPECT_TRUE(compared) << "the figure moved between every two plain calls";
        return;
    }
    const Outcome plain = Run(*plain_, c);
    const Outcome floor = Run(*floor_, c);
    EXPECT_EQ(floor.exceptions, plain.exceptions);
    EXPECT_EQ(floor.left, plain.left);
    if (c.kind == Kind::kExact) {
        EXPECT_EQ(floor.answer, plain.answer);
        return;
    }
    const std::size_t prefixEnd = plain.answer.rfind('\\') + 1 + 3;  // the folder and "flr"
    DeleteFileA(plain.answer.c_str());
    ASSERT_GT(plain.answer.size(), prefixEnd) << plain.answer;
    EXPECT_TRUE(PathExists(floor.answer)) << floor.answer;
    DeleteFileA(floor.answer.c_str());
    EXPECT_EQ(floor.answer.size(), plain.answer.size()) << floor.answer;
    EXPECT_EQ(floor.answer.substr(0, prefixEnd), plain.answer.substr(0, prefixEnd)) << floor.answer;
}

std::string CaseName(const ::testing::TestParamInfo<KeywordCase>& info) {
    std::string name = info.param.what;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, FloorRunKeyword, ::testing::ValuesIn(kCases), CaseName);

TEST(FloorRunCases, CallEveryKeyword) {
    std::vector<std::string> keywords;
    for (const KeywordCase& c : kCases) {
        const std::string call = c.prepare(ScratchFolder("floor-keywords"))[0];
        if (std::find(keywords.begin(), keywords.end(), call) == keywords.end()) keywords.push_back(call);
    }
    // The nineteen keywords of the function reference.
    constexpr const char* kKeywords[] = {"PHYSMEM", "VIRMEM",      "PAGEFILE", "SWAPFILE", "MEMLOAD",  "PROCESSMEM", "DRVTYPE",
                                         "DISKIN",  "DIRSIZE",     "DELTREE",  "SHRED",    "DELONREBOOT", "LONGNAME",
                                         "TYPENAME", "MAKETEMP",   "CRC32",    "MAKEDUMMY", "ISOPEN",  "SETFILEDT"};
    for (const char* keyword : kKeywords) {
        EXPECT_NE(std::find(keywords.begin(), keywords.end(), keyword), keywords.end()) << keyword << " is never called";
    }
    EXPECT_EQ(keywords.size(), std::size(kKeywords)) << "a call of no keyword in the table";
}

}  // namespace
}  // namespace halvorix::test
