// Times DIRSIZE and DELTREE against bare loops in one Wine process: the
// loop of the same handle-relative opens, checks and deletes the library
// makes on the NT family (filesystem/CheckedEntry.h, recursing as simply as it
// can), and two path loops, which look every entry up again by its path:
// the ANSI calls on the path as given, and the wide calls on its "\\?\"
// form.
//   trees_bench size TREE ROUNDS     per round, in rotating order: DIRSIZE
//                                    of TREE and the three bare size walks;
//                                    prints "dirsize SECONDS BYTES",
//                                    "barewalkhandle SECONDS BYTES",
//                                    "barewalk SECONDS BYTES" and
//                                    "barewalkwide SECONDS BYTES" lines
//   trees_bench delete LIBTREE HANDLETREE BARETREE WIDETREE
//                                    DELTREE deletes LIBTREE and the bare
//                                    loops HANDLETREE (by handle), BARETREE
//                                    (ANSI paths) and WIDETREE (wide
//                                    paths), four identical trees, taking
//                                    turns folder by folder (the order
//                                    rotating), then each its top folder;
//                                    prints "deltree", "baredeletehandle",
//                                    "baredelete" and "baredeletewide"
//                                    lines, each "SECONDS ANSWERS", the
//                                    seconds summed, ANSWERS "[1]" when
//                                    every call answered "1"
//
// Taking turns folder by folder keeps the contenders under the same
// conditions: on a shared machine the cost of a deletion swings by a factor
// of two within a minute with the disk load of other programs.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/CheckedEntry.h"
#include "filesystem/FindRecord.h"
#include "filesystem/NtFileApi.h"
#include "filesystem/WidePath.h"
#include "base/WinResource.h"
#include "host/HostCall.h"

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The two forms of the path calls: each forwards to one Windows call.
struct Ansi {
    using String = std::string;
    using FindData = WIN32_FIND_DATAA;
    static HANDLE FindFirst(const String& pattern, FindData& entry) { return FindFirstFileA(pattern.c_str(), &entry); }
    static bool FindNext(HANDLE find, FindData& entry) { return FindNextFileA(find, &entry) != FALSE; }
    static DWORD Attributes(const String& path) { return GetFileAttributesA(path.c_str()); }
    static bool SetAttributes(const String& path, DWORD attributes) {
        return SetFileAttributesA(path.c_str(), attributes) != FALSE;
    }
    static bool Delete(const String& path) { return DeleteFileA(path.c_str()) != FALSE; }
    static bool RemoveFolder(const String& path) { return RemoveDirectoryA(path.c_str()) != FALSE; }
};
struct Wide {
    using String = std::wstring;
    using FindData = WIN32_FIND_DATAW;
    static HANDLE FindFirst(const String& pattern, FindData& entry) { return FindFirstFileW(pattern.c_str(), &entry); }
    static bool FindNext(HANDLE find, FindData& entry) { return FindNextFileW(find, &entry) != FALSE; }
    static DWORD Attributes(const String& path) { return GetFileAttributesW(path.c_str()); }
    static bool SetAttributes(const String& path, DWORD attributes) {
        return SetFileAttributesW(path.c_str(), attributes) != FALSE;
    }
    static bool Delete(const String& path) { return DeleteFileW(path.c_str()) != FALSE; }
    static bool RemoveFolder(const String& path) { return RemoveDirectoryW(path.c_str()) != FALSE; }
};
std::string EveryEntry(const std::string& directory) { return directory + "*.*"; }
std::wstring EveryEntry(const std::wstring& directory) { return directory + L"*"; }

std::wstring WideForm(const std::string& path) { return halvorix::ExtendedWidePath(path).value_or(L""); }

// The least a size walk does: one listing per folder, links not entered.
// directory ends in a backslash.
template <typename Calls>
std::uint64_t BareWalk(const typename Calls::String& directory) {
    std::uint64_t total = 0;
    typename Calls::FindData entry;
    halvorix::UniqueFind find(Calls::FindFirst(EveryEntry(directory), entry));
    if (!find) return 0;
    do {
        if (halvorix::IsDotEntry(entry.cFileName)) continue;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            total += halvorix::FindRecordSize(entry);
        } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            total += BareWalk<Calls>(directory + entry.cFileName + typename Calls::String::value_type('\\'));
        }
    } while (Calls::FindNext(find.get(), entry));
    return total;
}

// What DELTREE's rules ask for, and nothing more: list a folder's names,
// close the listing, then per name GetFileAttributes and either the folder
// first or SetFileAttributes and DeleteFile; the folder last.
template <typename Calls>
bool BareDelete(const typename Calls::String& directory) {
    using String = typename Calls::String;
    constexpr typename String::value_type kBackslash = '\\';
    std::vector<String> names;
    {
        typename Calls::FindData entry;
        halvorix::UniqueFind find(Calls::FindFirst(directory + kBackslash + typename String::value_type('*'), entry));
        if (find) {
            do {
                if (!halvorix::IsDotEntry(entry.cFileName)) names.emplace_back(entry.cFileName);
            } while (Calls::FindNext(find.get(), entry));
        }
    }
    bool all = true;
    for (const String& name : names) {
        const String path = directory + kBackslash + name;
        const DWORD attributes = Calls::Attributes(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            all = BareDelete<Calls>(path) && all;
        } else {
            all = Calls::SetAttributes(path, FILE_ATTRIBUTE_NORMAL) && Calls::Delete(path) && all;
        }
    }
    return all && Calls::SetAttributes(directory, FILE_ATTRIBUTE_NORMAL) && Calls::RemoveFolder(directory);
}

// The handle walk at its barest: per folder one listing through its handle,
// per entry an open relative to it and the checks on the handle (file id and volume,
// attributes, final path), recursing on the host's stack.
const halvorix::NtFileApi& Api() {
    static const halvorix::NtFileApi api = halvorix::BindNtFileApi();
    if (!api.Complete()) {
        std::fprintf(stderr, "no native file calls\n");
        std::exit(3);
    }
    return api;
}

std::uint64_t BareHandleWalk(const halvorix::OpenFolder& folder) {
    const halvorix::NtFileApi& api = Api();
    std::vector<halvorix::ListedEntry> entries;
    halvorix::ListFolder(api, folder, entries);
    std::uint64_t total = 0;
    for (const halvorix::ListedEntry& entry : entries) {
        const bool isFolder = halvorix::IsListedFolder(entry);
        const std::optional<halvorix::CheckedHandle> opened = halvorix::OpenChecked(
            api, folder, entry,
            {static_cast<ACCESS_MASK>(isFolder ? FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES
                                               : FILE_READ_ATTRIBUTES)});
        if (!opened || opened->kind() != halvorix::EntryKind::kTheEntry) continue;
        if (!isFolder) {
            total += entry.size;
            continue;
        }
        total += BareHandleWalk(opened->AsFolder());
    }
    return total;
}

// Per entry an open relative to its folder, the checks, and the delete
// through the handle; a folder after its entries, through its own.
constexpr ACCESS_MASK kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr ACCESS_MASK kFolderDeleteAccess = kDeleteAccess | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
constexpr ULONG kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool BareHandleDelete(const halvorix::OpenFolder& folder) {
    const halvorix::NtFileApi& api = Api();
    std::vector<halvorix::ListedEntry> entries;
    halvorix::ListFolder(api, folder, entries);
    bool all = true;
    for (const halvorix::ListedEntry& entry : entries) {
        const bool isFolder = halvorix::IsListedFolder(entry);
        const std::optional<halvorix::CheckedHandle> opened = halvorix::OpenChecked(
            api, folder, entry,
            {isFolder ? kFolderDeleteAccess : kDeleteAccess, isFolder ? kShareAllButDelete : halvorix::kShareAll});
        if (!opened || opened->kind() != halvorix::EntryKind::kTheEntry) {
            all = false;
            continue;
        }
        if (isFolder) all = BareHandleDelete(opened->AsFolder()) && all;
        all = halvorix::DeleteThroughHandle(api, *opened) && all;
    }
    return all;
}

halvorix::OpenFolder OpenTop(const std::string& tree, ACCESS_MASK access, ULONG share) {
    return halvorix::OpenFolderByPath(Api(), WideForm(tree), access, share);
}

void TimeBareHandleWalk(const std::string& tree) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const std::uint64_t bytes =
        BareHandleWalk(OpenTop(tree, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, halvorix::kShareAll));
    QueryPerformanceCounter(&end);
    std::printf("barewalkhandle %.4f %llu\n", Seconds(start, end), static_cast<unsigned long long>(bytes));
}

void TimeDirSize(halvorix::host::Extension& library, const std::string& tree) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const std::string answer = library.Call({"DIRSIZE", tree});
    QueryPerformanceCounter(&end);
    std::printf("dirsize %.4f %s\n", Seconds(start, end), answer.c_str());
}

void TimeBareWalk(const std::string& tree) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const std::uint64_t bytes = BareWalk<Ansi>(tree + "\\");
    QueryPerformanceCounter(&end);
    std::printf("barewalk %.4f %llu\n", Seconds(start, end), static_cast<unsigned long long>(bytes));
}

// The "\\?\" form is made before the clock starts: DIRSIZE makes it too,
// once per call, which is its own cost.
void TimeBareWideWalk(const std::string& tree) {
    const std::wstring top = WideForm(tree + "\\");
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const std::uint64_t bytes = BareWalk<Wide>(top);
    QueryPerformanceCounter(&end);
    std::printf("barewalkwide %.4f %llu\n", Seconds(start, end), static_cast<unsigned long long>(bytes));
}

struct Contender {
    double seconds = 0;
    bool allGone = true;
};

void TimeLibraryDeletion(halvorix::host::Extension& library, const std::string& tree, Contender& contender) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const std::string answer = library.Call({"DELTREE", tree});
    QueryPerformanceCounter(&end);
    contender.seconds += Seconds(start, end);
    contender.allGone = contender.allGone && answer == "1";
}

void TimeBareDeletion(const std::string& tree, Contender& contender) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const bool gone = BareDelete<Ansi>(tree);
    QueryPerformanceCounter(&end);
    contender.seconds += Seconds(start, end);
    contender.allGone = contender.allGone && gone;
}

void TimeBareHandleDeletion(const std::string& tree, Contender& contender) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    bool gone = false;
    {
        const std::optional<halvorix::NamedEntry> named = halvorix::FindNamedEntry(Api(), WideForm(tree));
        const std::optional<halvorix::CheckedHandle> top =
            named ? halvorix::OpenChecked(Api(), named->folder, named->entry, {kFolderDeleteAccess, kShareAllButDelete})
                  : std::nullopt;
        gone = top && BareHandleDelete(top->AsFolder()) && halvorix::DeleteThroughHandle(Api(), *top);
    }
    QueryPerformanceCounter(&end);
    contender.seconds += Seconds(start, end);
    contender.allGone = contender.allGone && gone;
}

void TimeBareWideDeletion(const std::string& tree, Contender& contender) {
    const std::wstring top = WideForm(tree);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const bool gone = BareDelete<Wide>(top);
    QueryPerformanceCounter(&end);
    contender.seconds += Seconds(start, end);
    contender.allGone = contender.allGone && gone;
}

std::vector<std::string> TopNames(const std::string& tree) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    halvorix::UniqueFind find(FindFirstFileA((tree + "\\*").c_str(), &entry));
    if (!find) return names;
    do {
        if (!halvorix::IsDotEntry(entry.cFileName)) names.emplace_back(entry.cFileName);
    } while (FindNextFileA(find.get(), &entry));
    return names;
}

void TimeDeletions(halvorix::host::Extension& library, const std::string& libraryTree,
                   const std::string& handleTree, const std::string& bareTree, const std::string& wideTree) {
    Contender deltree;
    Contender handle;
    Contender bare;
    Contender wide;
    const std::vector<std::string> names = TopNames(libraryTree);
    for (std::size_t i = 0; i <= names.size(); ++i) {
        const std::string below = i < names.size() ? "\\" + names[i] : "";
        const auto timeLibrary = [&] { TimeLibraryDeletion(library, libraryTree + below, deltree); };
        const auto timeBare = [&] { TimeBareDeletion(bareTree + below, bare); };
        const auto timeWide = [&] { TimeBareWideDeletion(wideTree + below, wide); };
        const auto timeHandle = [&] { TimeBareHandleDeletion(handleTree + below, handle); };
        switch (i % 4) {
            case 0: timeLibrary(); timeHandle(); timeBare(); timeWide(); break;
            case 1: timeHandle(); timeBare(); timeWide(); timeLibrary(); break;
            case 2: timeBare(); timeWide(); timeLibrary(); timeHandle(); break;
            default: timeWide(); timeLibrary(); timeHandle(); timeBare(); break;
        }
    }
    std::printf("deltree %.4f [%s]\n", deltree.seconds, deltree.allGone ? "1" : "");
    std::printf("baredeletehandle %.4f [%s]\n", handle.seconds, handle.allGone ? "1" : "");
    std::printf("baredelete %.4f [%s]\n", bare.seconds, bare.allGone ? "1" : "");
    std::printf("baredeletewide %.4f [%s]\n", wide.seconds, wide.allGone ? "1" : "");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: trees_bench size TREE ROUNDS | delete LIBTREE HANDLETREE BARETREE WIDETREE\n");
        return 2;
    }
    halvorix::host::Extension library(halvorix::host::ProgramFolder() + "Halvorix.dll");
    if (!library.loaded()) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 3;
    }
    library.Initialise();
    const std::string mode = argv[1];
    if (mode == "size") {
        const std::string tree = argv[2];
        const int rounds = std::atoi(argv[3]);
        for (int round = 0; round < rounds; ++round) {
            switch (round % 4) {
                case 0: TimeDirSize(library, tree); TimeBareHandleWalk(tree); TimeBareWalk(tree); TimeBareWideWalk(tree); break;
                case 1: TimeBareHandleWalk(tree); TimeBareWalk(tree); TimeBareWideWalk(tree); TimeDirSize(library, tree); break;
                case 2: TimeBareWalk(tree); TimeBareWideWalk(tree); TimeDirSize(library, tree); TimeBareHandleWalk(tree); break;
                default: TimeBareWideWalk(tree); TimeDirSize(library, tree); TimeBareHandleWalk(tree); TimeBareWalk(tree); break;
            }
            std::fflush(stdout);
        }
        return 0;
    }
    if (argc < 6) {
        std::fprintf(stderr, "usage: trees_bench delete LIBTREE HANDLETREE BARETREE WIDETREE\n");
        return 2;
    }
    TimeDeletions(library, argv[2], argv[3], argv[4], argv[5]);
    return 0;
}
