// Times DIRSIZE and DELTREE against bare loops of the same Windows calls, in
// one Wine process:
//   trees_bench size TREE ROUNDS     per round, in alternating order: DIRSIZE
//                                    of TREE and a bare FindFirstFileA /
//                                    FindNextFileA size walk; prints
//                                    "dirsize SECONDS BYTES" and
//                                    "barewalk SECONDS BYTES" lines
//   trees_bench delete LIBTREE BARETREE
//                                    DELTREE deletes LIBTREE and the bare
//                                    list-then-delete loop BARETREE, two
//                                    identical trees, taking turns folder by
//                                    folder (the order alternating), then
//                                    each its top folder; prints
//                                    "deltree SECONDS ANSWERS" and
//                                    "baredelete SECONDS ANSWERS", the
//                                    seconds summed, ANSWERS "[1]" when every
//                                    call answered "1"
//
// Taking turns folder by folder keeps the two contenders under the same
// conditions: on a shared machine the cost of a deletion swings by a factor
// of two within a minute with the disk load of other programs.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "host/HostCall.h"

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool IsDots(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// The least a size walk does: one listing per folder, links not entered.
std::uint64_t BareWalk(const std::string& directory) {
    std::uint64_t total = 0;
    WIN32_FIND_DATAA entry;
    halvorix::UniqueFind find(FindFirstFileA((directory + "*.*").c_str(), &entry));
    if (!find) return 0;
    do {
        if (IsDots(entry.cFileName)) continue;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            total += (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            total += BareWalk(directory + entry.cFileName + "\\");
        }
    } while (FindNextFileA(find.get(), &entry));
    return total;
}

// What DELTREE's rules ask for, and nothing more: list a folder's names,
// close the listing, then per name GetFileAttributesA and either the folder
// first or SetFileAttributesA and DeleteFileA; the folder last.
bool BareDelete(const std::string& directory) {
    std::vector<std::string> names;
    {
        WIN32_FIND_DATAA entry;
        halvorix::UniqueFind find(FindFirstFileA((directory + "\\*").c_str(), &entry));
        if (find) {
            do {
                if (!IsDots(entry.cFileName)) names.emplace_back(entry.cFileName);
            } while (FindNextFileA(find.get(), &entry));
        }
    }
    bool all = true;
    for (const std::string& name : names) {
        const std::string path = directory + "\\" + name;
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            all = BareDelete(path) && all;
        } else {
            all = SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL) && DeleteFileA(path.c_str()) && all;
        }
    }
    return all && SetFileAttributesA(directory.c_str(), FILE_ATTRIBUTE_NORMAL) && RemoveDirectoryA(directory.c_str());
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
    const std::uint64_t bytes = BareWalk(tree + "\\");
    QueryPerformanceCounter(&end);
    std::printf("barewalk %.4f %llu\n", Seconds(start, end), static_cast<unsigned long long>(bytes));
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
    const bool gone = BareDelete(tree);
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
        if (!IsDots(entry.cFileName)) names.emplace_back(entry.cFileName);
    } while (FindNextFileA(find.get(), &entry));
    return names;
}

void TimeDeletions(halvorix::host::Extension& library, const std::string& libraryTree, const std::string& bareTree) {
    Contender deltree;
    Contender bare;
    const std::vector<std::string> names = TopNames(libraryTree);
    for (std::size_t i = 0; i <= names.size(); ++i) {
        const std::string below = i < names.size() ? "\\" + names[i] : "";
        if (i % 2 == 0) {
            TimeLibraryDeletion(library, libraryTree + below, deltree);
            TimeBareDeletion(bareTree + below, bare);
        } else {
            TimeBareDeletion(bareTree + below, bare);
            TimeLibraryDeletion(library, libraryTree + below, deltree);
        }
    }
    std::printf("deltree %.4f [%s]\n", deltree.seconds, deltree.allGone ? "1" : "");
    std::printf("baredelete %.4f [%s]\n", bare.seconds, bare.allGone ? "1" : "");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: trees_bench size TREE ROUNDS | delete LIBTREE BARETREE\n");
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
            if (round % 2 == 0) {
                TimeDirSize(library, tree);
                TimeBareWalk(tree);
            } else {
                TimeBareWalk(tree);
                TimeDirSize(library, tree);
            }
            std::fflush(stdout);
        }
        return 0;
    }
    TimeDeletions(library, argv[2], argv[3]);
    return 0;
}
