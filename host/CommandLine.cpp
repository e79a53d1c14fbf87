#include "host/CommandLine.h"

#include <windows.h>

#include "host/CodePage.h"

namespace halvorix::host {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The command line in UTF-16. Windows 98 may keep no wide form of it: a
// command line always names the program, so an empty answer means none,
// and the ANSI line, the system's own there, is taken.
std::wstring WideCommandLine() {
    const wchar_t* wide = ::GetCommandLineW();
    if (wide != nullptr && *wide != L'\0') return wide;
    const char* ansi = ::GetCommandLineA();
    return ansi != nullptr ? WideOf(ansi, CP_ACP).value_or(std::wstring()) : std::wstring();
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> words;
    std::size_t at = 0;
    const auto here = [&] { return at < line.size() ? line[at] : L'\0'; };
    std::wstring program;
    if (here() == L'"') {
        for (++at; here() != L'"' && here() != L'\0'; ++at) program.push_back(line[at]);
        if (here() == L'"') ++at;
    } else {
        for (; !IsBlank(here()) && here() != L'\0'; ++at) program.push_back(line[at]);
    }
    words.push_back(program);
    bool quoted = false;
    for (;;) {
        while (IsBlank(here())) ++at;
        if (here() == L'\0') break;
        std::wstring word;
        for (;;) {
            bool copy = true;
            std::size_t backslashes = 0;
            for (; here() == L'\\'; ++at) ++backslashes;
            if (here() == L'"') {
                if (backslashes % 2 == 0) {
                    if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                        ++at;  // "" inside a quoted part: one quote, and the part ends
                    } else {
                        copy = false;
                    }
                    quoted = !quoted;
                }
                backslashes /= 2;
            }
            word.append(backslashes, L'\\');
            if (here() == L'\0' || (!quoted && IsBlank(here()))) break;
            if (copy) word.push_back(line[at]);
            ++at;
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<std::vector<std::string>> AnsiArguments(std::size_t* refused) {
    const std::vector<std::wstring> words = SplitCommandLine(WideCommandLine());
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::optional<std::string> ansi = NarrowOf(words[i], CP_ACP);
        if (!ansi) {
            *refused = i;
            return std::nullopt;
        }
        arguments.push_back(std::move(*ansi));
    }
    return arguments;
}

}  // namespace halvorix::host
