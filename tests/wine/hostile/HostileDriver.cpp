// hostile_driver.exe: loads Halvorix.dll as the interpreter does and makes
// generated hostile calls until a call count or a time limit is reached,
// checking every answer and the library's effect on the host process.
//
//   hostile_driver --sandbox FOLDER [--calls N] [--seconds T] [--seed S]
//                  [--dll PATH] [--call-timeout T] [--trace] [--extra-keyword K]...
//                  [--full-medium FOLDER --readonly-medium ROOT]
//
// FOLDER (inside the sandbox drive) becomes the current directory and holds
// the fixtures; TMP and TEMP point into it before the library loads. With
// the media, destructive calls also go to a folder of the driver's on a
// nearly full small disk (its fixtures kept there too) and to the root of a
// read-only one. Exit
// status: 0 no fault found, 1 a check failed, 2 usage or set-up, 3 the
// library does not load, 4 a call did not return in time, 5 a crash.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/WidePath.h"
#include "base/WinResource.h"
#include "files/Crc32Kernels.h"
#include "host/HostCall.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/hostile/HostileCalls.h"

namespace {

using namespace halvorix;
using namespace halvorix::hostile;
using halvorix::test::PathExists;
using halvorix::test::RemoveTree;

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoLibrary = 3;
constexpr int kExitHang = 4;
constexpr int kExitCrash = 5;
constexpr std::uint32_t kCleanupEvery = 400;  // calls between removals of what the calls left
constexpr std::size_t kMostTempFiles = 64;

struct Options {
    std::string sandbox;
    std::string dll;
    std::uint64_t calls = 0;  // 0: no count limit
    double seconds = 0;       // 0: no time limit
    std::uint64_t seed = 0;
    bool seedGiven = false;
    double callTimeout = 120;
    bool trace = false;
    std::vector<std::string> extraKeywords;
    MediaFolders media;
};

// What the watchdog and the crash filter report: the call under way.
std::atomic<const HostileCall*> g_current{nullptr};
std::atomic<std::uint64_t> g_currentIndex{0};
std::atomic<std::uint64_t> g_callStartMs{0};
std::uint64_t g_seed = 0;

std::uint64_t NowMs() { return GetTickCount64(); }

void WriteError(const std::string& text) {
    // Straight to the handle: the C runtime's stream lock may be held by the
    // thread that is stuck.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string DescribeCall(const HostileCall& call) {
    static constexpr const char* kKinds[] = {"texts", "raw block", "null block", "block ending at an unreadable page",
                                             "CommandProc", "Init again"};
    std::string text = std::string(kKinds[static_cast<int>(call.kind)]) + " " + Escaped(call.texts);
    if (call.kind == CallKind::Raw) text += " (raw bytes " + Escaped(call.block) + ")";
    return text;
}

std::string ReplayLine(std::uint64_t index) {
    return "replay: hostile_driver --seed " + std::to_string(g_seed) + " --calls " + std::to_string(index) +
           " (the same calls in the same order; --trace prints each)\n";
}

void ReportCurrent(const char* what) {
    const HostileCall* call = g_current.load();
    const std::uint64_t index = g_currentIndex.load();
    std::string text = std::string("hostile: ") + what + " in call #" + std::to_string(index) + " (seed " +
                       std::to_string(g_seed) + ")\n";
    if (call != nullptr) text += "  call: " + DescribeCall(*call) + "\n";
    text += "  " + ReplayLine(index);
    WriteError(text);
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* info) {
    char code[64];
    std::snprintf(code, sizeof code, "crash (exception 0x%08lX)",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    ReportCurrent(code);
    TerminateProcess(GetCurrentProcess(), kExitCrash);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A call that does not come back is a hang of the host: report it and end.
void Watchdog(double timeoutSeconds, std::atomic<bool>* stop) {
    const auto limitMs = static_cast<std::uint64_t>(timeoutSeconds * 1000);
    while (!stop->load()) {
        Sleep(200);
        const std::uint64_t start = g_callStartMs.load();
        if (start != 0 && NowMs() - start > limitMs) {
            ReportCurrent(("hang: no answer after " + std::to_string(limitMs / 1000) + " s").c_str());
            TerminateProcess(GetCurrentProcess(), kExitHang);
        }
    }
}

unsigned short FpuControlWord() {
    unsigned short word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

unsigned SseControl() {
    unsigned value = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(value));
    return value;
}

std::string CurrentDirectory() {
    char buffer[MAX_PATH * 2] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    return std::string(buffer, n < sizeof buffer ? n : 0);
}

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH * 2] = {};
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

void WriteSmallFile(const std::string& path, std::size_t size, DWORD attributes) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;  // a name the previous call left as a folder: next refresh
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    DWORD written = 0;
    if (size > 0) WriteFile(file.get(), bytes.data(), static_cast<DWORD>(size), &written, nullptr);
    file.reset();
    if (attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesA(path.c_str(), attributes);
}

// The checksum of what WriteSmallFile writes, by the table kernel.
std::uint32_t SmallFileCrc(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + 7);
    const auto kernels = halvorix::Crc32Kernels();
    return ~kernels[kernels.size() - 2].update(0xFFFFFFFFu, bytes.data(), bytes.size());
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    UniqueFind find(FindFirstFileA((folder + "\\*").c_str(), &entry));
    if (!find) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find.get(), &entry));
    return names;
}

// The driver's folder: fixtures the calls consume and the driver puts back.
class Sandbox {
public:
    Sandbox(const std::string& folder, const std::string& mediumFolder)
        : folder_(folder), temp_(folder + "\\tmp"), medium_(mediumFolder) {}

    const std::string& folder() const { return folder_; }
    const std::string& temp() const { return temp_; }

    void Refresh() {
        if (!PathExists(folder_)) CreateDirectoryA(folder_.c_str(), nullptr);
        if (CurrentDirectory() != folder_) SetCurrentDirectoryA(folder_.c_str());
        for (const char* dir : {"tmp", "empty", "tree1", "tree1\\sub", "tree2", "tree2\\d1", "tree2\\d1\\d2",
                                "tree2\\d1\\d2\\d3", "made"}) {
            const std::string path = folder_ + "\\" + dir;
            if (!PathExists(path)) CreateDirectoryA(path.c_str(), nullptr);
        }
        struct FileFixture {
            const char* name;
            std::size_t size;
            DWORD attributes;
        };
        static constexpr FileFixture kFiles[] = {
            {kKeepFile, 1024, FILE_ATTRIBUTE_NORMAL},
            {"f1.bin", 9, FILE_ATTRIBUTE_NORMAL},
            {"f2.bin", 70000, FILE_ATTRIBUTE_NORMAL},
            {"f3.txt", 0, FILE_ATTRIBUTE_NORMAL},
            {"ro.bin", 100, FILE_ATTRIBUTE_READONLY},
            {"hidden.bin", 300, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
            {"tree1\\a.txt", 10, FILE_ATTRIBUTE_NORMAL},
            {"tree1\\sub\\b.bin", 5000, FILE_ATTRIBUTE_READONLY},
            {"tree2\\d1\\d2\\d3\\deep.txt", 3, FILE_ATTRIBUTE_HIDDEN},
            {kLargeFile, kLargeFileBytes, FILE_ATTRIBUTE_NORMAL},
        };
        for (const FileFixture& f : kFiles) {
            const std::string path = folder_ + "\\" + f.name;
            if (!PathExists(path)) WriteSmallFile(path, f.size, f.attributes);
        }
        RefreshMedium();
    }

    // The fixtures on the nearly full disk, as far as it has room: a sparse
    // file (whose passes need room), a small file and a tree.
    void RefreshMedium() {
        if (medium_.empty()) return;
        for (const char* dir : {"", "tree"}) {
            const std::string path = medium_ + dir;
            if (!PathExists(path)) CreateDirectoryA(path.c_str(), nullptr);
        }
        if (!PathExists(medium_ + "small.bin")) WriteSmallFile(medium_ + "small.bin", 100, FILE_ATTRIBUTE_NORMAL);
        if (!PathExists(medium_ + "tree\\a.txt")) WriteSmallFile(medium_ + "tree\\a.txt", 10, FILE_ATTRIBUTE_NORMAL);
        if (!PathExists(medium_ + kSparseFixture)) {
            UniqueHandle file(CreateFileA((medium_ + kSparseFixture).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            LARGE_INTEGER end;
            end.QuadPart = kSparseBytes;
            if (file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN)) SetEndOfFile(file.get());
        }
    }

    // Removes what the calls created beyond the fixtures.
    void Cleanup() {
        static constexpr const char* kKept[] = {"tmp", "empty", "tree1", "tree2", "made", kKeepFile, "f1.bin",
                                                "f2.bin", "f3.txt", "ro.bin", "hidden.bin"};
        for (const std::string& name : Listing(folder_)) {
            bool kept = false;
            for (const char* k : kKept) kept = kept || lstrcmpiA(name.c_str(), k) == 0;
            if (!kept) RemoveTree(folder_ + "\\" + name);
        }
        if (!medium_.empty()) {
            for (const std::string& name : Listing(medium_.substr(0, medium_.size() - 1))) {
                bool kept = false;
                for (const char* k : {"tree", "small.bin", kSparseFixture}) kept = kept || lstrcmpiA(name.c_str(), k) == 0;
                if (!kept) RemoveTree(medium_ + name);
            }
        }
        Refresh();
    }

    void TrimTemp() {
        const std::vector<std::string> names = Listing(temp_);
        if (names.size() <= kMostTempFiles) return;
        for (const std::string& name : names) RemoveTree(temp_ + "\\" + name);
    }

private:
    static constexpr char kSparseFixture[] = "sparse.bin";
    static constexpr LONGLONG kSparseBytes = 256 * 1024;

    std::string folder_;
    std::string temp_;
    std::string medium_;  // the driver's folder on the full disk, ending in "\\"; empty: none
};

// Two pages: the block ends at the end of the first; the second cannot be read.
class GuardPages {
public:
    GuardPages() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        base_ = static_cast<char*>(VirtualAlloc(nullptr, page_ * 2, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ != nullptr) VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
    }
    GuardPages(const GuardPages&) = delete;
    GuardPages& operator=(const GuardPages&) = delete;
    ~GuardPages() {
        if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
    }
    // The texts, each with its NUL, laid out to end exactly at the guard page.
    const char* Place(const std::vector<std::string>& texts) {
        std::string bytes;
        for (const std::string& t : texts) {
            bytes += t;
            bytes += '\0';
        }
        if (base_ == nullptr || bytes.size() > page_) return nullptr;
        char* start = base_ + page_ - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        return start;
    }

private:
    char* base_ = nullptr;
    DWORD page_ = 4096;
};

bool Readable(const char* p, std::size_t* readableBytes) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(p, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT) return false;
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if ((info.Protect & kReadable) == 0 || (info.Protect & PAGE_GUARD) != 0) return false;
    *readableBytes = static_cast<const char*>(info.BaseAddress) + info.RegionSize - p;
    return true;
}

std::string GroupOf(const HostileCall& call) {
    switch (call.kind) {
        case CallKind::NullBlock: return "(null block)";
        case CallKind::Command: return "(CommandProc)";
        case CallKind::Reinit: return "(Init)";
        default: break;
    }
    const KeywordRow* row = call.texts.empty() ? nullptr : FindKeyword(call.texts[0]);
    std::string group = row != nullptr ? std::string(row->keyword) : "(no keyword)";
    if (call.kind == CallKind::Raw) group = "(raw) " + group;
    if (call.kind == CallKind::GuardBlock) group = "(unpadded) " + group;
    return group;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--sandbox" && hasValue) o.sandbox = argv[++i];
        else if (a == "--dll" && hasValue) o.dll = argv[++i];
        else if (a == "--calls" && hasValue) o.calls = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--seconds" && hasValue) o.seconds = std::atof(argv[++i]);
        else if (a == "--seed" && hasValue) {
            o.seed = std::strtoull(argv[++i], nullptr, 10);
            o.seedGiven = true;
        } else if (a == "--call-timeout" && hasValue) o.callTimeout = std::atof(argv[++i]);
        else if (a == "--extra-keyword" && hasValue) o.extraKeywords.push_back(argv[++i]);
        else if (a == "--full-medium" && hasValue) o.media.full = argv[++i];
        else if (a == "--readonly-medium" && hasValue) o.media.readOnly = argv[++i];
        else if (a == "--trace") o.trace = true;
        else return false;
    }
    for (std::string* folder : {&o.media.full, &o.media.readOnly}) {
        if (!folder->empty() && folder->back() != '\\') folder->push_back('\\');
    }
    return !o.sandbox.empty() && (o.calls > 0 || o.seconds > 0) && o.media.full.empty() == o.media.readOnly.empty();
}

// The folder must lie below the sandbox drive's root, never be that root.
std::string CheckedSandbox(const std::string& requested) {
    const char* root = std::getenv("HALVORIX_SANDBOX");
    const std::string sandboxRoot = root != nullptr && *root != '\0' ? root : "S:\\";
    std::string full = FullPath(requested);
    while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
    if (full.size() <= sandboxRoot.size() || lstrcmpiA(full.substr(0, sandboxRoot.size()).c_str(), sandboxRoot.c_str()) != 0) {
        return {};
    }
    return full;
}

// Below this length neither a name nor its long form comes near the answer's
// 255 characters or MAX_PATH, so the driver's own reading of it is exact.
constexpr std::size_t kOracleNameLength = 200;

std::uint32_t ChecksumAsLibraryReads(const std::string& path);
std::int64_t TreeBytes(const std::string& path);
bool IsOption(std::string_view argument, std::string_view word) { return UpperAscii(std::string(argument)) == word; }
std::string HexText(std::uint32_t value);
bool DriveHasMedium(char letter);

class Driver {
public:
    Driver(const Options& options, host::Extension& library, Sandbox& sandbox, const AnswerContext& context)
        : options_(options), library_(library), sandbox_(sandbox), context_(context) {}

    int Run(CallGenerator& generator) {
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        while ((options_.calls == 0 || calls_ < options_.calls) && (options_.seconds <= 0 || elapsed() < options_.seconds)) {
            const HostileCall call = generator.Next();
            ++calls_;
            if (options_.trace) std::printf("#%llu %s\n", static_cast<unsigned long long>(calls_), DescribeCall(call).c_str()), std::fflush(stdout);
            if (refreshNeeded_) sandbox_.Refresh();
            refreshNeeded_ = false;
            if (calls_ % kCleanupEvery == 0) sandbox_.Cleanup();
            if (!Make(call)) {
                seconds_ = elapsed();
                return kExitFault;
            }
            ++perGroup_[GroupOf(call)];
            CountMediumCall(call);
        }
        seconds_ = elapsed();
        return 0;
    }

    std::uint64_t calls() const { return calls_; }
    std::uint64_t checked() const { return checked_; }
    double seconds() const { return seconds_; }
    const std::map<std::string, std::uint64_t>& perGroup() const { return perGroup_; }
    std::uint64_t fullMediumCalls() const { return fullMediumCalls_; }
    std::uint64_t readOnlyMediumCalls() const { return readOnlyMediumCalls_; }

private:
    // Destructive calls whose path lies on the full or the read-only disk.
    void CountMediumCall(const HostileCall& call) {
        const KeywordRow* row = call.texts.empty() ? nullptr : FindKeyword(call.texts[0]);
        if (row == nullptr || !row->destructive) return;
        const std::string_view path = TextAt(call.texts, 1);
        if (BelowMediaFolder(path, {options_.media.full, ""})) ++fullMediumCalls_;
        if (BelowMediaFolder(path, {"", options_.media.readOnly})) ++readOnlyMediumCalls_;
    }

    bool Fail(const HostileCall& call, const std::string& answer, const std::string& problem) {
        std::fprintf(stderr,
                     "hostile: FAULT in call #%llu (seed %llu)\n  call: %s\n  answer: %s\n  problem: %s\n  %s",
                     static_cast<unsigned long long>(calls_), static_cast<unsigned long long>(g_seed),
                     DescribeCall(call).c_str(), Escaped(answer).c_str(), problem.c_str(), ReplayLine(calls_).c_str());
        std::fflush(stderr);
        return false;
    }

    bool Make(const HostileCall& call) {
        const KeywordRow* row = call.texts.empty() ? nullptr : FindKeyword(call.texts[0]);
        if (row != nullptr && row->destructive) refreshNeeded_ = true;
        if (TextAt(call.texts, 1) == kKeepFile) sandbox_.Refresh();

        const DWORD before = call.texts.size() > 1 ? GetFileAttributesA(call.texts[1].c_str()) : INVALID_FILE_ATTRIBUTES;
        const UINT errorMode = GetErrorMode();
        const unsigned short fpu = FpuControlWord();
        const unsigned sse = SseControl();

        g_current.store(&call);
        g_currentIndex.store(calls_);
        g_callStartMs.store(NowMs());
        const char* answer = nullptr;
        std::int32_t commandAnswer = 0;
        std::string initName;
        std::int32_t count = 0;
        std::int32_t size = 0;
        switch (call.kind) {
            case CallKind::Texts: {
                const std::vector<char> block = host::BuildParameterBlock(call.texts, kBlockTexts);
                answer = library_.funcProc()(block.data());
                break;
            }
            case CallKind::Raw: answer = library_.funcProc()(call.block.data()); break;
            case CallKind::NullBlock: answer = library_.funcProc()(nullptr); break;
            case CallKind::GuardBlock: answer = library_.funcProc()(guard_.Place(call.texts)); break;
            case CallKind::Command: {
                const std::vector<char> block = host::BuildParameterBlock(call.texts, kBlockTexts);
                commandAnswer = library_.commandProc()(call.texts.empty() ? nullptr : block.data());
                break;
            }
            case CallKind::Reinit: {
                const char* name = library_.init()(0, 0, 0, &count, &size);
                initName = name != nullptr ? name : "(null)";
                break;
            }
        }
        g_callStartMs.store(0);
        const std::int32_t status = library_.statProc()();
        g_current.store(nullptr);
        ++checked_;

        if (status != 0) return Fail(call, "", "StatProc answers " + std::to_string(status) + ", not 0");
        if (GetErrorMode() != errorMode) return Fail(call, "", "the process error mode was left changed");
        if (FpuControlWord() != fpu) return Fail(call, "", "the x87 control word was left changed");
        if (SseControl() != sse) return Fail(call, "", "the SSE control word was left changed");
        if (CurrentDirectory() != sandbox_.folder() && PathExists(sandbox_.folder())) {
            return Fail(call, "", "the current directory changed to " + CurrentDirectory());
        }
        if (call.kind == CallKind::Command) {
            return commandAnswer == 0 || Fail(call, "", "CommandProc answers " + std::to_string(commandAnswer));
        }
        if (call.kind == CallKind::Reinit) {
            if (initName != "HALVORIX" || count != static_cast<std::int32_t>(kBlockTexts) ||
                size != static_cast<std::int32_t>(kAnswerBytes)) {
                return Fail(call, initName, "Init gave " + std::to_string(count) + " and " + std::to_string(size));
            }
            return true;
        }
        if (answer == nullptr) return Fail(call, "", "FuncProc answered a null pointer");
        std::size_t readable = 0;
        if (!Readable(answer, &readable)) return Fail(call, "", "the answer points to memory that cannot be read");
        const void* nul = std::memchr(answer, 0, std::min(readable, kAnswerBytes));
        if (nul == nullptr) return Fail(call, std::string(answer, std::min(readable, kAnswerBytes)), "no NUL within 256 bytes");
        const std::string text(answer, static_cast<const char*>(nul) - answer);

        if (call.kind == CallKind::NullBlock) {
            return text.empty() || Fail(call, text, "a null block must answer the empty text");
        }
        std::string problem = AnswerProblem(call.texts, text, context_);
        if (call.kind == CallKind::GuardBlock) {
            // Arguments beyond the block's end are unreadable: the call fails.
            const std::size_t needed = 1 + (row != nullptr ? row->argumentCount : 0);
            if (text.empty()) problem.clear();
            else if (call.texts.size() < needed) problem = "answered although its arguments lie in unreadable memory";
        }
        if (problem.empty() && call.kind != CallKind::GuardBlock) problem = FileProblem(call, row, text, before);
        return problem.empty() || Fail(call, text, problem);
    }

    // What the answer says about a file, checked on the file.
    // before: the attributes of the first argument as a path, read just
    // before the call.
    std::string FileProblem(const HostileCall& call, const KeywordRow* row, const std::string& answer, DWORD before) {
        if (row == nullptr) return {};
        const std::string path(TextAt(call.texts, 1));
        const bool inFolder = IsSandboxRelative(path) && !path.empty() && path.size() < kOracleNameLength;
        const bool wasFile = before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_DIRECTORY) == 0;
        const bool wildcards = path.find_first_of("*?") != std::string::npos;
        if (row->keyword == "DELTREE" && answer == "1" && PathExists(path)) return "answered 1 but the path still exists";
        if (row->keyword == "SHRED" && inFolder && wasFile && !wildcards) {
            const std::string_view passes = TextAt(call.texts, 2);
            const bool converts = passes.empty() || PlannedNumber(passes).has_value();
            if (!converts && !PathExists(path)) return "a pass count that is no number, yet the file is gone";
            if (converts && (before & FILE_ATTRIBUTE_READONLY) == 0 && PathExists(path)) {
                return "a plain file that no one holds is still there after SHRED";
            }
        }
        if (row->keyword == "MAKEDUMMY" && wasFile && !answer.empty() && answer != "-1") {
            return "the file existed before: expected -1";
        }
        // A file MAKEDUMMY could not make whole (a full disk) is not left behind.
        if (row->keyword == "MAKEDUMMY" && answer.empty() && before == INVALID_FILE_ATTRIBUTES && !path.empty() &&
            path.size() < MAX_PATH && PathExists(path)) {
            return "answered empty but left a file";
        }
        const bool readOnlyMedium = !options_.media.readOnly.empty() && BelowMediaFolder(path, {"", options_.media.readOnly});
        if (readOnlyMedium && !answer.empty()) {
            if (row->keyword == "DELTREE") return "answered 1 on the read-only medium";
            if (row->keyword == "MAKEDUMMY" && answer != "-1") return "made a file on the read-only medium";
            if (row->keyword == "SETFILEDT" && answer == "0") return "set a time on the read-only medium";
        }
        if (readOnlyMedium && wasFile && row->keyword == "SHRED" && !PathExists(path)) {
            return "a file of the read-only medium is gone";
        }
        if (row->keyword == "DIRSIZE" && inFolder && !IsOption(TextAt(call.texts, 2), "FORMAT")) {
            const std::int64_t expected = TreeBytes(path);
            if (answer != std::to_string(expected)) return "the tree holds " + std::to_string(expected) + " bytes";
        }
        if (row->keyword == "LONGNAME" && !path.empty() && path.find("::") == std::string::npos &&
            path.size() < kOracleNameLength) {
            char longForm[4 * MAX_PATH] = {};
            const DWORD n = GetLongPathNameA(path.c_str(), longForm, sizeof longForm);
            if (n == 0 && answer != path) return "no long form: expected the name unchanged";
            if (n > 0 && n < kOracleNameLength && answer != longForm) return "the long form is " + Escaped(longForm);
        }
        // Files in the driver's folder are held by no one.
        if (row->keyword == "ISOPEN" && IsSandboxRelative(path) && !answer.empty()) {
            return "a name in the driver's folder that no one holds is reported open";
        }
        if (row->keyword == "DISKIN" && !path.empty() && std::isalpha(static_cast<unsigned char>(path[0])) &&
            static_cast<unsigned char>(path[0]) < 0x80) {
            const std::string expected = DriveHasMedium(path[0]) ? "1" : "";
            if (answer != expected) return "the drive's free-space query says " + Escaped(expected);
        }
        if (row->keyword == "CRC32" && IsSandboxRelative(path)) {
            const std::uint32_t crc = ChecksumAsLibraryReads(path);
            const std::string expected = TextAt(call.texts, 2) == "INT" ? std::to_string(static_cast<std::int32_t>(crc))
                                                                        : HexText(crc);
            if (answer != expected) return "the file's checksum is " + expected;
        }
        if (answer.empty()) return {};
        if (row->keyword == "MAKETEMP") {
            const std::string folder = sandbox_.temp() + "\\";
            if (answer.size() <= folder.size() || lstrcmpiA(answer.substr(0, folder.size()).c_str(), folder.c_str()) != 0) {
                return "the temporary file is not in the temporary folder " + folder;
            }
            WIN32_FILE_ATTRIBUTE_DATA data{};
            if (!GetFileAttributesExA(answer.c_str(), GetFileExInfoStandard, &data)) {
                return "the temporary file does not exist";
            }
            if (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0) return "the temporary file is not empty";
            sandbox_.TrimTemp();
        }
        if (row->keyword == "MAKEDUMMY" && answer != "-1") {
            const std::string_view sizeText = TextAt(call.texts, 2);
            const std::int32_t size = sizeText.empty() ? 0 : *PlannedNumber(sizeText);
            const std::string dummy(TextAt(call.texts, 1));
            const std::optional<std::wstring> wide = WidePathPastAnsiLimit(dummy, true);
            WIN32_FILE_ATTRIBUTE_DATA data{};
            if (!(wide ? GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)
                       : GetFileAttributesExA(dummy.c_str(), GetFileExInfoStandard, &data))) {
                return "the dummy file does not exist";
            }
            const std::uint64_t expected = size > 0 ? static_cast<std::uint64_t>(size) : 0;
            const std::uint64_t actual = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            if (actual != expected) return "the dummy file holds " + std::to_string(actual) + " bytes";
        }
        return {};
    }

    const Options& options_;
    host::Extension& library_;
    Sandbox& sandbox_;
    AnswerContext context_;
    GuardPages guard_;
    bool refreshNeeded_ = true;
    std::uint64_t calls_ = 0;
    std::uint64_t checked_ = 0;
    double seconds_ = 0;
    std::map<std::string, std::uint64_t> perGroup_;
    std::uint64_t fullMediumCalls_ = 0;
    std::uint64_t readOnlyMediumCalls_ = 0;
};

// The standard CRC-32 (reflected 0xEDB88320), bit by bit: slow, but plainly right.
std::uint32_t Crc32Update(std::uint32_t crc, const unsigned char* bytes, std::size_t count) {
    constexpr std::uint32_t kPolynomial = 0xEDB88320u;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1u)));
    }
    return crc;
}

// The checksum of what the file holds, opened as CRC32 opens it (a name
// past MAX_PATH through its wide form, as the driver runs as the NT family);
// a file that does not open counts as empty.
std::uint32_t ChecksumAsLibraryReads(const std::string& path) {
    constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const std::optional<std::wstring> wide = WidePathPastAnsiLimit(path, true);
    UniqueHandle file(wide ? CreateFileW(wide->c_str(), GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)
                           : CreateFileA(path.c_str(), GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    std::uint32_t crc = 0xFFFFFFFFu;
    static unsigned char block[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), block, sizeof block, &got, nullptr) && got > 0) crc = Crc32Update(crc, block, got);
    return ~crc;
}

// The bytes of every file below a folder (the driver's folder holds no
// links), -1 for a path that is no folder.
std::int64_t TreeBytes(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return -1;
    std::string folder = path;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    std::int64_t total = 0;
    WIN32_FIND_DATAA entry;
    UniqueFind find(FindFirstFileA((folder + "\\*").c_str(), &entry));
    if (!find) return 0;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            total += std::max<std::int64_t>(0, TreeBytes(folder + "\\" + name));
        } else {
            total += (static_cast<std::int64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        }
    } while (FindNextFileA(find.get(), &entry));
    return total;
}

std::string HexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06lX", static_cast<unsigned long>(value));
    return text;
}

bool DriveHasMedium(char letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    ErrorModeScope quiet(SEM_FAILCRITICALERRORS);
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    return GetDiskFreeSpaceExA(root, &available, &total, &free) != FALSE;
}

char LocaleCharacter(LCTYPE what, char fallback) {
    char buffer[4] = {};
    return GetLocaleInfoA(GetThreadLocale(), what, buffer, 2) > 0 ? buffer[0] : fallback;
}

std::string DriveList(UINT type) {
    std::string list;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char root[] = {letter, ':', '\\', '\0'};
        if (GetDriveTypeA(root) != type) continue;
        if (!list.empty()) list += '|';
        list += letter;
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: hostile_driver --sandbox FOLDER [--calls N] [--seconds T] [--seed S] [--dll PATH]\n"
                     "                      [--call-timeout T] [--trace] [--extra-keyword K]...\n"
                     "                      [--full-medium FOLDER --readonly-medium ROOT]\n"
                     "(at least one of --calls and --seconds)\n");
        return kExitUsage;
    }
    if (!options.seedGiven) options.seed = (static_cast<std::uint64_t>(GetTickCount()) << 16) ^ GetCurrentProcessId();
    g_seed = options.seed;

    const std::string folder = CheckedSandbox(options.sandbox);
    if (folder.empty()) {
        std::fprintf(stderr, "hostile: %s is not a folder below the sandbox drive\n", options.sandbox.c_str());
        return kExitUsage;
    }
    for (std::size_t slash = folder.find('\\', 3); slash != std::string::npos; slash = folder.find('\\', slash + 1)) {
        CreateDirectoryA(folder.substr(0, slash).c_str(), nullptr);
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    Sandbox sandbox(folder, options.media.full);
    sandbox.Refresh();
    if (CurrentDirectory() != folder) {
        std::fprintf(stderr, "hostile: cannot make %s the current directory\n", folder.c_str());
        return kExitUsage;
    }
    // Before the library loads, so that MAKETEMP's files land in the sandbox.
    SetEnvironmentVariableA("TMP", sandbox.temp().c_str());
    SetEnvironmentVariableA("TEMP", sandbox.temp().c_str());
    char tempPath[MAX_PATH + 1] = {};
    GetTempPathA(sizeof tempPath, tempPath);
    if (lstrcmpiA(tempPath, (sandbox.temp() + "\\").c_str()) != 0) {
        std::fprintf(stderr, "hostile: the temporary folder is %s, not %s\\\n", tempPath, sandbox.temp().c_str());
        return kExitUsage;
    }

    const std::string dll = options.dll.empty() ? host::ProgramFolder() + "Halvorix.dll" : options.dll;
    host::Extension library(dll);
    if (!library.loaded()) {
        std::fprintf(stderr, "hostile: %s\n", library.error().c_str());
        return kExitNoLibrary;
    }
    if (library.Initialise() != "HALVORIX") {
        std::fprintf(stderr, "hostile: Init did not answer HALVORIX\n");
        return kExitFault;
    }

    AnswerContext context;
    context.decimalSeparator = LocaleCharacter(LOCALE_SDECIMAL, '.');
    context.thousandsSeparator = LocaleCharacter(LOCALE_STHOUSAND, ',');
    static constexpr UINT kDriveTypes[] = {DRIVE_FIXED, DRIVE_CDROM, DRIVE_REMOVABLE, DRIVE_RAMDISK, DRIVE_REMOTE};
    for (std::size_t i = 0; i < std::size(kDriveTypes); ++i) context.driveLists[i] = DriveList(kDriveTypes[i]);
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    context.ntFamily = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    context.largeFileCrc = SmallFileCrc(kLargeFileBytes);

    GeneratorSetup setup;
    setup.seed = options.seed;
    setup.folder = folder;
    setup.processId = GetCurrentProcessId();
    setup.extraKeywords = options.extraKeywords;
    setup.media = options.media;
    CallGenerator generator(setup);

    std::printf("hostile: seed %llu, library %s, folder %s\n", static_cast<unsigned long long>(options.seed), dll.c_str(),
                folder.c_str());
    std::fflush(stdout);

    SetUnhandledExceptionFilter(&CrashFilter);
    std::atomic<bool> stop{false};
    std::thread watchdog(Watchdog, options.callTimeout, &stop);
    Driver driver(options, library, sandbox, context);
    const int status = driver.Run(generator);
    stop.store(true);
    watchdog.join();
    sandbox.Cleanup();

    std::string groups;
    for (const auto& [group, n] : driver.perGroup()) {
        groups += (groups.empty() ? "" : ", ") + Escaped(group) + ": " + std::to_string(n);
    }
    std::printf("HOSTILE-FIGURES {\"seed\": %llu, \"calls\": %llu, \"checked\": %llu, \"seconds\": %.1f, "
                "\"rewritten_for_safety\": %llu, \"full_medium\": %llu, \"readonly_medium\": %llu, "
                "\"fault\": %s, \"groups\": {%s}}\n",
                static_cast<unsigned long long>(options.seed), static_cast<unsigned long long>(driver.calls()),
                static_cast<unsigned long long>(driver.checked()), driver.seconds(),
                static_cast<unsigned long long>(generator.unsafeRewritten()),
                static_cast<unsigned long long>(driver.fullMediumCalls()),
                static_cast<unsigned long long>(driver.readOnlyMediumCalls()), status == 0 ? "false" : "true",
                groups.c_str());
    std::fflush(stdout);
    return status;
}
