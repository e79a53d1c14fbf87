#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "filesystem/WidePath.h"
#include "base/WinResource.h"
#include <stdexcept>

namespace halvorix::test {

host::Extension& Library() {
    static host::Extension* extension = [] {
        auto* e = new host::Extension(host::ProgramFolder() + "Halvorix.dll");
        if (!e->error().empty()) throw std::runtime_error(e->error());
        e->Initialise();
        return e;
    }();
    return *extension;
}

namespace {

DWORD g_callTimeLimitMs = 0;
constexpr UINT kWaitOverdue = ERROR_TIMEOUT;

struct PendingCall {
    host::Extension& library;
    const std::vector<std::string>& texts;
    std::string answer;
    std::exception_ptr failure;
};

DWORD WINAPI RunPendingCall(void* parameter) {
    auto& call = *static_cast<PendingCall*>(parameter);
    try {
        call.answer = call.library.Call(call.texts);
    } catch (...) {
        call.failure = std::current_exception();
    }
    return 0;
}

std::string Quoted(const std::vector<std::string>& texts) {
    std::string quoted;
    for (const std::string& text : texts) quoted += (quoted.empty() ? "\"" : " \"") + text + "\"";
    return quoted;
}

}  // namespace

void SetCallTimeLimit(DWORD milliseconds) { g_callTimeLimitMs = milliseconds; }

void AwaitOrEnd(HANDLE object, DWORD milliseconds, const std::string& what) {
    if (WaitForSingleObject(object, milliseconds) == WAIT_OBJECT_0) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ADD_FAILURE() << (test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "the program")
                  << ": " << what << " did not come within " << milliseconds / 1000 << " s; the program ends here";
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kWaitOverdue);
}

std::string Call(const std::vector<std::string>& texts) {
    host::Extension& library = Library();
    if (g_callTimeLimitMs == 0) return library.Call(texts);
    PendingCall call{library, texts, {}, {}};
    const UniqueHandle thread(CreateThread(nullptr, 0, RunPendingCall, &call, 0, nullptr));
    if (!thread) throw std::runtime_error("cannot start the thread of a call");
    AwaitOrEnd(thread.get(), g_callTimeLimitMs, "an answer to " + Quoted(texts));
    if (call.failure) std::rethrow_exception(call.failure);
    return call.answer;
}

host::Extension& ProbeLibrary() {
    static host::Extension* probe = [] {
        auto* e = new host::Extension(host::ProgramFolder() + "HalvorixProbe.dll");
        if (!e->error().empty()) throw std::runtime_error(e->error());
        e->Initialise();
        return e;
    }();
    return *probe;
}

static std::string Environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::string Persona() { return Environment("HALVORIX_PERSONA", "default"); }
std::string SandboxRoot() { return Environment("HALVORIX_SANDBOX", "S:\\"); }
std::string SandboxUnixRoot() { return Environment("HALVORIX_SANDBOX_UNIX", ""); }

ScratchFolder::ScratchFolder(const std::string& name) : name_(name) {
    std::string unique = name + "-" + std::to_string(GetCurrentProcessId());
    path_ = SandboxRoot() + unique;
    RemoveTree(path_);
    if (!CreateDirectoryA(path_.c_str(), nullptr)) {
        throw std::runtime_error("cannot create scratch folder " + path_);
    }
    name_ = unique;
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::string ScratchFolder::unixPath() const { return SandboxUnixRoot() + "/" + name_; }

CurrentDirectoryScope::CurrentDirectoryScope(const std::string& directory) {
    char previous[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof previous, previous);
    previous_ = previous;
    if (!SetCurrentDirectoryA(directory.c_str())) throw std::runtime_error("cannot change to " + directory);
}

// Wine gives a process started from a Unix folder that no drive maps a
// current directory such as "unix\work\build", which cannot be set again;
// the prefix's C: then takes its place, so that nothing on the sandbox
// drive stays held.
CurrentDirectoryScope::~CurrentDirectoryScope() {
    if (!SetCurrentDirectoryA(previous_.c_str())) SetCurrentDirectoryA("C:\\");
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot create " + path);
    DWORD written = 0;
    const BOOL ok =
        bytes.empty() || WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (!ok || written != bytes.size()) throw std::runtime_error("cannot write " + path);
}

void MakeSparseFile(const std::string& path, std::uint64_t size) {
    UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot create " + path);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) {
        throw std::runtime_error("cannot extend " + path);
    }
}

std::string ReadFileBytes(const std::string& path) {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot open " + path);
    std::string bytes;
    static char block[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    return bytes;
}

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void MakeDirectory(const std::string& path) {
    if (!CreateDirectoryA(path.c_str(), nullptr)) throw std::runtime_error("cannot create folder " + path);
}

std::string ShellTypeName(const std::string& name) {
    SHFILEINFOA info{};
    if (!SHGetFileInfoA(name.c_str(), 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES)) return {};
    return std::string(info.szTypeName, strnlen(info.szTypeName, sizeof info.szTypeName));
}

namespace {

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

// Names joined as they stand; one holding a separator (a Unix name) is left.
void RemoveWideTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW entry;
    std::vector<std::wstring> names;
    {
        UniqueFind find(FindFirstFileW((Joined(path, L"*")).c_str(), &entry));
        if (find) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L".." && name.find_first_of(L"\\/") == std::wstring::npos) {
                    names.push_back(name);
                }
            } while (FindNextFileW(find.get(), &entry));
        }
    }
    for (const std::wstring& name : names) RemoveWideTree(Joined(path, name));
    RemoveDirectoryW(path.c_str());
}

}  // namespace

// Through the wide calls, so that names past MAX_PATH or outside the code
// page that a test made through the library go too.
void RemoveTree(const std::string& path) {
    std::optional<std::wstring> wide = ExtendedWidePath(path);
    if (!wide) return;
    // Below "\\?\" a doubled backslash names nothing: "W:\sub\" as "W:\sub".
    while (wide->size() > 1 && wide->back() == L'\\' && (*wide)[wide->size() - 2] != L':') wide->pop_back();
    RemoveWideTree(*wide);
}

EnvironmentScope::EnvironmentScope(const char* name, const std::string& value) : name_(name) {
    std::vector<char> buffer(32768);
    const DWORD length = GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    had_ = length > 0 && length < buffer.size();
    if (had_) previous_.assign(buffer.data(), length);
    SetEnvironmentVariableA(name, value.c_str());
}

EnvironmentScope::~EnvironmentScope() { SetEnvironmentVariableA(name_, had_ ? previous_.c_str() : nullptr); }

DWORD RunSelf(const std::string& arguments, DWORD timeoutMs) {
    char program[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string commandLine = std::string("\"") + program + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        throw std::runtime_error("cannot start " + commandLine);
    }
    UniqueHandle thread(process.hThread);
    UniqueHandle child(process.hProcess);
    if (WaitForSingleObject(child.get(), timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(child.get(), ERROR_TIMEOUT);
        WaitForSingleObject(child.get(), INFINITE);
        throw std::runtime_error("ended " + commandLine + " after " + std::to_string(timeoutMs) + " ms");
    }
    DWORD code = 0;
    GetExitCodeProcess(child.get(), &code);
    return code;
}

void EndChildRun() {
    std::fflush(stdout);
    std::exit(::testing::Test::HasFailure() ? EXIT_FAILURE : static_cast<int>(kChildPassed));
}

}  // namespace halvorix::test
