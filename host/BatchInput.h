#pragma once
// The lines of standard input in --batch mode, as the library takes them.
#include <string>
#include <vector>

namespace halvorix::host {

// A byte-order mark at the start says how the text is written (Notepad
// saves UTF-8 with one, Windows PowerShell 5 writes UTF-16 LE with `>`);
// without one the lines are bytes of the ANSI code page, or UTF-8 with
// --utf8. C stdio, not iostreams: the C++ library's file streams import
// _fstat64, which msvcrt.dll has only from Windows XP on.
class InputLines {
public:
    enum class Form { kAnsi, kUtf8, kUtf16Le, kUtf16Be };

    explicit InputLines(bool utf8);

    // One line without its line end, in the ANSI code page; false at the end
    // of the input. *refusal says why a line has no such form, or holds a
    // NUL there, whatever form it came in.
    bool Next(std::string& line, std::string* refusal);

private:
    int Get();
    bool NextBytes(std::string& line, std::string* refusal);
    bool NextWide(std::string& line, std::string* refusal);

    Form form_;
    std::vector<int> pending_;
};

// The fields of a --batch line: separated by tab characters, an empty one
// an empty argument.
std::vector<std::string> SplitTabs(const std::string& line);

}  // namespace halvorix::host
