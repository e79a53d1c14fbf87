// Every keyword that writes or deletes, on a full disk, on a read-only
// medium, with its file held open by another program, and with its file
// gone in the middle of the call: what it answers and what stays on the disk.
// The program runs in the faults prefix, whose F: is a 1 MiB tmpfs the tests
// fill and O: a 1 MiB tmpfs mounted read-only (tools/test-media), once as
// the NT family and once as the 9x family. P: is the folder that holds the
// mounts, so that P:\full, P:\readonly and P:\spare (a third tmpfs, which
// no drive letter leads to) are mount points.
#include <gtest/gtest.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filesystem/NtFileApi.h"
#include "base/WinResource.h"
#include "tests/support/LibraryCopy.h"
#include "tests/support/PendingRenames.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr char kFullDrive[] = "F:\\";
constexpr char kReadOnlyDrive[] = "O:\\";
constexpr char kReadOnlyRoot[] = "O:";  // for joining names
constexpr std::uint64_t kMediumBytes = 1 << 20;
// Files that tools/test-media puts on the read-only medium before it is
// remounted read-only; each holds "read-only medium: NAME\n".
constexpr char kReadOnlyFile[] = "O:\\file.bin";
constexpr char kReadOnlyTree[] = "O:\\tree";
constexpr char kReadOnlyDoomed[] = "O:\\doomed.txt";

bool IsNineX() { return Persona() == "win98"; }

std::uint64_t TotalBytes(const char* root) {
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return 0;
    return total.QuadPart;
}

std::uint64_t FreeBytes(const char* root) {
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return 0;
    return available.QuadPart;
}

std::uint64_t SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return ~std::uint64_t{0};
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

FILETIME LastWrite(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The names in a folder, sorted, "." and ".." left out; folders end in "\".
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const UniqueFind find(FindFirstFileA((folder + "\\*").c_str(), &entry));
    if (!find) return names;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        names.push_back(name + ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "\\" : ""));
    } while (FindNextFileA(find.get(), &entry));
    std::sort(names.begin(), names.end());
    return names;
}

// Every file of a tree with its bytes, for "nothing changed" checks.
void Contents(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
    for (const std::string& name : Listing(folder)) {
        if (name.back() == '\\') {
            out.push_back(prefix + name);
            Contents(folder + "\\" + name.substr(0, name.size() - 1), prefix + name, out);
        } else {
            out.push_back(prefix + name + "=" + ReadFileBytes(folder + "\\" + name));
        }
    }
}
std::vector<std::string> Contents(const std::string& folder) {
    std::vector<std::string> out;
    Contents(folder, "", out);
    return out;
}

// Both media must be the small tmpfs disks; a missing or refused mount is a
// failure of the test, never a pass.
void ExpectMedia() {
    const std::uint64_t full = TotalBytes(kFullDrive);
    const std::uint64_t readOnly = TotalBytes(kReadOnlyDrive);
    ASSERT_EQ(full, kMediumBytes) << "F: is not the 1 MiB test medium (total " << full
                                  << " bytes): the tmpfs mount of tools/test-media is missing or was refused";
    ASSERT_EQ(readOnly, kMediumBytes) << "O: is not the 1 MiB test medium (total " << readOnly
                                      << " bytes): the tmpfs mount of tools/test-media is missing or was refused";
    const UniqueHandle probe(CreateFileA("O:\\write-probe", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_FALSE(probe.valid()) << "O: takes new files: the remount read-only of tools/test-media did not happen";
    ASSERT_EQ(ReadFileBytes(kReadOnlyFile), "read-only medium: file.bin\n") << "O: lacks its files";
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override { ExpectMedia(); }
};

// A folder of its own on the full-disk medium, removed afterwards.
class FullDiskFolder {
public:
    explicit FullDiskFolder(const std::string& name) : path_(std::string(kFullDrive) + name) {
        RemoveTree(path_);
        MakeDirectory(path_);
    }
    FullDiskFolder(const FullDiskFolder&) = delete;
    FullDiskFolder& operator=(const FullDiskFolder&) = delete;
    ~FullDiskFolder() { RemoveTree(path_); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& child) const { return path_ + "\\" + child; }

private:
    std::string path_;
};

// Fills the full-disk medium to its last byte while it lives: writes ever
// smaller blocks until not one byte more fits.
class DiskFiller {
public:
    DiskFiller() : path_(std::string(kFullDrive) + "filler.bin") {
        const UniqueHandle file(CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) throw std::runtime_error("cannot create the filler");
        std::string block(kMediumBytes, 'f');
        for (DWORD size = static_cast<DWORD>(kMediumBytes); size >= 1; size /= 2) {
            DWORD written = 0;
            while (WriteFile(file.get(), block.data(), size, &written, nullptr) && written == size) {
            }
        }
    }
    DiskFiller(const DiskFiller&) = delete;
    DiskFiller& operator=(const DiskFiller&) = delete;
    ~DiskFiller() { DeleteFileA(path_.c_str()); }

private:
    std::string path_;
};

// Another program holding a file open, as an editor or a log writer does
// (sharing reading and writing, not deleting), until it goes.
// The program is this test program again, running DISABLED_Holder.
class HeldByAnotherProgram {
public:
    explicit HeldByAnotherProgram(const std::string& path) {
        static int serial = 0;
        const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        const std::string readyName = "halvorix-held-ready-" + tag;
        const std::string releaseName = "halvorix-held-release-" + tag;
        ready_.reset(CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
        release_.reset(CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str()));
        const EnvironmentScope heldPath("HALVORIX_HELD_PATH", path);
        const EnvironmentScope readyEvent("HALVORIX_HELD_READY", readyName);
        const EnvironmentScope releaseEvent("HALVORIX_HELD_RELEASE", releaseName);
        char program[MAX_PATH + 1] = {};
        GetModuleFileNameA(nullptr, program, MAX_PATH);
        std::string commandLine =
            std::string("\"") + program + "\" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_Holder.*";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const std::string folder = host::ProgramFolder();
        if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                            &startup, &info)) {
            throw std::runtime_error("cannot start the holder");
        }
        UniqueHandle thread(info.hThread);
        process_.reset(info.hProcess);
        const HANDLE waits[] = {ready_.get(), process_.get()};
        if (WaitForMultipleObjects(2, waits, FALSE, 30000) != WAIT_OBJECT_0) {
            throw std::runtime_error("the holder did not open " + path);
        }
    }
    HeldByAnotherProgram(const HeldByAnotherProgram&) = delete;
    HeldByAnotherProgram& operator=(const HeldByAnotherProgram&) = delete;
    ~HeldByAnotherProgram() {
        SetEvent(release_.get());
        AwaitOrEnd(process_.get(), 30000, "the end of the program holding the file");
    }

private:
    UniqueHandle ready_;
    UniqueHandle release_;
    UniqueHandle process_;
};

TEST(DISABLED_Holder, HoldsTheFileUntilReleased) {
    const char* path = std::getenv("HALVORIX_HELD_PATH");
    ASSERT_NE(path, nullptr);
    const UniqueHandle held(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid()) << "cannot hold " << path;
    const UniqueHandle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, std::getenv("HALVORIX_HELD_READY")));
    const UniqueHandle release(OpenEventA(SYNCHRONIZE, FALSE, std::getenv("HALVORIX_HELD_RELEASE")));
    ASSERT_TRUE(ready.valid() && release.valid());
    SetEvent(ready.get());
    WaitForSingleObject(release.get(), 60000);
}

// What DELONREBOOT leaves for the next restart, put back as found: the
// pending list on the NT family, WININIT.INI on the 9x family.
class RestartRequestsKept {
public:
    RestartRequestsKept() {
        char folder[MAX_PATH] = {};
        GetWindowsDirectoryA(folder, MAX_PATH);
        winInit_ = std::string(folder) + "\\WININIT.INI";
        hadWinInit_ = PathExists(winInit_);
        if (hadWinInit_) winInitBytes_ = ReadFileBytes(winInit_);
    }
    RestartRequestsKept(const RestartRequestsKept&) = delete;
    RestartRequestsKept& operator=(const RestartRequestsKept&) = delete;
    ~RestartRequestsKept() {
        pending_.Reset();
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, winInit_.c_str());  // the profile cache out
        if (hadWinInit_) {
            WriteFileBytes(winInit_, winInitBytes_);
        } else {
            DeleteFileA(winInit_.c_str());
        }
    }
    // Whether the system holds a new request naming the path.
    bool Requested(const std::string& path) const {
        if (!IsNineX()) {
            const PendingRenames now = pending_.Current();
            if (now == pending_.found()) return false;
            // Read through the ANSI registry call: ANSI texts, NUL-separated.
            const std::string texts(now.bytes.begin(), now.bytes.end());
            return texts.find(path) != std::string::npos;
        }
        // The 9x start-up takes full short names.
        char full[MAX_PATH] = {};
        char shortName[MAX_PATH] = {};
        if (GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr) == 0 ||
            GetShortPathNameA(full, shortName, MAX_PATH) == 0) {
            return false;
        }
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, winInit_.c_str());
        return PathExists(winInit_) &&
               ReadFileBytes(winInit_).find("NUL=" + std::string(shortName) + "\r\n") != std::string::npos;
    }

private:
    PendingRenamesKeeper pending_;
    std::string winInit_;
    bool hadWinInit_ = false;
    std::string winInitBytes_;
};

// ---------------------------------------------------------------------------
// A full disk

TEST_F(Faults, MakeDummyOnAFullDiskAnswersEmptyAndLeavesNoFile) {
    FullDiskFolder folder("dummy");
    const std::string other = folder / "other.bin";
    WriteFileBytes(other, "the disk's other file");

    // The control: with room, the count is answered and the file made whole.
    EXPECT_EQ(Call({"MAKEDUMMY", folder / "fits.bin", "4096"}), "4096");
    EXPECT_EQ(SizeOf(folder / "fits.bin"), 4096u);

    // More than the free space: nothing of it stays.
    EXPECT_EQ(Call({"MAKEDUMMY", folder / "big.bin", "2000000"}), "");
    EXPECT_FALSE(PathExists(folder / "big.bin"));
    EXPECT_GT(FreeBytes(kFullDrive), 0u) << "the incomplete file's bytes are given back";
    {
        const DiskFiller filler;
        EXPECT_EQ(FreeBytes(kFullDrive), 0u);
        for (const char* count : {"100", "1", "70000"}) {
            SCOPED_TRACE(count);
            EXPECT_EQ(Call({"MAKEDUMMY", folder / "small.bin", count}), "");
            EXPECT_FALSE(PathExists(folder / "small.bin"));
        }
        // No byte to write: an empty file needs no room and is made.
        EXPECT_EQ(Call({"MAKEDUMMY", folder / "empty.bin", "0"}), "0");
        EXPECT_EQ(SizeOf(folder / "empty.bin"), 0u);
        // An existing file is left alone, full disk or not.
        EXPECT_EQ(Call({"MAKEDUMMY", other, "100"}), "-1");
    }
    EXPECT_EQ(ReadFileBytes(other), "the disk's other file");
    EXPECT_EQ(SizeOf(folder / "fits.bin"), 4096u);
}

// A file of enough blocks for two writers (96 MiB) fails as one writer's
// does: the call answers empty, the file goes, and its room is given back.
TEST_F(Faults, MakeDummyOfManyBlocksOnAFullDiskLeavesNoFile) {
    FullDiskFolder folder("dummy-blocks");
    const std::uint64_t before = FreeBytes(kFullDrive);
    EXPECT_EQ(Call({"MAKEDUMMY", folder / "big.bin", std::to_string(128u << 20)}), "");
    EXPECT_FALSE(PathExists(folder / "big.bin"));
    EXPECT_EQ(FreeBytes(kFullDrive), before) << "the incomplete file's bytes are given back";
    // And the next call is unharmed.
    EXPECT_EQ(Call({"MAKEDUMMY", folder / "fits.bin", "4096"}), "4096");
    EXPECT_EQ(SizeOf(folder / "fits.bin"), 4096u);
}

TEST_F(Faults, ShredOfASparseFileOnAFullDiskKeepsIt) {
    FullDiskFolder folder("shred");
    const std::string sparse = folder / "sparse.bin";
    const std::string written = folder / "written.bin";
    const std::string empty = folder / "empty.bin";
    MakeSparseFile(sparse, 256 * 1024);
    WriteFileBytes(written, std::string(10000, 'w'));
    WriteFileBytes(empty, "");
    {
        const DiskFiller filler;
        for (const char* passes : {"1", "3"}) {
            SCOPED_TRACE(passes);
            EXPECT_EQ(Call({"SHRED", sparse, passes}), "");
            EXPECT_EQ(SizeOf(sparse), 256u * 1024) << "kept under its name, its length unchanged";
        }
        // The controls: overwriting bytes the file holds needs no room, and
        // neither does renaming; these go.
        EXPECT_EQ(Call({"SHRED", written, "1"}), "");
        EXPECT_FALSE(PathExists(written));
        EXPECT_EQ(Call({"SHRED", empty, "1"}), "");
        EXPECT_FALSE(PathExists(empty));
    }
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"sparse.bin"}) << "no renamed copy left behind";
    // With room again the same file is shredded and gone.
    EXPECT_EQ(Call({"SHRED", sparse, "1"}), "");
    EXPECT_FALSE(PathExists(sparse));
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{});
}

TEST_F(Faults, DeletingAndTimesNeedNoRoom) {
    FullDiskFolder folder("room");
    MakeDirectory(folder / "tree");
    MakeDirectory(folder / "tree\\sub");
    WriteFileBytes(folder / "tree\\a.txt", "a");
    WriteFileBytes(folder / "tree\\sub\\b.bin", std::string(5000, 'b'));
    const std::string dated = folder / "dated.txt";
    const std::string doomed = folder / "doomed.txt";
    WriteFileBytes(dated, "dated");
    WriteFileBytes(doomed, "doomed");
    const RestartRequestsKept requests;
    const DiskFiller filler;

    EXPECT_EQ(Call({"DELTREE", folder / "tree"}), "1");
    EXPECT_FALSE(PathExists(folder / "tree"));

    const FILETIME before = LastWrite(dated);
    EXPECT_EQ(Call({"SETFILEDT", dated, "2008", "2", "29", "12", "34", "57"}), "0");
    EXPECT_FALSE(SameTime(LastWrite(dated), before));
    EXPECT_EQ(ReadFileBytes(dated), "dated");

    // The request is kept by the system (registry or WININIT.INI on C:).
    EXPECT_EQ(Call({"DELONREBOOT", doomed}), "1");
    EXPECT_TRUE(requests.Requested(doomed));
    EXPECT_EQ(ReadFileBytes(doomed), "doomed");
}

TEST_F(Faults, MakeTempOnAFullDiskMakesItsEmptyFile) {
    FullDiskFolder folder("temp");
    const EnvironmentScope tmp("TMP", folder.path());
    const EnvironmentScope temp("TEMP", folder.path());
    const DiskFiller filler;
    const std::string made = Call({"MAKETEMP", "hvx"});
    ASSERT_FALSE(made.empty()) << "an empty file needs no room";
    EXPECT_EQ(made.rfind(folder.path() + "\\", 0), 0u) << made;
    EXPECT_EQ(SizeOf(made), 0u);
}

// ---------------------------------------------------------------------------
// A read-only medium

TEST_F(Faults, ReadOnlyMediumChangesNothing) {
    const std::vector<std::string> before = Contents(kReadOnlyRoot);
    const FILETIME fileTime = LastWrite(kReadOnlyFile);
    const std::string crcBefore = Call({"CRC32", kReadOnlyFile});
    ASSERT_FALSE(crcBefore.empty());
    ASSERT_NE(crcBefore, "000000") << "CRC32 reads the read-only medium";
    const RestartRequestsKept requests;

    EXPECT_EQ(Call({"MAKEDUMMY", "O:\\new.bin", "10"}), "");
    EXPECT_EQ(Call({"MAKEDUMMY", "O:\\new.bin", "0"}), "");
    EXPECT_FALSE(PathExists("O:\\new.bin"));
    EXPECT_EQ(Call({"MAKEDUMMY", kReadOnlyFile, "10"}), "-1");
    for (const char* passes : {"1", "0"}) EXPECT_EQ(Call({"SHRED", kReadOnlyFile, passes}), "");
    EXPECT_EQ(Call({"DELTREE", kReadOnlyTree}), "");
    // Wine answers access denied (5) for a write open on a read-only mount.
    EXPECT_EQ(Call({"SETFILEDT", kReadOnlyFile, "2008", "2", "29", "12", "34", "57"}), "5");
    {
        const EnvironmentScope tmp("TMP", kReadOnlyDrive);
        const EnvironmentScope temp("TEMP", kReadOnlyDrive);
        EXPECT_EQ(Call({"MAKETEMP", "hvx"}), "");
    }
    // A request for the restart is kept by the system, not on the medium.
    EXPECT_EQ(Call({"DELONREBOOT", kReadOnlyDoomed}), "1");
    EXPECT_TRUE(requests.Requested(kReadOnlyDoomed));

    EXPECT_EQ(Contents(kReadOnlyRoot), before);
    EXPECT_TRUE(SameTime(LastWrite(kReadOnlyFile), fileTime));
    EXPECT_EQ(Call({"CRC32", kReadOnlyFile}), crcBefore);
}

// ---------------------------------------------------------------------------
// Mount points: P: is the folder on which the media are mounted, each a
// tmpfs of its own, which Wine lists as reparse points of file id 0.
// P:\spare leads to a file system no drive letter leads to; P:\full is F:'s
// root as well, and Wine names what lies there by F:, as it names a link
// to it.

constexpr char kMountParent[] = "P:\\";
constexpr char kMountParentRoot[] = "P:";  // for joining names
constexpr char kSpareMedium[] = "P:\\spare";

// The bytes of the files right in a folder, none below it.
std::uint64_t OwnFileBytes(const std::string& folder) {
    std::uint64_t total = 0;
    for (const std::string& name : Listing(folder)) {
        if (name.back() != '\\') total += SizeOf(folder + "\\" + name);
    }
    return total;
}

TEST_F(Faults, AMountPointNamedAsTheTreeIsItsFileSystemsTree) {
    const std::string spare = kSpareMedium;
    const std::string tree = spare + "\\mounted";
    RemoveTree(tree);
    MakeDirectory(tree);
    WriteFileBytes(tree + "\\a.bin", std::string(1000, 'a'));
    MakeDirectory(tree + "\\sub");
    WriteFileBytes(tree + "\\sub\\b.bin", std::string(234, 'b'));
    WriteFileBytes(spare + "\\top.bin", std::string(66, 't'));
    ASSERT_EQ(Call({"DIRSIZE", tree}), "1234");
    for (const char* form : {"", "\\"}) {
        SCOPED_TRACE(form);
        EXPECT_EQ(Call({"DIRSIZE", spare + form}), "1300");
    }
    // Met inside the tree, a mount point is not entered.
    EXPECT_EQ(Call({"DIRSIZE", kMountParent}), std::to_string(OwnFileBytes(kMountParentRoot)));
    // A mount point that is another drive's root reads as that root, as a
    // link to it would, and holds nothing of its own; the 9x family's walk
    // by path enters it.
    EXPECT_EQ(Call({"DIRSIZE", std::string(kMountParent) + "full"}), IsNineX() ? Call({"DIRSIZE", kFullDrive}) : "0");

    // DELTREE takes a mount point for no folder of its own: nothing goes.
    const std::vector<std::string> before = Contents(spare);
    EXPECT_EQ(Call({"DELTREE", spare}), "");
    EXPECT_EQ(Contents(spare), before);
    const std::vector<std::string> readOnly = Contents(kReadOnlyRoot);
    EXPECT_EQ(Call({"DELTREE", std::string(kMountParent) + "readonly"}), "");
    EXPECT_EQ(Contents(kReadOnlyRoot), readOnly);
    RemoveTree(tree);
    DeleteFileA((spare + "\\top.bin").c_str());
}

// ---------------------------------------------------------------------------
// A file held open by another program

TEST_F(Faults, FileHeldOpenByAnotherProgram) {
    ScratchFolder folder("faults-held");
    const std::string bytes(5000, 'h');
    const std::string held = folder / "held.bin";
    WriteFileBytes(held, bytes);
    MakeDirectory(folder / "tree");
    MakeDirectory(folder / "tree\\sub");
    WriteFileBytes(folder / "tree\\free.txt", "free");
    WriteFileBytes(folder / "tree\\sub\\held.txt", "held");
    WriteFileBytes(folder / "tree\\sub\\free.bin", "free");
    const std::string temporary = folder / "tmp";
    MakeDirectory(temporary);
    WriteFileBytes(temporary + "\\hvx1.tmp", "held temporary");
    const RestartRequestsKept requests;

    const HeldByAnotherProgram holdFile(held);
    const HeldByAnotherProgram holdInTree(folder / "tree\\sub\\held.txt");
    const HeldByAnotherProgram holdTemporary(temporary + "\\hvx1.tmp");
    const FILETIME heldTime = LastWrite(held);

    EXPECT_EQ(Call({"MAKEDUMMY", held, "10"}), "-1");
    for (const char* passes : {"1", "0"}) {
        EXPECT_EQ(Call({"SHRED", held, passes}), "");
    }
    EXPECT_EQ(Call({"SETFILEDT", held, "2008", "2", "29", "12", "34", "57"}), "32");
    EXPECT_EQ(Call({"DELONREBOOT", held}), "1");
    EXPECT_TRUE(requests.Requested(held));
    EXPECT_EQ(ReadFileBytes(held), bytes);
    EXPECT_TRUE(SameTime(LastWrite(held), heldTime));

    // Every other file goes; the held one and the folders above it stay.
    EXPECT_EQ(Call({"DELTREE", folder / "tree"}), "");
    EXPECT_EQ(Contents(folder / "tree"), (std::vector<std::string>{"sub\\", "sub\\held.txt=held"}));

    {
        const EnvironmentScope tmp("TMP", temporary);
        const EnvironmentScope temp("TEMP", temporary);
        const std::string made = Call({"MAKETEMP", "hvx"});
        ASSERT_FALSE(made.empty());
        EXPECT_NE(made, temporary + "\\hvx1.tmp");
        EXPECT_EQ(SizeOf(made), 0u);
    }
    EXPECT_EQ(ReadFileBytes(temporary + "\\hvx1.tmp"), "held temporary");
    EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"held.bin", "tmp\\", "tree\\"}));
}

// ---------------------------------------------------------------------------
// A file that vanishes in the middle of the call: a copy of the library
// whose Windows calls pass through the test, which removes the file (or
// folder) named by the plan just before the step the plan names.

struct VanishPlan {
    std::string step;    // the kernel32 function before (or, for GetTempFileNameA, after) which it goes;
                         // "NtCreateFile": the NT family's open of an entry relative to its folder
    std::string victim;  // the path removed; empty: the file the step has just made
    bool done = false;
    // Where not empty, the victim is not removed but gets these bytes
    // appended (a missing victim is made with them): a file that grows, or
    // appears, in the middle of the call.
    std::string appended{};
};
VanishPlan g_vanish;

void AppendFileBytes(const std::string& path, const std::string& bytes) {
    const UniqueHandle file(
        CreateFileA(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        ADD_FAILURE() << "cannot append to " << path << " (" << GetLastError() << ")";
    }
}

void VanishNow(const char* step, const std::string& made = {}) {
    if (g_vanish.done || g_vanish.step != step) return;
    g_vanish.done = true;
    const std::string victim = g_vanish.victim.empty() ? made : g_vanish.victim;
    if (!g_vanish.appended.empty()) {
        AppendFileBytes(victim, g_vanish.appended);
        return;
    }
    SetFileAttributesA(victim.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(victim.c_str())) RemoveDirectoryA(victim.c_str());
}

HANDLE(WINAPI* g_realCreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
decltype(&WriteFile) g_realWriteFile = nullptr;
decltype(&CloseHandle) g_realCloseHandle = nullptr;
BOOL(WINAPI* g_realMoveFileA)(LPCSTR, LPCSTR) = nullptr;
DWORD(WINAPI* g_realGetFileAttributesA)(LPCSTR) = nullptr;
UINT(WINAPI* g_realGetTempFileNameA)(LPCSTR, LPCSTR, UINT, LPSTR) = nullptr;

// The file MAKEDUMMY makes at path, watched through the stand-ins: its
// writes fail, and once its handle is closed another file takes its name.
struct MadeWatch {
    std::string path;
    std::string away;       // where the made file is renamed to
    std::string bystander;  // what the file at its name then holds
    HANDLE handle = nullptr;
    bool writeFailed = false;
    bool renamedAway = false;
};
MadeWatch g_made;

HANDLE WINAPI VanishingCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    VanishNow("CreateFileA");
    const HANDLE opened = g_realCreateFileA(name, access, share, security, disposition, flags, templateFile);
    if (opened != INVALID_HANDLE_VALUE && g_made.path == name) g_made.handle = opened;
    return opened;
}

BOOL WINAPI FailingWriteFile(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (g_made.handle == nullptr || file != g_made.handle) {
        return g_realWriteFile(file, bytes, size, written, overlapped);
    }
    g_made.writeFailed = true;
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// Once the made file's handle is closed after its write failed, it is
// renamed away and another file stands at its name: a deletion by name now
// reaches that file, one through the handle the made one.
BOOL WINAPI SwappingCloseHandle(HANDLE handle) {
    const BOOL closed = g_realCloseHandle(handle);
    if (g_made.handle != nullptr && handle == g_made.handle && g_made.writeFailed) {
        g_made.handle = nullptr;
        if (MoveFileA(g_made.path.c_str(), g_made.away.c_str())) g_made.renamedAway = true;
        WriteFileBytes(g_made.path, g_made.bystander);
    }
    return closed;
}

BOOL WINAPI VanishingMoveFileA(LPCSTR from, LPCSTR to) {
    VanishNow("MoveFileA");
    return g_realMoveFileA(from, to);
}

// DELTREE asks for an entry's attributes when its turn comes on the 9x
// family, and SHRED opens the file by its name (CreateFileA).
DWORD WINAPI VanishingGetFileAttributesA(LPCSTR name) {
    if (g_vanish.victim == name) VanishNow("GetFileAttributesA");
    return g_realGetFileAttributesA(name);
}

// On the NT family DELTREE and SHRED open an entry relative to its folder
// when its turn comes, through ntdll's NtCreateFile, which the library binds
// through GetProcAddress: the stand-in goes before the open of the victim's
// name (test paths are ASCII).
NtCreateFileProc g_realNtCreateFile = nullptr;
decltype(&GetProcAddress) g_realGetProcAddress = nullptr;

NTSTATUS NTAPI VanishingNtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                     PIO_STATUS_BLOCK io, PLARGE_INTEGER size, ULONG fileAttributes, ULONG share,
                                     ULONG disposition, ULONG options, PVOID ea, ULONG eaLength) {
    const std::string& victim = g_vanish.victim;
    const std::string lastName = victim.substr(victim.find_last_of('\\') + 1);
    const UNICODE_STRING* name = attributes->ObjectName;
    if (name != nullptr && name->Length / sizeof(wchar_t) == lastName.size() &&
        std::equal(lastName.begin(), lastName.end(), name->Buffer,
                   [](char a, wchar_t b) { return static_cast<unsigned char>(a) == b; })) {
        VanishNow("NtCreateFile");
    }
    return g_realNtCreateFile(handle, access, attributes, io, size, fileAttributes, share, disposition, options, ea,
                              eaLength);
}

FARPROC WINAPI VanishingGetProcAddress(HMODULE module, LPCSTR name) {
    const FARPROC real = g_realGetProcAddress(module, name);
    if (real != nullptr && HIWORD(name) != 0 && std::strcmp(name, "NtCreateFile") == 0) {
        g_realNtCreateFile = reinterpret_cast<NtCreateFileProc>(reinterpret_cast<void*>(real));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&VanishingNtCreateFile));
    }
    return real;
}

UINT WINAPI VanishingGetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR made) {
    const UINT result = g_realGetTempFileNameA(folder, prefix, unique, made);
    if (result != 0) VanishNow("GetTempFileNameA", made);
    return result;
}

host::Extension& VanishingLibrary() {
    static const std::unique_ptr<LibraryCopy> library = [] {
        auto copy = std::make_unique<LibraryCopy>("Halvorix.dll", "HalvorixVanishing.dll");
        g_realCreateFileA = copy->PatchKernel32("CreateFileA", &VanishingCreateFileA);
        g_realMoveFileA = copy->PatchKernel32("MoveFileA", &VanishingMoveFileA);
        g_realGetFileAttributesA = copy->PatchKernel32("GetFileAttributesA", &VanishingGetFileAttributesA);
        g_realGetProcAddress = copy->PatchKernel32("GetProcAddress", &VanishingGetProcAddress);
        g_realGetTempFileNameA = copy->PatchKernel32("GetTempFileNameA", &VanishingGetTempFileNameA);
        g_realWriteFile = copy->PatchKernel32("WriteFile", &FailingWriteFile);
        g_realCloseHandle = copy->PatchKernel32("CloseHandle", &SwappingCloseHandle);
        return copy;
    }();
    return library->extension();
}

// The call with the plan in force; the plan must have been carried out.
std::string CallWhileVanishing(const VanishPlan& plan, const std::vector<std::string>& texts) {
    host::Extension& library = VanishingLibrary();
    g_vanish = plan;
    const std::string answer = library.Call(texts);
    EXPECT_TRUE(g_vanish.done) << "the call never reached " << plan.step;
    g_vanish = VanishPlan{};
    return answer;
}

TEST_F(Faults, FileVanishedMeanwhile) {
    ScratchFolder folder("faults-vanished");
    const RestartRequestsKept requests;

    // SHRED: gone between the lookup of its entry and the open (by its name
    // on the 9x family, relative to its folder's handle on the NT family);
    // on the 9x family, which renames by name, gone at the first rename. The
    // NT family holds the file alone from its open to its deletion, renaming
    // it through that handle.
    const std::vector<const char*> shredSteps =
        IsNineX() ? std::vector<const char*>{"CreateFileA", "MoveFileA"} : std::vector<const char*>{"NtCreateFile"};
    for (const char* step : shredSteps) {
        SCOPED_TRACE(step);
        const std::string victim = folder / "victim.bin";
        WriteFileBytes(victim, std::string(9000, 'v'));
        EXPECT_EQ(CallWhileVanishing({step, victim}, {"SHRED", victim, "1"}), "");
        EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{}) << "no name made, none left";
    }

    // MAKEDUMMY: its folder gone between the existence test and the create.
    MakeDirectory(folder / "made");
    EXPECT_EQ(CallWhileVanishing({"CreateFileA", folder / "made"}, {"MAKEDUMMY", folder / "made\\x.bin", "10"}), "");
    EXPECT_FALSE(PathExists(folder / "made"));

    // DELTREE: an entry gone between the listing and its turn counts as left
    // behind; the rest goes, the folders above it stay.
    MakeDirectory(folder / "tree");
    MakeDirectory(folder / "tree\\sub");
    WriteFileBytes(folder / "tree\\a.txt", "a");
    WriteFileBytes(folder / "tree\\sub\\gone.txt", "gone");
    WriteFileBytes(folder / "tree\\sub\\b.txt", "b");
    const char* const turnStep = IsNineX() ? "GetFileAttributesA" : "NtCreateFile";
    EXPECT_EQ(CallWhileVanishing({turnStep, folder / "tree\\sub\\gone.txt"}, {"DELTREE", folder / "tree"}),
              "");
    EXPECT_EQ(Contents(folder / "tree"), std::vector<std::string>{"sub\\"});
    RemoveTree(folder / "tree");

    // SETFILEDT: gone before the open: the error code of a missing file.
    const std::string dated = folder / "dated.txt";
    WriteFileBytes(dated, "dated");
    EXPECT_EQ(CallWhileVanishing({"CreateFileA", dated}, {"SETFILEDT", dated, "2008", "2", "29", "12", "34", "57"}),
              "2");
    EXPECT_FALSE(PathExists(dated));

    // MAKETEMP: the file Windows made is gone when the library looks.
    {
        const std::string temporary = folder / "tmp";
        MakeDirectory(temporary);
        const EnvironmentScope tmp("TMP", temporary);
        const EnvironmentScope temp("TEMP", temporary);
        EXPECT_EQ(CallWhileVanishing({"GetTempFileNameA", ""}, {"MAKETEMP", "hvx"}), "");
        EXPECT_EQ(Listing(temporary), std::vector<std::string>{});
    }
    RemoveTree(folder / "tmp");

    // DELONREBOOT on the NT family does not look at the file now: a missing
    // one is accepted. The 9x start-up takes only short names, which a
    // missing file has none of: refused there.
    EXPECT_EQ(Call({"DELONREBOOT", folder / "gone.txt"}), IsNineX() ? "" : "1");
    EXPECT_EQ(requests.Requested(folder / "gone.txt"), !IsNineX());
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{});
}

// The bytes as runs of one value ("3000 x C1, 5000 x 67"): a failure stays
// readable.
std::string Runs(const std::string& bytes) {
    std::string runs;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = std::min(bytes.find_first_not_of(bytes[start], start), bytes.size());
        char value[8];
        std::snprintf(value, sizeof value, "%02X", static_cast<unsigned char>(bytes[start]));
        runs += (runs.empty() ? "" : ", ") + std::to_string(end - start) + " x " + value;
        start = end;
    }
    return runs.empty() ? "none" : runs;
}

// SHRED: bytes appended between the listing and the open are overwritten
// with the rest, also where the listing showed an empty file.
TEST_F(Faults, FileGrownMeanwhileIsOverwrittenWhole) {
    ScratchFolder folder("faults-grown");
    const std::string open = IsNineX() ? "CreateFileA" : "NtCreateFile";
    const std::string victim = folder / "victim.bin";
    const std::string witness = folder / "witness.bin";
    const std::string appended(5000, 'g');
    for (const std::size_t listed : {std::size_t{0}, std::size_t{3000}}) {
        SCOPED_TRACE(listed);
        WriteFileBytes(victim, std::string(listed, 'v'));
        ASSERT_TRUE(CreateHardLinkA(witness.c_str(), victim.c_str(), nullptr));
        EXPECT_EQ(CallWhileVanishing({open, victim, false, appended}, {"SHRED", victim, "1"}), "");
        EXPECT_FALSE(PathExists(victim));
        EXPECT_EQ(Runs(ReadFileBytes(witness)), std::to_string(listed + appended.size()) + " x C1");
        ASSERT_TRUE(DeleteFileA(witness.c_str()));
    }
}

// MAKEDUMMY: a file that appears between the existence test and the create
// is someone else's, and answers as a file found there.
TEST_F(Faults, ADummyFileMadeMeanwhileIsLeftAlone) {
    ScratchFolder folder("faults-made");
    const std::string made = folder / "made.bin";
    EXPECT_EQ(CallWhileVanishing({"CreateFileA", made, false, "someone else's"}, {"MAKEDUMMY", made, "10"}), "-1");
    EXPECT_EQ(ReadFileBytes(made), "someone else's");
}

// A dummy file that cannot be made whole goes through the handle that made
// it: whatever stands at its name by then stays. The 9x family has no
// deletion through a handle, and deletes by name.
TEST_F(Faults, AnIncompleteDummyFileGoesThroughItsOwnHandle) {
    if (IsNineX()) GTEST_SKIP() << "the 9x family deletes an incomplete dummy file by its name";
    ScratchFolder folder("faults-incomplete");
    VanishingLibrary();  // the stand-ins in place
    g_made = MadeWatch{folder / "made.bin", folder / "away.bin", "a bystander"};
    EXPECT_EQ(VanishingLibrary().Call({"MAKEDUMMY", g_made.path, "100"}), "");
    EXPECT_TRUE(g_made.writeFailed) << "the stand-in never failed a write";
    const MadeWatch watched = std::exchange(g_made, MadeWatch{});
    EXPECT_EQ(PathExists(watched.path) ? ReadFileBytes(watched.path) : "(missing)", "a bystander");
    EXPECT_FALSE(watched.renamedAway) << "the incomplete file was still there after its handle closed";
    EXPECT_FALSE(PathExists(watched.away));
}

}  // namespace
}  // namespace halvorix::test
