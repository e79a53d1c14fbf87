// Listings that break off in the middle, which Wine cannot be made to do on
// its own: a copy of the library whose directory functions are stand-ins
// that pass every call on to Windows, except that the listing of one folder
// stops with a chosen error. The stand-ins also count open find handles, so
// the tests see that every handle is closed, and that none is open while
// DELTREE deletes. Both forms of the calls are stood in for: the program
// runs as the NT family (wide walks) and as win98 (ANSI walks).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/LibraryCopy.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

using Listing = std::vector<std::string>;

struct ListingLog {
    std::string breakIn;          // the listing of this folder, and of no other, breaks off
    int entriesBeforeBreak = 0;   // FindNextFileA calls that still succeed there
    DWORD breakError = 0;
    std::set<HANDLE> breaking;
    int nextCalls = 0;
    Listing listedBeforeBreak;    // names other than "." and ".." it returned
    int openFinds = 0;
    int mostOpenWhileChanging = 0;
};
ListingLog g_log;

// The real functions behind the stand-ins, one set per form: the NT family
// walks with the wide calls, the 9x family with the ANSI ones.
template <typename FindData>
struct RealCalls;
template <>
struct RealCalls<WIN32_FIND_DATAA> {
    static inline decltype(&FindFirstFileA) findFirst = nullptr;
    static inline decltype(&FindNextFileA) findNext = nullptr;
};
template <>
struct RealCalls<WIN32_FIND_DATAW> {
    static inline decltype(&FindFirstFileW) findFirst = nullptr;
    static inline decltype(&FindNextFileW) findNext = nullptr;
};
decltype(&FindClose) g_findClose = nullptr;

// Test paths are ASCII: a wide pattern matches as its narrow copy.
std::string Narrow(const char* text) { return text; }
std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; *text != L'\0'; ++text) narrow.push_back(static_cast<char>(*text));
    return narrow;
}

template <typename FindData>
void NoteName(const FindData& entry) {
    const std::string name = Narrow(entry.cFileName);
    if (name != "." && name != "..") g_log.listedBeforeBreak.push_back(name);
}

// The folder a listing's pattern names: all before its last backslash,
// without the "\\?\" of the wide walks, so "T\\broken\\*" lists T\\broken and
// not T\\broken\\sub.
std::string ListedFolder(const std::string& pattern) {
    std::string folder = pattern.substr(0, pattern.find_last_of('\\') + 1);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    constexpr char kExtendedPrefix[] = "\\\\?\\";
    if (folder.rfind(kExtendedPrefix, 0) == 0) folder.erase(0, sizeof kExtendedPrefix - 1);
    return folder;
}

template <typename Char, typename FindData>
HANDLE WINAPI StandInFindFirstFile(const Char* pattern, FindData* entry) {
    const HANDLE find = RealCalls<FindData>::findFirst(pattern, entry);
    if (find == INVALID_HANDLE_VALUE) return find;
    ++g_log.openFinds;
    if (!g_log.breakIn.empty() && _stricmp(ListedFolder(Narrow(pattern)).c_str(), g_log.breakIn.c_str()) == 0) {
        g_log.breaking.insert(find);
        NoteName(*entry);
    }
    return find;
}

template <typename FindData>
BOOL WINAPI StandInFindNextFile(HANDLE find, FindData* entry) {
    if (g_log.breaking.count(find) != 0) {
        if (g_log.nextCalls++ >= g_log.entriesBeforeBreak) {
            SetLastError(g_log.breakError);
            return FALSE;
        }
        const BOOL more = RealCalls<FindData>::findNext(find, entry);
        if (more) NoteName(*entry);
        return more;
    }
    return RealCalls<FindData>::findNext(find, entry);
}

BOOL WINAPI StandInFindClose(HANDLE find) {
    --g_log.openFinds;
    g_log.breaking.erase(find);
    return g_findClose(find);
}

void NoteChange() { g_log.mostOpenWhileChanging = std::max(g_log.mostOpenWhileChanging, g_log.openFinds); }

// The calls that change the disk, in either form: each notes how many
// listings are open while it runs.
template <typename Function>
struct ChangeCall;
template <typename Result, typename... Arguments>
struct ChangeCall<Result(WINAPI*)(Arguments...)> {
    template <Result(WINAPI*&real)(Arguments...)>
    static Result WINAPI StandIn(Arguments... arguments) {
        NoteChange();
        return real(arguments...);
    }
};

decltype(&DeleteFileA) g_deleteFileA = nullptr;
decltype(&DeleteFileW) g_deleteFileW = nullptr;
decltype(&RemoveDirectoryA) g_removeDirectoryA = nullptr;
decltype(&RemoveDirectoryW) g_removeDirectoryW = nullptr;
decltype(&SetFileAttributesA) g_setAttributesA = nullptr;
decltype(&SetFileAttributesW) g_setAttributesW = nullptr;

// A library instance of its own with the stand-ins in its import table.
struct ListingLibrary {
    LibraryCopy copy{"Halvorix.dll", "HalvorixListing.dll"};

    template <auto& real>
    void PatchChange(const char* name) {
        using Function = std::remove_reference_t<decltype(real)>;
        real = copy.PatchKernel32(name, &ChangeCall<Function>::template StandIn<real>);
    }

    ListingLibrary() {
        RealCalls<WIN32_FIND_DATAA>::findFirst =
            copy.PatchKernel32("FindFirstFileA", &StandInFindFirstFile<char, WIN32_FIND_DATAA>);
        RealCalls<WIN32_FIND_DATAW>::findFirst =
            copy.PatchKernel32("FindFirstFileW", &StandInFindFirstFile<wchar_t, WIN32_FIND_DATAW>);
        RealCalls<WIN32_FIND_DATAA>::findNext = copy.PatchKernel32("FindNextFileA", &StandInFindNextFile<WIN32_FIND_DATAA>);
        RealCalls<WIN32_FIND_DATAW>::findNext = copy.PatchKernel32("FindNextFileW", &StandInFindNextFile<WIN32_FIND_DATAW>);
        g_findClose = copy.PatchKernel32("FindClose", &StandInFindClose);
        PatchChange<g_deleteFileA>("DeleteFileA");
        PatchChange<g_deleteFileW>("DeleteFileW");
        PatchChange<g_removeDirectoryA>("RemoveDirectoryA");
        PatchChange<g_removeDirectoryW>("RemoveDirectoryW");
        PatchChange<g_setAttributesA>("SetFileAttributesA");
        PatchChange<g_setAttributesW>("SetFileAttributesW");
    }
};

LibraryCopy& Library() {
    static ListingLibrary library;
    return library.copy;
}

void BreakListing(const std::string& breakIn, int entriesBeforeBreak, DWORD error) {
    g_log = ListingLog{};
    g_log.breakIn = breakIn;
    g_log.entriesBeforeBreak = entriesBeforeBreak;
    g_log.breakError = error;
}

// 1 + 2 + 4 + ... : any sum names the files that went into it.
constexpr TreeEntry kTree[] = {
    {"a.bin", 1, 0},           {"keep\\", 0, 0},          {"keep\\b.bin", 2, 0},     {"broken\\", 0, 0},
    {"broken\\c.bin", 4, 0},   {"broken\\d.bin", 8, 0},   {"broken\\e.bin", 16, 0},  {"broken\\sub\\", 0, 0},
    {"broken\\sub\\f.bin", 32, 0}, {"z.bin", 64, kHidden},
};

struct BreakCase {
    DWORD error;
    int entriesBeforeBreak;
    bool counted;  // else the answer is -1
};

TEST(BrokenListing, DirSizeHasNoCountWhenAListingBreaksOff) {
    ScratchFolder folder("broken-dirsize");
    BuildTree(folder.path(), kTree);
    ASSERT_EQ(Library().Call({"DIRSIZE", folder.path()}), "127");
    constexpr BreakCase kCases[] = {
        {ERROR_NO_MORE_FILES, 0, true},  {ERROR_NO_MORE_FILES, 3, true},    {ERROR_ACCESS_DENIED, 0, false},
        {ERROR_ACCESS_DENIED, 3, false}, {ERROR_NOT_READY, 5, false},       {ERROR_MORE_DATA, 1, false},
        {ERROR_FILE_NOT_FOUND, 2, false},
    };
    for (const BreakCase& c : kCases) {
        BreakListing(folder / "broken", c.entriesBeforeBreak, c.error);
        const std::string answer = Library().Call({"DIRSIZE", folder.path()});
        EXPECT_EQ(g_log.openFinds, 0) << "error " << c.error;
        if (!c.counted) {
            EXPECT_EQ(answer, "-1") << "error " << c.error;
            continue;
        }
        // What the broken listing returned counts; the rest of it does not.
        std::uint64_t expected = 1 + 2 + 64;
        for (const std::string& name : g_log.listedBeforeBreak) {
            for (const TreeEntry& entry : kTree) {
                if ("broken\\" + name == entry.path) expected += entry.bytes;
                if ("broken\\" + name + "\\" == entry.path) expected += 32;
            }
        }
        EXPECT_EQ(answer, std::to_string(expected)) << "error " << c.error;
    }
    // The top listing itself, and with FORMAT.
    BreakListing(folder.path(), 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(Library().Call({"DIRSIZE", folder.path(), "format"}), "-1 B");
    EXPECT_EQ(g_log.openFinds, 0);
}

TEST(BrokenListing, DelTreeDeletesWhatWasListedAndKeepsTheRest) {
    for (const DWORD error : {ERROR_ACCESS_DENIED, ERROR_NO_MORE_FILES}) {
        ScratchFolder folder("broken-deltree");
        BuildTree(folder.path(), kTree);
        BreakListing(folder / "broken", 3, error);
        EXPECT_EQ(Library().Call({"DELTREE", folder.path()}), "") << "error " << error;
        EXPECT_EQ(g_log.openFinds, 0);
        EXPECT_EQ(g_log.mostOpenWhileChanging, 0) << "a find handle was open while entries were deleted";

        Listing expected = {"broken\\"};
        const Listing all = {"c.bin", "d.bin", "e.bin", "sub\\", "sub\\f.bin"};
        for (const std::string& entry : all) {
            const std::string top = entry.substr(0, entry.find('\\'));
            if (std::find(g_log.listedBeforeBreak.begin(), g_log.listedBeforeBreak.end(), top) ==
                g_log.listedBeforeBreak.end()) {
                expected.push_back("broken\\" + entry);
            }
        }
        ASSERT_LT(g_log.listedBeforeBreak.size(), 4u) << "the listing did not break off";
        EXPECT_EQ(ListTree(folder.path()), expected) << "error " << error;
    }
}

}  // namespace
}  // namespace halvorix::test
