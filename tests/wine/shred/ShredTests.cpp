// SHRED seen from outside: a hard link made before the call keeps the file's
// data reachable after its name is deleted, so it shows what the last pass
// left on every byte, and that the length never changed. A copy of the
// library whose flushes pass through the test shows what the file held at
// the end of every pass, and what a flush that fails leaves; another whose
// renames report success without taking place shows that SHRED deletes no
// file but the one it overwrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <winternl.h>

#include "base/WinResource.h"
#include "tests/support/LibraryCopy.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr char kFirstPassByte = static_cast<char>(0x3E);
constexpr char kLastPassByte = static_cast<char>(0xC1);

// Bytes that no pass writes, so untouched data is told from overwritten data.
std::string Original(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

class ShredFixture : public ::testing::Test {
protected:
    ScratchFolder folder{"shred"};
    const std::string victim = folder / "victim.bin";
    const std::string witness = folder / "witness.bin";

    // Writes the file, links the witness to it, and shreds it.
    std::string ShredLinked(const std::string& bytes, const std::string& passes) {
        WriteFileBytes(victim, bytes);
        if (!CreateHardLinkA(witness.c_str(), victim.c_str(), nullptr)) {
            ADD_FAILURE() << "cannot link " << witness << " (" << GetLastError() << ")";
        }
        return Call({"SHRED", victim, passes});
    }
};

TEST_F(ShredFixture, LastPassCoversTheWholeLengthAndTheNameGoes) {
    struct Case {
        const char* what;
        std::size_t size;
        const char* passes;
    };
    const Case cases[] = {
        {"passes left empty", 100, ""},
        {"one short write of 100 bytes", 100, "1"},
        {"one byte", 1, "1"},
        {"a block less one byte", 4095, "1"},
        {"two whole blocks", 8192, "1"},
        {"two blocks and 17 bytes", 8192 + 17, "1"},
        {"count 3: six passes", 8192 + 17, "3"},
        {"negative count: two passes", 100, "-5"},
        {"hexadecimal count", 4096 + 1, "$2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShredLinked(Original(c.size), c.passes), "");
        EXPECT_FALSE(PathExists(victim));
        EXPECT_EQ(ReadFileBytes(witness), std::string(c.size, kLastPassByte));
        ASSERT_TRUE(DeleteFileA(witness.c_str()));
    }
}

TEST_F(ShredFixture, ZeroPassesDeleteWithoutWriting) {
    const std::string bytes = Original(8192 + 17);
    EXPECT_EQ(ShredLinked(bytes, "0"), "");
    EXPECT_FALSE(PathExists(victim));
    EXPECT_EQ(ReadFileBytes(witness), bytes);
}

TEST_F(ShredFixture, EmptyFileIsDeleted) {
    EXPECT_EQ(ShredLinked("", "1"), "");
    EXPECT_FALSE(PathExists(victim));
    EXPECT_EQ(ReadFileBytes(witness), "");
}

TEST_F(ShredFixture, PassesThatAreNoNumberLeaveTheFile) {
    const std::string bytes = Original(300);
    for (const char* passes : {"abc", "1 ", " -", "2147483648"}) {
        SCOPED_TRACE(passes);
        WriteFileBytes(victim, bytes);
        EXPECT_EQ(Call({"SHRED", victim, passes}), "");
        ASSERT_TRUE(PathExists(victim));
        EXPECT_EQ(ReadFileBytes(victim), bytes);
    }
}

// A handle of this process, even one that shares everything, keeps the
// exclusive open from succeeding: nothing is written and nothing deleted.
TEST_F(ShredFixture, FileHeldOpenStaysIntact) {
    const std::string bytes = Original(5000);
    WriteFileBytes(victim, bytes);
    for (const char* passes : {"1", "0"}) {
        SCOPED_TRACE(passes);
        {
            const UniqueHandle held(CreateFileA(victim.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.valid());
            EXPECT_EQ(Call({"SHRED", victim, passes}), "");
        }
        ASSERT_TRUE(PathExists(victim));
        EXPECT_EQ(ReadFileBytes(victim), bytes);
        // Not renamed either: no name of the file's own length made of one character.
        EXPECT_FALSE(PathExists(folder / "0000000000"));
        EXPECT_FALSE(PathExists(folder / "1111111111"));
    }
}

// Sizes whose low 32 bits read as zero or negative are still contents to
// overwrite: the file is opened (which fails here, as the test holds it open)
// instead of being deleted unread. Sparse, so nothing is really written.
TEST_F(ShredFixture, SizesPastThirtyTwoBitsAreContents) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    for (const std::uint64_t size : {2 * kGiB, 3 * kGiB, 4 * kGiB, 4 * kGiB + 17}) {
        SCOPED_TRACE(size);
        MakeSparseFile(victim, size);
        {
            // Shares deleting too: a delete without the open would succeed.
            const UniqueHandle held(CreateFileA(victim.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.valid());
            EXPECT_EQ(Call({"SHRED", victim, "1"}), "");
        }
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExA(victim.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, size);
        ASSERT_TRUE(DeleteFileA(victim.c_str()));
    }
}

TEST_F(ShredFixture, NamesThatAreNoFileChangeNothing) {
    const std::string bystander = folder / "bystander.bin";
    const std::string sub = folder / "sub";
    const std::string bytes = Original(700);
    WriteFileBytes(bystander, bytes);
    MakeDirectory(sub);
    WriteFileBytes(sub + "\\inside.bin", bytes);
    // A pattern names its first match for the size, but no file is opened or
    // deleted under a name with wildcards.
    for (const std::string& name : {folder / "missing.bin", sub, sub + "\\", folder / "*.bin", folder / "by?tander.bin",
                                    folder / "*", std::string()}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Call({"SHRED", name, "1"}), "");
        EXPECT_EQ(ReadFileBytes(bystander), bytes);
        EXPECT_EQ(ReadFileBytes(sub + "\\inside.bin"), bytes);
        EXPECT_TRUE(PathExists(sub));
    }
}

// ---------------------------------------------------------------------------
// Each pass ends with a flush: the stand-in reads what the file holds at that
// moment through the library's own handle (nothing else may open it), and
// makes the flush of a chosen pass fail, as a network share or a USB stick
// does that reports a lost write only when asked to flush.

struct FlushWatch {
    int failingFlush = 0;  // 1 for the first pass; 0: none fails
    int flushes = 0;
    // Per flush, the byte every position of the file held, or '?' when the
    // file was not one byte throughout.
    std::string passBytes;
};
FlushWatch g_flushWatch;
BOOL(WINAPI* g_realFlushFileBuffers)(HANDLE) = nullptr;

// The byte every position holds, or '?' when they differ or there are none.
char ByteThroughout(const std::string& bytes) {
    return !bytes.empty() && bytes.find_first_not_of(bytes[0]) == std::string::npos ? bytes[0] : '?';
}

char ByteThroughout(HANDLE file) {
    LARGE_INTEGER size{}, position{};
    const LARGE_INTEGER none{};
    if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, none, &position, FILE_CURRENT)) return '?';
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    OVERLAPPED fromStart{};
    DWORD got = 0;
    const BOOL read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, &fromStart);
    SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    return read && got == bytes.size() ? ByteThroughout(bytes) : '?';
}

BOOL WINAPI WatchedFlushFileBuffers(HANDLE file) {
    g_flushWatch.passBytes.push_back(ByteThroughout(file));
    if (++g_flushWatch.flushes == g_flushWatch.failingFlush) {
        SetLastError(ERROR_NETNAME_DELETED);
        return FALSE;
    }
    return g_realFlushFileBuffers(file);
}

LibraryCopy& FlushWatchingLibrary() {
    static const std::unique_ptr<LibraryCopy> library = [] {
        auto copy = std::make_unique<LibraryCopy>("Halvorix.dll", "HalvorixFlushWatch.dll");
        g_realFlushFileBuffers = copy->PatchKernel32("FlushFileBuffers", &WatchedFlushFileBuffers);
        return copy;
    }();
    return *library;
}

// SHRED through the watching copy; what the flushes saw.
FlushWatch ShredWatched(const std::string& path, const std::string& passes, int failingFlush = 0) {
    LibraryCopy& library = FlushWatchingLibrary();
    g_flushWatch = FlushWatch{};
    g_flushWatch.failingFlush = failingFlush;
    EXPECT_EQ(library.Call({"SHRED", path, passes}), "");
    return std::exchange(g_flushWatch, FlushWatch{});
}

std::string Alternating(int passes) {
    std::string bytes;
    for (int i = 0; i < passes; ++i) bytes.push_back(i % 2 == 0 ? kFirstPassByte : kLastPassByte);
    return bytes;
}

TEST_F(ShredFixture, EveryPassCoversTheFileAndIsFlushedInTurn) {
    struct Case {
        const char* passes;
        int expectedPasses;
    };
    const Case cases[] = {{"", 2}, {"1", 2}, {"2", 4}, {"3", 6}, {"-5", 2}, {"0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("count \"") + c.passes + "\"");
        WriteFileBytes(victim, Original(8192 + 17));
        const FlushWatch watch = ShredWatched(victim, c.passes);
        EXPECT_EQ(watch.passBytes, Alternating(c.expectedPasses)) << "the file's bytes at each flush";
        EXPECT_FALSE(PathExists(victim));
    }
}

// The pass whose flush fails may not have reached the disk: the file is not
// taken as overwritten, stays under its name, and no pass follows.
TEST_F(ShredFixture, AFailedFlushKeepsTheFileUnderItsName) {
    struct Case {
        const char* passes;
        int failingFlush;
    };
    const Case cases[] = {{"1", 1}, {"1", 2}, {"3", 1}, {"3", 4}, {"3", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("count ") + c.passes + ", flush " + std::to_string(c.failingFlush) + " fails");
        WriteFileBytes(victim, Original(4096 + 100));
        const FlushWatch watch = ShredWatched(victim, c.passes, c.failingFlush);
        EXPECT_EQ(watch.flushes, c.failingFlush) << "passes run after the failed flush";
        ASSERT_TRUE(PathExists(victim)) << "deleted although its last pass may not be on the disk";
        EXPECT_EQ(ByteThroughout(ReadFileBytes(victim)), Alternating(c.failingFlush).back()) << "the last pass written";
        EXPECT_EQ(Call({"ISOPEN", victim}), "") << "closed";
        ASSERT_TRUE(DeleteFileA(victim.c_str()));
    }
}

// ---------------------------------------------------------------------------
// Every rename SHRED makes, by path (MoveFileA, the 9x route) or through a handle
// (NtSetInformationFile with FileRenameInformation, bound through
// GetProcAddress), reports success and does nothing, as when another program
// puts each name back at once. SHRED may then take the file to be called by
// any name its renaming tries ("0000000000" first, "0" last), and a
// bystander holds each of them.

int g_renamesUndone = 0;
decltype(&MoveFileA) g_realMoveFileA = nullptr;
decltype(&GetProcAddress) g_realGetProcAddress = nullptr;
using SetInformationFileProc = LONG(NTAPI*)(HANDLE, PVOID, PVOID, ULONG, ULONG);
SetInformationFileProc g_realSetInformationFile = nullptr;
constexpr ULONG kFileRenameInformation = 10;

BOOL WINAPI UndoneMoveFileA(LPCSTR, LPCSTR) {
    ++g_renamesUndone;
    return TRUE;
}
LONG NTAPI UndoneRenames(HANDLE file, PVOID io, PVOID information, ULONG length, ULONG kind) {
    if (kind != kFileRenameInformation) return g_realSetInformationFile(file, io, information, length, kind);
    ++g_renamesUndone;
    return 0;
}
FARPROC WINAPI RenameUndoingGetProcAddress(HMODULE module, LPCSTR name) {
    const FARPROC real = g_realGetProcAddress(module, name);
    if (real == nullptr || HIWORD(name) == 0 || std::strcmp(name, "NtSetInformationFile") != 0) return real;
    g_realSetInformationFile = reinterpret_cast<SetInformationFileProc>(reinterpret_cast<void*>(real));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&UndoneRenames));
}

LibraryCopy& RenameUndoingLibrary() {
    static const std::unique_ptr<LibraryCopy> library = [] {
        auto copy = std::make_unique<LibraryCopy>("Halvorix.dll", "HalvorixRenameUndone.dll");
        g_realMoveFileA = copy->PatchKernel32("MoveFileA", &UndoneMoveFileA);
        g_realGetProcAddress = copy->PatchKernel32("GetProcAddress", &RenameUndoingGetProcAddress);
        return copy;
    }();
    return *library;
}

TEST_F(ShredFixture, NoFileButTheOneOverwrittenIsDeleted) {
    std::vector<std::string> bystanders;
    for (std::size_t length = 1; length <= std::string("victim.bin").size(); ++length) {
        bystanders.push_back(folder / std::string(length, '0'));
        WriteFileBytes(bystanders.back(), "a bystander");
    }
    WriteFileBytes(victim, Original(5000));
    g_renamesUndone = 0;
    EXPECT_EQ(RenameUndoingLibrary().Call({"SHRED", victim, "1"}), "");
    EXPECT_GT(g_renamesUndone, 0) << "no rename was made";
    for (const std::string& bystander : bystanders) {
        EXPECT_EQ(PathExists(bystander) ? ReadFileBytes(bystander) : "(deleted)", "a bystander") << bystander;
    }
    // Deleted through its own handle, or kept where the renaming left it:
    // either way overwritten.
    if (PathExists(victim)) {
        EXPECT_EQ(ByteThroughout(ReadFileBytes(victim)), kLastPassByte);
    }
}

// ---------------------------------------------------------------------------
// The lookup of the file (its folder's open and listing, the file's open)
// runs with SEM_FAILCRITICALERRORS, as DISKIN's query does, so that a drive
// without its medium brings up no "insert a disk" box; the host's mode is
// back afterwards. The copy records the mode the library sets and the mode
// each watched call runs under.

struct ModeWatch {
    std::vector<UINT> set;           // SetErrorMode as the library called it
    UINT folderOpen = ~0u;           // the first CreateFileW (the folder, by its path)
    UINT listing = ~0u;              // the first NtQueryDirectoryFile
    UINT fileOpen = ~0u;             // the first NtCreateFile of the file's own name
    std::wstring fileName;
};
ModeWatch g_modeWatch;
decltype(&SetErrorMode) g_realSetErrorModeForWatch = nullptr;
decltype(&CreateFileW) g_realCreateFileWForWatch = nullptr;
decltype(&GetProcAddress) g_realGetProcAddressForWatch = nullptr;
using CreateFileProc = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, PVOID, PVOID, PVOID, ULONG, ULONG, ULONG, ULONG, PVOID,
                                     ULONG);
using QueryDirectoryProc = LONG(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PVOID, PVOID, ULONG, ULONG, BOOLEAN, PVOID,
                                         BOOLEAN);
CreateFileProc g_realNtCreateFileForWatch = nullptr;
QueryDirectoryProc g_realNtQueryDirectoryFileForWatch = nullptr;

void NoteMode(UINT& where) {
    if (where == ~0u) where = GetErrorMode();
}

UINT WINAPI WatchedSetErrorMode(UINT mode) {
    g_modeWatch.set.push_back(mode);
    return g_realSetErrorModeForWatch(mode);
}
HANDLE WINAPI WatchedCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    NoteMode(g_modeWatch.folderOpen);
    return g_realCreateFileWForWatch(name, access, share, security, disposition, flags, templateFile);
}
LONG NTAPI WatchedNtCreateFile(PHANDLE handle, ACCESS_MASK access, PVOID attributes, PVOID io, PVOID size,
                               ULONG fileAttributes, ULONG share, ULONG disposition, ULONG options, PVOID ea,
                               ULONG eaLength) {
    const UNICODE_STRING* name = static_cast<const OBJECT_ATTRIBUTES*>(attributes)->ObjectName;
    if (name != nullptr && std::wstring(name->Buffer, name->Length / sizeof(wchar_t)) == g_modeWatch.fileName) {
        NoteMode(g_modeWatch.fileOpen);
    }
    return g_realNtCreateFileForWatch(handle, access, attributes, io, size, fileAttributes, share, disposition, options,
                                      ea, eaLength);
}
LONG NTAPI WatchedNtQueryDirectoryFile(HANDLE folder, HANDLE event, PVOID apc, PVOID context, PVOID io, PVOID buffer,
                                       ULONG length, ULONG kind, BOOLEAN single, PVOID mask, BOOLEAN restart) {
    NoteMode(g_modeWatch.listing);
    return g_realNtQueryDirectoryFileForWatch(folder, event, apc, context, io, buffer, length, kind, single, mask,
                                              restart);
}
FARPROC WINAPI ModeWatchingGetProcAddress(HMODULE module, LPCSTR name) {
    const FARPROC real = g_realGetProcAddressForWatch(module, name);
    if (real == nullptr || HIWORD(name) == 0) return real;
    if (std::strcmp(name, "NtCreateFile") == 0) {
        g_realNtCreateFileForWatch = reinterpret_cast<CreateFileProc>(reinterpret_cast<void*>(real));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&WatchedNtCreateFile));
    }
    if (std::strcmp(name, "NtQueryDirectoryFile") == 0) {
        g_realNtQueryDirectoryFileForWatch = reinterpret_cast<QueryDirectoryProc>(reinterpret_cast<void*>(real));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&WatchedNtQueryDirectoryFile));
    }
    return real;
}

LibraryCopy& ModeWatchingLibrary() {
    static const std::unique_ptr<LibraryCopy> library = [] {
        auto copy = std::make_unique<LibraryCopy>("Halvorix.dll", "HalvorixShredErrorMode.dll");
        g_realSetErrorModeForWatch = copy->PatchKernel32("SetErrorMode", &WatchedSetErrorMode);
        g_realCreateFileWForWatch = copy->PatchKernel32("CreateFileW", &WatchedCreateFileW);
        g_realGetProcAddressForWatch = copy->PatchKernel32("GetProcAddress", &ModeWatchingGetProcAddress);
        return copy;
    }();
    return *library;
}

TEST_F(ShredFixture, TheLookupFailsCriticalErrorsAndLeavesTheHostModeAsItWas) {
    // The test's own mode comes back however the cases end.
    const ErrorModeScope testMode(GetErrorMode());
    struct Case {
        std::string path;
        bool found;  // else the folder's open fails: a drive without its medium
    };
    const Case cases[] = {{victim, true}, {"R:\\missing.bin", false}};
    for (const UINT startMode : {0u, UINT{SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path + ", starting mode " + std::to_string(startMode));
            if (c.found) WriteFileBytes(victim, Original(300));
            LibraryCopy& library = ModeWatchingLibrary();
            SetErrorMode(startMode);
            g_modeWatch = ModeWatch{};
            g_modeWatch.fileName = L"victim.bin";
            EXPECT_EQ(library.Call({"SHRED", c.path, "1"}), "");
            const ModeWatch watch = std::exchange(g_modeWatch, ModeWatch{});
            EXPECT_EQ(GetErrorMode(), startMode);
            ASSERT_FALSE(watch.set.empty()) << "the library never set the error mode";
            EXPECT_EQ(watch.set.front(), UINT{SEM_FAILCRITICALERRORS});
            EXPECT_EQ(watch.set.back(), startMode) << "the mode found is put back";
            EXPECT_EQ(watch.folderOpen, UINT{SEM_FAILCRITICALERRORS}) << "the folder's open";
            if (c.found) {
                EXPECT_EQ(watch.listing, UINT{SEM_FAILCRITICALERRORS}) << "the folder's listing";
                EXPECT_EQ(watch.fileOpen, UINT{SEM_FAILCRITICALERRORS}) << "the file's open";
                EXPECT_FALSE(PathExists(victim));
            }
        }
    }
}

}  // namespace
}  // namespace halvorix::test
