#pragma once
// Shared helpers of the Windows tests: the library loaded as the interpreter
// loads it, a scratch folder per test on the sandbox drive, and small file
// utilities.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostCall.h"

namespace halvorix::test {

// Halvorix.dll from the test program's folder, loaded once per process and
// initialised. Every call goes through FuncProc with a padded block.
host::Extension& Library();
std::string Call(const std::vector<std::string>& texts);

// From now on every Call that has not answered within the limit fails the
// test, naming the call, and ends the program at once (the call still runs
// inside the library, so nothing after it could be trusted): a call that
// never returns shows as a failure in seconds. 0, as at the start: no limit.
void SetCallTimeLimit(DWORD milliseconds);

// Waits for the object to be signalled. Past the deadline the running test
// fails, naming itself and what it waited for, and the program ends at once
// (what hangs cannot be unwound): a wait for ever would show only as ctest's
// timeout, minutes later and without a word.
void AwaitOrEnd(HANDLE object, DWORD milliseconds, const std::string& what);

// HalvorixProbe.dll, the library with test-only keywords (PROBESTATE,
// PROBEECHO, PROBESIZE, PROBEFLOAT, PROBELONG and those that provoke each
// kind of failure), loaded once per process and initialised.
host::Extension& ProbeLibrary();

// HALVORIX_PERSONA as set by the test runner: "default", "win98", "nt40".
std::string Persona();

// The scratch drive root ("S:\") and the Unix folder behind it.
std::string SandboxRoot();
std::string SandboxUnixRoot();

// A fresh, empty folder on the sandbox drive for one test, ending without a
// backslash; removed (as far as possible) when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& child) const { return path_ + "\\" + child; }
    // The same folder as the Unix side sees it.
    std::string unixPath() const;

private:
    std::string name_;
    std::string path_;
};

// Sets the process's current directory for one scope, and puts it back (or,
// when that cannot be set again, C:\).
class CurrentDirectoryScope {
public:
    explicit CurrentDirectoryScope(const std::string& directory);
    CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
    CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;
    ~CurrentDirectoryScope();

private:
    std::string previous_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
// A new file of the given length that is all holes: it takes no room, but
// writing it does.
void MakeSparseFile(const std::string& path, std::uint64_t size);
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);
void MakeDirectory(const std::string& path);

// The shell's type description of a file name, asked directly; empty when
// the shell gives none.
std::string ShellTypeName(const std::string& name);

// Removes a tree with the test's own Windows calls, whatever its attributes.
void RemoveTree(const std::string& path);

// Sets an environment variable of the process for one scope and puts back
// what it was (or removes it) afterwards.
class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const std::string& value);
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;
    ~EnvironmentScope();

private:
    const char* name_;
    bool had_ = false;
    std::string previous_;
};

// Runs this test program again as a child process with the given arguments
// ("--gtest_filter=..." style options) and returns its exit code. A child
// still running after timeoutMs is ended, and RunSelf throws.
DWORD RunSelf(const std::string& arguments, DWORD timeoutMs = 60000);

// A child run's test ends with EndChildRun, which exits with kChildPassed when
// the test has not failed: GoogleTest's own 0 also means that the filter
// matched no test, so it cannot tell that the child ran.
inline constexpr DWORD kChildPassed = 0x4856;
[[noreturn]] void EndChildRun();

}  // namespace halvorix::test
