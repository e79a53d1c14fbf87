#pragma once
// Loads Halvorix.dll the way the interpreter does and makes calls through its
// exported entry points.
#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "extension/ExtensionInterface.h"

namespace halvorix::host {

// The parameter block for one call: the keyword and its arguments, each
// ended by a NUL, padded with empty texts to at least textCount texts.
std::vector<char> BuildParameterBlock(const std::vector<std::string>& texts, std::size_t textCount);

// Raised by Extension::Call when FuncProc answers a null address, which the
// interface forbids: a call that fails answers the empty text. Read as the
// empty text, a null would pass every check that expects "".
struct NullAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Extension {
public:
    // Loads the library and resolves the four entry points; on failure
    // error() says why and loaded() is false.
    explicit Extension(const std::string& dllPath);
    Extension(const Extension&) = delete;
    Extension& operator=(const Extension&) = delete;

    bool loaded() const { return init_ && funcProc_ && commandProc_ && statProc_; }
    const std::string& error() const { return error_; }

    // Calls Init; returns the extension name and keeps the block size it asked for.
    std::string Initialise();
    // One FuncProc call with the keyword and arguments; throws NullAnswer.
    std::string Call(const std::vector<std::string>& texts);

    FuncProcProc funcProc() const { return funcProc_; }
    CommandProcProc commandProc() const { return commandProc_; }
    StatProcProc statProc() const { return statProc_; }
    InitProc init() const { return init_; }
    std::int32_t parameterCount() const { return parameterCount_; }

private:
    UniqueModule module_;
    InitProc init_ = nullptr;
    FuncProcProc funcProc_ = nullptr;
    CommandProcProc commandProc_ = nullptr;
    StatProcProc statProc_ = nullptr;
    std::int32_t parameterCount_ = kHostParameterCount;
    std::string error_;
};

// The folder of the running program, ending in a backslash.
std::string ProgramFolder();

// The file name of a path, for messages.
std::string FileNameOf(const std::string& path);

// "Windows error CODE: the system's text for it" (the number alone where the
// system has no text), the subject in the place of the text's "%1".
std::string WindowsErrorText(DWORD code, const std::string& subject = "the file");

}  // namespace halvorix::host
