#include "host/HostCall.h"

#include <algorithm>
#include <type_traits>

#include "base/OptionalExport.h"

namespace halvorix::host {

std::vector<char> BuildParameterBlock(const std::vector<std::string>& texts, std::size_t textCount) {
    std::vector<char> block;
    const std::size_t count = std::max(texts.size(), textCount);
    for (std::size_t i = 0; i < count; ++i) {
        if (i < texts.size()) block.insert(block.end(), texts[i].begin(), texts[i].end());
        block.push_back('\0');
    }
    block.push_back('\0');  // an end mark after the last text, for hosts that look for one
    return block;
}

Extension::Extension(const std::string& dllPath) {
    module_.reset(LoadLibraryA(dllPath.c_str()));
    if (!module_) {
        error_ = "cannot load " + dllPath + " (" + WindowsErrorText(GetLastError(), dllPath) + ")";
        return;
    }
    // Each entry point bound once; the first one missing is named.
    const auto bind = [&](auto& cell, const char* name) {
        cell = BindExport<std::remove_reference_t<decltype(cell)>>(module_.get(), name);
        if (cell == nullptr && error_.empty()) error_ = dllPath + " does not export " + name;
    };
    bind(init_, "Init");
    bind(funcProc_, "FuncProc");
    bind(commandProc_, "CommandProc");
    bind(statProc_, "StatProc");
}

std::string Extension::Initialise() {
    std::int32_t count = 0;
    // The answer size Init writes is the buffer the library owns; the host
    // only copies the texts FuncProc answers.
    std::int32_t answerSize = 0;
    const char* name = init_(0, 0, 0, &count, &answerSize);
    if (count > 0) parameterCount_ = count;
    return name != nullptr ? name : "";
}

std::string Extension::Call(const std::vector<std::string>& texts) {
    const std::vector<char> block = BuildParameterBlock(texts, static_cast<std::size_t>(parameterCount_));
    const char* answer = funcProc_(block.data());
    if (answer == nullptr) {
        throw NullAnswer("FuncProc answered a null address for " + (texts.empty() ? std::string() : texts[0]));
    }
    return answer;
}

std::string ProgramFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    const std::size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WindowsErrorText(DWORD code, const std::string& subject) {
    constexpr DWORD kTextSize = 512;
    char text[kTextSize] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  kTextSize, nullptr);
    // The system's texts end in a full stop and a line break; the message goes inside a line of the host's own.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                          text[length - 1] == '.')) {
        --length;
    }
    // Inserts are left unexpanded in the call (a text may ask for more than
    // one); the one most texts have, the file, is put in here.
    std::string message(text, length);
    if (const std::size_t insert = message.find("%1"); insert != std::string::npos) {
        message.replace(insert, 2, subject);
    }
    std::string result = "Windows error " + std::to_string(code);
    if (!message.empty()) result += ": " + message;
    return result;
}

}  // namespace halvorix::host
