#include "tests/wine/hostile/HostileRun.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "filesystem/WidePath.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/hostile/HostileExit.h"
#include "tests/wine/hostile/HostileKeywords.h"
#include "tests/wine/hostile/HostileOracles.h"

namespace halvorix::hostile {
namespace {

using halvorix::test::PathExists;

constexpr std::uint32_t kCleanupEvery = 400;  // calls between removals of what the calls left

// Below this length neither a name nor its long form comes near the answer's
// 255 characters or MAX_PATH, so the driver's own reading of it is exact.
constexpr std::size_t kOracleNameLength = 200;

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

}  // namespace

int Driver::Run(CallGenerator& generator) {
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while ((limits_.calls == 0 || calls_ < limits_.calls) && (limits_.seconds <= 0 || elapsed() < limits_.seconds)) {
        const HostileCall call = generator.Next();
        ++calls_;
        if (limits_.trace) std::printf("#%llu %s\n", static_cast<unsigned long long>(calls_), DescribeCall(call).c_str()), std::fflush(stdout);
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

void Driver::CountMediumCall(const HostileCall& call) {
    const KeywordRow* row = call.texts.empty() ? nullptr : FindKeyword(call.texts[0]);
    if (row == nullptr || !row->destructive) return;
    const std::string_view path = TextAt(call.texts, 1);
    if (BelowMediaFolder(path, {media_.full, ""})) ++fullMediumCalls_;
    if (BelowMediaFolder(path, {"", media_.readOnly})) ++readOnlyMediumCalls_;
}

bool Driver::Fail(const HostileCall& call, const std::string& answer, const std::string& problem) {
    std::fprintf(stderr,
                 "hostile: FAULT in call #%llu (seed %llu)\n  call: %s\n  answer: %s\n  problem: %s\n  %s",
                 static_cast<unsigned long long>(calls_), static_cast<unsigned long long>(seed_),
                 DescribeCall(call).c_str(), Escaped(answer).c_str(), problem.c_str(), ReplayLine(seed_, calls_).c_str());
    std::fflush(stderr);
    return false;
}

bool Driver::Make(const HostileCall& call) {
    const KeywordRow* row = call.texts.empty() ? nullptr : FindKeyword(call.texts[0]);
    if (row != nullptr && row->destructive) refreshNeeded_ = true;
    if (TextAt(call.texts, 1) == kKeepFile) sandbox_.Refresh();

    const DWORD before = call.texts.size() > 1 ? GetFileAttributesA(call.texts[1].c_str()) : INVALID_FILE_ATTRIBUTES;
    const UINT errorMode = GetErrorMode();
    const unsigned short fpu = FpuControlWord();
    const unsigned sse = SseControl();

    watch_.Starts(call, calls_);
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
    watch_.Returned();
    const std::int32_t status = library_.statProc()();
    watch_.Done();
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

    if (limits_.trace) std::printf("  answer %s\n", Escaped(text).c_str()), std::fflush(stdout);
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

std::string Driver::FileProblem(const HostileCall& call, const KeywordRow* row, const std::string& answer, DWORD before) {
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
    const bool readOnlyMedium = !media_.readOnly.empty() && BelowMediaFolder(path, {"", media_.readOnly});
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
        const std::optional<std::wstring> wide = WidePathPastAnsiLimit(dummy, FileSystem(FileFamily::kNt));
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

}  // namespace halvorix::hostile
