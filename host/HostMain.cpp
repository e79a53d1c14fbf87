// halvorix.exe: the command-line host. Loads Halvorix.dll as the interpreter
// does and makes script function calls from the command line or from
// standard input, so that scripts' calls can be tried.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HalvorixVersion.h"
#include "base/AsciiText.h"
#include "host/HostCall.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNoLibrary = 3;
constexpr int kExitNullAnswer = 4;

const char kUsageLine[] = "usage: halvorix [--dll PATH] [--] KEYWORD [ARGUMENT ...]\n";

// The help after its usage line.
const char kUsage[] =
    "       halvorix [--dll PATH] [--utf8] --batch\n"
    "       halvorix [--dll PATH] --version      (also -V, /V)\n"
    "       halvorix --help                      (also -h, -?, /?, /H)\n"
    "\n"
    "Loads Halvorix.dll (from this program's folder unless --dll names another),\n"
    "calls Init, then makes script function calls through FuncProc. Options may\n"
    "also be written with a slash (/dll, /batch, /utf8, /version, /help), in any\n"
    "case; -- ends the options.\n"
    "\n"
    "  KEYWORD [ARGUMENT ...]  one call; prints its answer and a newline. At most\n"
    "                          11 arguments; an empty argument is written \"\".\n"
    "  --batch                 one call per line of standard input: the keyword\n"
    "                          and its arguments separated by tab characters\n"
    "                          (an empty field is an empty argument); prints one\n"
    "                          answer per line, in order. A file that begins with\n"
    "                          a byte-order mark is read as UTF-8 or UTF-16.\n"
    "  --utf8                  with --batch: the lines are UTF-8 text, converted\n"
    "                          to the ANSI code page for the library; answers are\n"
    "                          converted back to UTF-8.\n"
    "  --version               the host's version and the library's, read from\n"
    "                          the library file's version resource.\n"
    "\n"
    "Arguments reach the library in the ANSI code page; --batch lines as their\n"
    "bytes, unless --utf8 is given or the file begins with a byte-order mark.\n"
    "\n"
    "An empty answer is an empty line. What each keyword answers on failure\n"
    "(not always the empty text): docs\\index.html. A keyword the library does\n"
    "not know, a --batch line with spaces where tabs seem meant, and an\n"
    "argument holding a double quote are named on standard error; the answer\n"
    "line stays.\n"
    "\n"
    "Exit status: 0 when the calls were made; any other comes with its message\n"
    "on standard error. Every status and message: docs\\host.html.\n";

struct KeywordHelp {
    std::string_view keyword;
    std::string_view arguments;
};

// The keywords in the order of the library's table, with their arguments as
// the reference names them; [ ] marks an argument that may be left out.
constexpr KeywordHelp kKeywordHelp[] = {
    {"PHYSMEM", "[FREE] [FORMAT]"},
    {"VIRMEM", "[FREE] [FORMAT]"},
    {"PAGEFILE", "[FREE] [FORMAT]"},
    {"SWAPFILE", "[LOAD | FORMAT]"},
    {"MEMLOAD", ""},
    {"PROCESSMEM", "PROCESS-ID [FORMAT]"},
    {"DRVTYPE", "HDD | CD | REMOVABLE | RAM | NETWORK"},
    {"DISKIN", "DRIVE"},
    {"DIRSIZE", "PATH [FORMAT]"},
    {"DELTREE", "PATH"},
    {"SHRED", "FILE [PASSES]"},
    {"DELONREBOOT", "FILE"},
    {"LONGNAME", "NAME"},
    {"TYPENAME", "NAME"},
    {"MAKETEMP", "[PREFIX]"},
    {"CRC32", "FILE [INT]"},
    {"MAKEDUMMY", "FILE SIZE"},
    {"ISOPEN", "FILE"},
    {"SETFILEDT", "FILE YEAR MONTH DAY HOUR MINUTE SECOND"},
};

constexpr bool HelpNamesEveryKeyword() {
    if (std::size(kKeywordHelp) != std::size(halvorix::kKeywords)) return false;
    for (std::size_t i = 0; i < std::size(kKeywordHelp); ++i) {
        if (kKeywordHelp[i].keyword != halvorix::kKeywords[i]) return false;
    }
    return true;
}
static_assert(HelpNamesEveryKeyword(), "the help lists the library's keywords in its order");

constexpr std::size_t LongestKeyword() {
    std::size_t longest = 0;
    for (const std::string_view keyword : halvorix::kKeywords) longest = std::max(longest, keyword.size());
    return longest;
}

void PrintHelp() {
    constexpr std::size_t kArgumentColumn = LongestKeyword() + 1;
    std::fputs(kUsageLine, stdout);
    std::fputs(kUsage, stdout);
    std::fputs("\nKeywords (any case; option words too):\n", stdout);
    for (const KeywordHelp& row : kKeywordHelp) {
        const std::string line = "  " + std::string(row.keyword) +
                                 (row.arguments.empty() ? std::string()
                                                        : std::string(kArgumentColumn - row.keyword.size(), ' ') +
                                                              std::string(row.arguments)) +
                                 "\n";
        std::fputs(line.c_str(), stdout);
    }
    std::fputs("\nExample: halvorix PHYSMEM free format\n"
               "Every keyword, its arguments and answers: docs\\index.html in the folder of\n"
               "halvorix.exe.\n",
               stdout);
}

enum class Option { kNone, kHelp, kDll, kBatch, kUtf8, kVersion, kEnd, kUnknown };

// Options as Unix users type them (--help, -h, -V, --) and as Windows users
// do (/?, /h, /HELP: a slash, any case). Keywords never begin with '-' or '/'.
Option ReadOption(std::string_view text) {
    struct Word {
        std::string_view upper;
        Option option;
    };
    static constexpr Word kWords[] = {
        {"HELP", Option::kHelp},   {"?", Option::kHelp},        {"H", Option::kHelp},
        {"DLL", Option::kDll},     {"BATCH", Option::kBatch},   {"UTF8", Option::kUtf8},
        {"VERSION", Option::kVersion}, {"V", Option::kVersion},
    };
    // The Unix long form: two dashes and the word in lower case.
    const auto isLongForm = [](std::string_view word, std::string_view upper) {
        if (upper.size() < 2 || word.size() != upper.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char lower = halvorix::IsAsciiLetter(upper[i]) ? static_cast<char>(upper[i] - 'A' + 'a') : upper[i];
            if (word[i] != lower) return false;
        }
        return true;
    };
    if (text == "--") return Option::kEnd;
    if (text == "-h" || text == "-?") return Option::kHelp;
    if (text == "-V") return Option::kVersion;
    if (text.empty() || (text[0] != '-' && text[0] != '/')) return Option::kNone;
    for (const Word& word : kWords) {
        if (text.substr(0, 2) == "--" && isLongForm(text.substr(2), word.upper)) return word.option;
        if (text[0] == '/' && halvorix::EqualsAsciiNoCase(text.substr(1), word.upper)) return word.option;
    }
    return Option::kUnknown;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

bool IsKeyword(const std::string& text) {
    const std::string upper = halvorix::UpperAscii(text);
    for (const std::string_view keyword : halvorix::kKeywords) {
        if (upper == keyword) return true;
    }
    return false;
}

// Edits (a letter inserted, left out, changed, or two neighbours swapped)
// that make one text of the other.
std::size_t EditDistance(std::string_view from, std::string_view to) {
    std::vector<std::vector<std::size_t>> d(from.size() + 1, std::vector<std::size_t>(to.size() + 1));
    for (std::size_t i = 0; i <= from.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= to.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[from.size()][to.size()];
}

// The keyword a mistyped one most likely meant: one edit for a short text,
// two for one of six letters or more; nothing when none is that close.
std::string_view NearestKeyword(const std::string& text) {
    const std::size_t allowed = std::min<std::size_t>(2, text.size() / 3);
    if (text.size() > LongestKeyword() + allowed) return {};
    const std::string upper = halvorix::UpperAscii(text);
    std::string_view nearest;
    std::size_t best = allowed + 1;
    for (const std::string_view keyword : halvorix::kKeywords) {
        const std::size_t distance = EditDistance(upper, keyword);
        if (distance < best) {
            best = distance;
            nearest = keyword;
        }
    }
    return nearest;
}

// The file name of a path, for messages.
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A call whose answer will be empty for a reason the script author should
// see: warned on standard error, the call still made.
void WarnAboutKeyword(const std::string& where, const std::string& keyword, const std::string& library,
                      bool fieldsFromTabs) {
    if (IsKeyword(keyword)) return;
    const std::size_t space = keyword.find(' ');
    if (fieldsFromTabs && space != std::string::npos && IsKeyword(keyword.substr(0, space))) {
        std::fprintf(stderr,
                     "halvorix: %swarning: \"%s\" has spaces where tabs seem meant: --batch fields are separated "
                     "by tab characters; the answer is empty\n",
                     where.c_str(), keyword.c_str());
        return;
    }
    const std::string_view nearest = NearestKeyword(keyword);
    const std::string suggestion =
        nearest.empty() ? std::string() : " (did you mean " + std::string(nearest) + "?)";
    std::fprintf(stderr, "halvorix: %swarning: \"%s\" is no keyword of %s; the answer is empty%s\n", where.c_str(),
                 keyword.c_str(), library.c_str(), suggestion.c_str());
}

// No name, number or option word holds a double quote. On the command line
// one is nearly always cmd's trap: a backslash before a closing quote
// escapes it, so "C:\My Data\" format arrives as one argument holding a quote
// and the rest of the line.
void WarnAboutQuotes(const std::string& where, const std::vector<std::string>& texts, bool fieldsFromTabs) {
    for (std::size_t i = 1; i < texts.size(); ++i) {
        if (texts[i].find('"') == std::string::npos) continue;
        if (fieldsFromTabs) {
            std::fprintf(stderr,
                         "halvorix: %swarning: argument %u holds a double quote: --batch fields are taken as they "
                         "stand, without quotes\n",
                         where.c_str(), static_cast<unsigned>(i));
        } else {
            std::fprintf(stderr,
                         "halvorix: warning: argument %u (%s) holds a double quote, which no name holds: cmd reads "
                         "\\\" as a quote inside the argument; write \"C:\\My Data\" or \"C:\\My Data\\\\\"\n",
                         static_cast<unsigned>(i), texts[i].c_str());
        }
    }
}

// Text of a code page as UTF-16; nothing when it is not valid there.
std::optional<std::wstring> WideOf(const std::string& text, UINT from) {
    if (text.empty()) return std::wstring();
    const auto length = static_cast<int>(text.size());
    // Strict decoding where the system knows the flag (not before Windows XP).
    DWORD flags = MB_ERR_INVALID_CHARS;
    int wideLength = MultiByteToWideChar(from, flags, text.data(), length, nullptr, 0);
    if (wideLength == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        wideLength = MultiByteToWideChar(from, flags, text.data(), length, nullptr, 0);
    }
    if (wideLength == 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(from, flags, text.data(), length, wide.data(), wideLength);
    if (wide.find(L'\xFFFD') != std::wstring::npos && from == CP_UTF8) return std::nullopt;
    return wide;
}

// UTF-16 text in a code page; nothing when a character has no form there.
std::optional<std::string> NarrowOf(const std::wstring& wide, UINT to) {
    if (wide.empty()) return std::string();
    const auto wideLength = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    BOOL* const usedDefaultOut = to == CP_UTF8 ? nullptr : &usedDefault;  // UTF-8 takes no default character
    DWORD wideFlags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int narrowLength = WideCharToMultiByte(to, wideFlags, wide.data(), wideLength, nullptr, 0, nullptr, usedDefaultOut);
    if (narrowLength == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        wideFlags = 0;
        narrowLength = WideCharToMultiByte(to, wideFlags, wide.data(), wideLength, nullptr, 0, nullptr, usedDefaultOut);
    }
    if (narrowLength == 0 || usedDefault) return std::nullopt;
    std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
    WideCharToMultiByte(to, wideFlags, wide.data(), wideLength, narrow.data(), narrowLength, nullptr, usedDefaultOut);
    return narrow;
}

std::optional<std::string> Recode(const std::string& text, UINT from, UINT to) {
    const std::optional<std::wstring> wide = WideOf(text, from);
    if (!wide) return std::nullopt;
    return NarrowOf(*wide, to);
}

// The file version of a module file as "MAJOR.MINOR.PATCH", or the empty text
// when the file has no readable version resource (why: in *why).
std::string FileVersionText(const std::string& path, std::string* why) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
        *why = halvorix::host::WindowsErrorText(GetLastError(), path);
        return {};
    }
    std::vector<char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!::GetFileVersionInfoA(path.c_str(), 0, size, info.data()) ||
        !::VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof(VS_FIXEDFILEINFO)) {
        *why = halvorix::host::WindowsErrorText(GetLastError(), path);
        return {};
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwFileVersionLS));
}

int PrintVersions(const std::string& dllPath) {
    std::printf("halvorix %s\n", HALVORIX_VERSION_TEXT);
    std::string why;
    const std::string libraryVersion = FileVersionText(dllPath, &why);
    if (libraryVersion.empty()) {
        std::fprintf(stderr, "halvorix: %s has no readable version resource (%s)\n", dllPath.c_str(), why.c_str());
        return kExitNoLibrary;
    }
    std::printf("%s %s\n", FileNameOf(dllPath).c_str(), libraryVersion.c_str());
    return 0;
}

// The lines of standard input, as the library takes them. A byte-order mark
// at the start says how the text is written (Notepad saves UTF-8 with one,
// Windows PowerShell 5 writes UTF-16 LE with `>`); without one the lines are
// bytes of the ANSI code page, or UTF-8 with --utf8. C stdio, not iostreams:
// the C++ library's file streams import _fstat64, which msvcrt.dll has only
// from Windows XP on.
class InputLines {
public:
    enum class Form { kAnsi, kUtf8, kUtf16Le, kUtf16Be };

    explicit InputLines(bool utf8) : form_(utf8 ? Form::kUtf8 : Form::kAnsi) {
        // The byte-order marks: U+FEFF in UTF-16 LE, in UTF-16 BE, in UTF-8.
        constexpr int kMarkFF = 0xFF, kMarkFE = 0xFE, kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
        // Only the bytes a mark can begin with are read ahead: a first line
        // of a stream typed or piped line by line is answered at once.
        const int first = std::getc(stdin);
        pending_.push_back(first);
        if (first != kMarkFF && first != kMarkFE && first != kUtf8Mark[0]) return;
        const int second = std::getc(stdin);
        pending_.push_back(second);
        if ((first == kMarkFF && second == kMarkFE) || (first == kMarkFE && second == kMarkFF)) {
            form_ = first == kMarkFF ? Form::kUtf16Le : Form::kUtf16Be;
            pending_.clear();
            return;
        }
        if (first != kUtf8Mark[0] || second != kUtf8Mark[1]) return;
        const int third = std::getc(stdin);
        pending_.push_back(third);
        if (third == kUtf8Mark[2]) {
            form_ = Form::kUtf8;
            pending_.clear();
        }
    }

    // One line without its line end, in the ANSI code page; false at the end
    // of the input. *refusal says why a line has no such form.
    bool Next(std::string& line, std::string* refusal) {
        refusal->clear();
        if (form_ == Form::kUtf16Le || form_ == Form::kUtf16Be) return NextWide(line, refusal);
        line.clear();
        bool any = false;
        for (int c = Get(); c != EOF; c = Get()) {
            any = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (!any) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\0') != std::string::npos) {
            *refusal = "holds NUL bytes: UTF-16 without a byte-order mark? Save the file as UTF-8 or ANSI, or "
                       "as Unicode with its mark";
            return true;
        }
        if (form_ == Form::kUtf8) {
            std::optional<std::string> ansi = Recode(line, CP_UTF8, CP_ACP);
            if (!ansi) {
                *refusal = "not UTF-8, or a character outside the ANSI code page (" + std::to_string(GetACP()) + ")";
                return true;
            }
            line = *ansi;
        }
        return true;
    }

private:
    int Get() {
        while (!pending_.empty()) {
            const int c = pending_.front();
            pending_.erase(pending_.begin());
            if (c != EOF) return c;
        }
        return std::getc(stdin);
    }

    bool NextWide(std::string& line, std::string* refusal) {
        std::wstring wide;
        bool any = false;
        bool odd = false;
        for (;;) {
            const int first = Get();
            if (first == EOF) break;
            any = true;
            const int second = Get();
            if (second == EOF) {
                odd = true;
                break;
            }
            constexpr int kByteBits = 8;
            const auto unit = static_cast<wchar_t>(form_ == Form::kUtf16Le ? first | second << kByteBits
                                                                            : first << kByteBits | second);
            if (unit == L'\n') break;
            wide.push_back(unit);
        }
        if (!any) return false;
        if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
        std::optional<std::string> ansi = NarrowOf(wide, CP_ACP);
        if (odd || !ansi) {
            *refusal = "a character outside the ANSI code page (" + std::to_string(GetACP()) + "), or no UTF-16";
            line.clear();
            return true;
        }
        line = *ansi;
        return true;
    }

    Form form_;
    std::vector<int> pending_;
};

void PrintAnswer(const std::string& answer) {
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
}

int Usage(const char* message) {
    std::fprintf(stderr, "halvorix: %s\n", message);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    std::string dllPath = halvorix::host::ProgramFolder() + "Halvorix.dll";
    bool batch = false;
    bool utf8 = false;
    bool version = false;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string text = argv[first];
        const Option option = ReadOption(text);
        if (option == Option::kNone) break;
        if (option == Option::kEnd) {
            ++first;
            break;
        }
        switch (option) {
            case Option::kHelp:
                PrintHelp();
                return 0;
            case Option::kDll:
                if (first + 1 >= argc) return Usage("--dll takes a path");
                dllPath = argv[++first];
                continue;
            case Option::kUtf8:
                utf8 = true;
                continue;
            case Option::kBatch:
            case Option::kVersion:
                if (first + 1 != argc) {
                    const std::string message = text + " takes no further arguments";
                    return Usage(message.c_str());
                }
                (option == Option::kBatch ? batch : version) = true;
                continue;
            default: {
                const std::string message = "unknown option " + text;
                return Usage(message.c_str());
            }
        }
    }
    if (version) return PrintVersions(dllPath);
    if (utf8 && !batch) return Usage("--utf8 goes with --batch: arguments arrive in the ANSI code page");
    if (!batch && first >= argc) {
        std::fputs(kUsageLine, stderr);
        std::fputs("Try 'halvorix --help'.\n", stderr);
        return kExitUsage;
    }

    halvorix::host::Extension extension(dllPath);
    if (!extension.error().empty()) {
        std::fprintf(stderr, "halvorix: %s\n", extension.error().c_str());
        return kExitNoLibrary;
    }
    extension.Initialise();
    const std::string library = FileNameOf(dllPath);
    // Texts beyond the block's size would never reach the library.
    const auto mostTexts = static_cast<std::size_t>(extension.parameterCount());
    const std::string tooMany = "at most " + std::to_string(mostTexts - 1) + " arguments";

    try {
        if (!batch) {
            const std::vector<std::string> texts(argv + first, argv + argc);
            if (texts.size() > mostTexts) return Usage(tooMany.c_str());
            WarnAboutKeyword("", texts[0], library, false);
            WarnAboutQuotes("", texts, false);
            PrintAnswer(extension.Call(texts));
            return 0;
        }
        _setmode(_fileno(stdin), _O_BINARY);
        int status = 0;
        InputLines input(utf8);
        std::string line;
        std::string refusal;
        for (unsigned long number = 1; input.Next(line, &refusal); ++number) {
            const std::string where = "line " + std::to_string(number) + ": ";
            if (!refusal.empty()) {
                std::fprintf(stderr, "halvorix: %s%s; not called\n", where.c_str(), refusal.c_str());
                status = kExitUsage;
                PrintAnswer({});
                continue;
            }
            const std::vector<std::string> fields = SplitTabs(line);
            if (fields.size() > mostTexts) {
                std::fprintf(stderr, "halvorix: %s%s; not called\n", where.c_str(), tooMany.c_str());
                status = kExitUsage;
                PrintAnswer({});
                continue;
            }
            WarnAboutKeyword(where, fields[0], library, true);
            WarnAboutQuotes(where, fields, true);
            const std::string answer = extension.Call(fields);
            // An answer in the ANSI code page always has a UTF-8 form.
            PrintAnswer(utf8 ? Recode(answer, CP_ACP, CP_UTF8).value_or(answer) : answer);
            std::fflush(stdout);
        }
        return status;
    } catch (const halvorix::host::NullAnswer& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "halvorix: %s\n", e.what());
        return kExitNullAnswer;
    }
}
