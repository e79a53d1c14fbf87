// CRC32 of files large enough to be read by several threads side by side:
// through a library copy of the test's own whose kernel32 imports lead to
// stand-ins that count the helper threads, fail an open, a thread or a read,
// or cut a read short at a chosen file position. Every answer must be the
// checksum of the bytes one thread reading block after block would cover,
// every thread gone and every handle closed when the call returns.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/LibraryCopy.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr std::uint64_t kBlock = 65521;
constexpr std::uint64_t kPiece = 16 * kBlock;  // what one reader takes at a time
// 17 pieces and a tail: room for four readers, the last piece short.
constexpr std::uint64_t kFileBytes = 17 * kPiece + 777;

std::string FileBytes() {
    std::string bytes(kFileBytes, '\0');
    std::uint32_t seed = 0x9E3779B9u;
    for (char& b : bytes) b = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    return bytes;
}

std::string HexOfPrefix(const std::string& bytes, std::uint64_t length) {
    const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                            static_cast<uInt>(length));
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(crc));
    return text;
}

// What the stand-ins do, set by each case.
struct Faults {
    bool refuseThreads = false;
    int opensBeforeRefusal = -1;    // CreateFileA calls that succeed, or -1 for all
    std::int64_t failReadAt = -1;   // a read starting at this offset fails
    std::int64_t shortReadAt = -1;  // ... gives only kShortRead bytes, once
    // Reads wholly inside [holeStart, holeEnd), a sparse file's hole, give
    // its zeros without reading: Wine's reads of gigabytes take minutes on a
    // busy machine, and the bytes are the same.
    std::int64_t holeStart = 0;
    std::int64_t holeEnd = 0;
};
// What they saw.
struct Seen {
    int threadsMade = 0;
    std::vector<HANDLE> threads;  // duplicates, to see that each has ended
    int opens = 0;
    bool cutOnce = false;
};
Faults g_faults;
Seen g_seen;
constexpr DWORD kShortRead = 1000;

decltype(&::CreateThread) g_createThread = nullptr;
decltype(&::CreateFileA) g_createFile = nullptr;
decltype(&::ReadFile) g_readFile = nullptr;

HANDLE WINAPI CountedCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                  LPVOID parameter, DWORD flags, LPDWORD id) {
    if (g_faults.refuseThreads) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE thread = g_createThread(security, stack, start, parameter, flags, id);
    if (thread != nullptr) {
        ++g_seen.threadsMade;
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
        g_seen.threads.push_back(copy);
    }
    return thread;
}

HANDLE WINAPI LimitedCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD attributes, HANDLE templateFile) {
    if (g_faults.opensBeforeRefusal >= 0 && g_seen.opens++ >= g_faults.opensBeforeRefusal) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    return g_createFile(name, access, share, security, disposition, attributes, templateFile);
}

BOOL WINAPI FaultyReadFile(HANDLE file, LPVOID buffer, DWORD wanted, LPDWORD got, LPOVERLAPPED overlapped) {
    LONG high = 0;
    const DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    const std::int64_t at = (static_cast<std::int64_t>(high) << 32) | low;
    if (at == g_faults.failReadAt) {
        *got = 0;
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    if (at == g_faults.shortReadAt && !g_seen.cutOnce) {
        g_seen.cutOnce = true;
        wanted = kShortRead;
    }
    if (overlapped == nullptr && at >= g_faults.holeStart && at + wanted <= g_faults.holeEnd) {
        std::memset(buffer, 0, wanted);
        LARGE_INTEGER step;
        step.QuadPart = wanted;
        *got = wanted;
        return SetFilePointerEx(file, step, nullptr, FILE_CURRENT);
    }
    return g_readFile(file, buffer, wanted, got, overlapped);
}

LibraryCopy& Library() {
    static LibraryCopy copy{"Halvorix.dll", "HalvorixSideBySide.dll"};
    static const bool patched = [] {
        g_createThread = copy.PatchKernel32("CreateThread", &CountedCreateThread);
        g_createFile = copy.PatchKernel32("CreateFileA", &LimitedCreateFile);
        g_readFile = copy.PatchKernel32("ReadFile", &FaultyReadFile);
        return true;
    }();
    static_cast<void>(patched);
    return copy;
}

// The process's processors for the span of a case, restored after it.
class AffinityScope {
public:
    explicit AffinityScope(DWORD_PTR mask) {
        DWORD_PTR system = 0;
        GetProcessAffinityMask(GetCurrentProcess(), &previous_, &system);
        applied_ = SetProcessAffinityMask(GetCurrentProcess(), mask & previous_) != FALSE;
    }
    AffinityScope(const AffinityScope&) = delete;
    AffinityScope& operator=(const AffinityScope&) = delete;
    ~AffinityScope() { SetProcessAffinityMask(GetCurrentProcess(), previous_); }
    bool applied() const { return applied_; }

private:
    DWORD_PTR previous_ = 0;
    bool applied_ = false;
};

DWORD_PTR FirstProcessors(int count) {
    DWORD_PTR process = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    DWORD_PTR mask = 0;
    for (DWORD_PTR bit = 1; bit != 0 && count > 0; bit <<= 1) {
        if ((process & bit) != 0) {
            mask |= bit;
            --count;
        }
    }
    return mask;
}

TEST(Crc32SideBySide, EveryWayTheReadingCanGoAnswersTheBytesOneReaderWouldCover) {
    if (FirstProcessors(2) == FirstProcessors(1)) GTEST_SKIP() << "this process may use one processor only";

    ScratchFolder folder("crc-side-by-side");
    const std::string path = folder / "large.bin";
    const std::string bytes = FileBytes();
    WriteFileBytes(path, bytes);
    const std::string whole = HexOfPrefix(bytes, kFileBytes);
    LibraryCopy& library = Library();

    struct Case {
        const char* what;
        int processors;
        Faults faults;
        std::uint64_t coveredBytes;
        bool helpers;  // whether helper threads must have been made
    };
    const std::int64_t inThirdPiece = 2 * kPiece + 5 * kBlock;
    const Case cases[] = {
        {"two processors", 2, {}, kFileBytes, true},
        {"four processors", 4, {}, kFileBytes, true},
        {"one processor: no helper", 1, {}, kFileBytes, false},
        {"no thread can be made: the caller reads every piece", 4, {.refuseThreads = true}, kFileBytes, false},
        {"the file cannot be opened again", 4, {.opensBeforeRefusal = 1}, kFileBytes, false},
        {"a read fails in the third piece", 4, {.failReadAt = inThirdPiece}, static_cast<std::uint64_t>(inThirdPiece),
         true},
        {"the first read of the last piece fails", 4, {.failReadAt = 17 * kPiece}, 17 * kPiece, true},
        {"the first read fails", 4, {.failReadAt = 0}, 0, true},
        {"a read of the third piece comes short", 4, {.shortReadAt = inThirdPiece}, kFileBytes, true},
        {"a read comes short at the end of a piece", 4, {.shortReadAt = 3 * kPiece - kBlock}, kFileBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AffinityScope processors(FirstProcessors(c.processors));
        ASSERT_TRUE(processors.applied());
        g_faults = c.faults;
        g_seen = {};
        const std::string answer = library.Call({"CRC32", path, ""});
        EXPECT_EQ(answer, c.coveredBytes == kFileBytes ? whole : HexOfPrefix(bytes, c.coveredBytes));
        EXPECT_EQ(g_seen.threadsMade > 0, c.helpers) << g_seen.threadsMade << " helper threads";
        EXPECT_LE(g_seen.threadsMade, c.processors - 1);
        for (HANDLE thread : g_seen.threads) {
            EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "a helper thread outlived the call";
            CloseHandle(thread);
        }
        // Every handle on the file is closed: nothing keeps it from being
        // opened without sharing.
        UniqueHandle alone(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(alone) << "a handle on the file is still open";
    }
    g_faults = {};
    g_seen = {};
}

// Files near the sizes where the pieces and the number of readers change,
// with every processor the process may use.
TEST(Crc32SideBySide, FilesAroundThePieceSizesMatchZlib) {
    ScratchFolder folder("crc-piece-sizes");
    const std::string bytes = FileBytes();
    const std::uint64_t sizes[] = {8 * kPiece - 1, 8 * kPiece, 8 * kPiece + 1, 12 * kPiece + kBlock, 16 * kPiece,
                                   kFileBytes};
    LibraryCopy& library = Library();
    g_faults = {};
    g_seen = {};
    for (const std::uint64_t size : sizes) {
        const std::string path = folder / ("f" + std::to_string(size));
        WriteFileBytes(path, bytes.substr(0, size));
        EXPECT_EQ(library.Call({"CRC32", path, ""}), HexOfPrefix(bytes, size)) << size << " bytes";
    }
    if (FirstProcessors(2) != FirstProcessors(1)) {
        EXPECT_GT(g_seen.threadsMade, 0) << "no file was read side by side";
    }
    for (HANDLE thread : g_seen.threads) CloseHandle(thread);
    g_seen = {};
}

// zlib's checksum continued over count zero bytes: the checksum of a run of
// zeros doubled up to 1 GiB (zlib's lengths are 32 bits wide here) and
// joined on, so no gigabytes need reading.
uLong FollowedByZeros(uLong crc, std::uint64_t count) {
    constexpr std::uint64_t kLongestRun = std::uint64_t{1} << 30;
    const Bytef zero = 0;
    uLong run = crc32(crc32(0, nullptr, 0), &zero, 1);
    for (std::uint64_t length = 1; length < kLongestRun; length *= 2) {
        if ((count & length) != 0) crc = crc32_combine(crc, run, static_cast<z_off_t>(length));
        run = crc32_combine(run, run, static_cast<z_off_t>(length));
    }
    for (std::uint64_t i = 0; i < count / kLongestRun; ++i) crc = crc32_combine(crc, run, static_cast<z_off_t>(kLongestRun));
    return crc;
}

void WriteAt(const std::string& path, std::uint64_t offset, const std::string& bytes) {
    const UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    ASSERT_TRUE(SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

// A sparse file of more than 4 GiB, generated bytes at its start and across
// the 4 GiB mark: a reader that took only a position's low 32 bits would read
// the start's bytes where the last pieces lie. Also when a read there comes
// short and the caller goes on from where it ended.
TEST(Crc32SideBySide, FilePastFourGibibytesIsReadAtEveryPosition) {
    if (FirstProcessors(2) == FirstProcessors(1)) GTEST_SKIP() << "this process may use one processor only";
    constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
    const std::string bytes = FileBytes();
    const std::string head = bytes.substr(0, 2 * kPiece);
    const std::string tail = bytes.substr(5 * kPiece, 3 * kPiece + 777);
    const std::uint64_t tailStart = kFourGiB - kPiece;
    ScratchFolder folder("crc-past-4gib");
    const std::string path = folder / "sparse.bin";
    MakeSparseFile(path, tailStart + tail.size());
    WriteAt(path, 0, head);
    WriteAt(path, tailStart, tail);
    uLong expected = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(head.data()), head.size());
    expected = FollowedByZeros(expected, tailStart - head.size());
    expected = crc32(expected, reinterpret_cast<const Bytef*>(tail.data()), tail.size());
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(expected));

    LibraryCopy& library = Library();
    const std::int64_t pastFourGiB = static_cast<std::int64_t>((kFourGiB / kPiece + 1) * kPiece + 3 * kBlock);
    const auto holeStart = static_cast<std::int64_t>(head.size());
    const auto holeEnd = static_cast<std::int64_t>(tailStart);
    for (const std::int64_t shortReadAt : {std::int64_t{-1}, pastFourGiB}) {
        SCOPED_TRACE(shortReadAt < 0 ? "every read whole" : "a read past 4 GiB comes short");
        g_faults = Faults{.shortReadAt = shortReadAt, .holeStart = holeStart, .holeEnd = holeEnd};
        g_seen = {};
        EXPECT_EQ(library.Call({"CRC32", path, ""}), text);
        EXPECT_GT(g_seen.threadsMade, 0) << "not read side by side";
        EXPECT_EQ(g_seen.cutOnce, shortReadAt >= 0);
        for (HANDLE thread : g_seen.threads) CloseHandle(thread);
    }
    g_faults = {};
    g_seen = {};
}

}  // namespace
}  // namespace halvorix::test
