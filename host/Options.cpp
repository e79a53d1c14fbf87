#include "host/Options.h"

#include <cstdio>
#include <string_view>

#include "base/AsciiText.h"
#include "host/Advice.h"

namespace halvorix::host {
namespace {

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
    if (std::size(kKeywordHelp) != std::size(kKeywords)) return false;
    for (std::size_t i = 0; i < std::size(kKeywordHelp); ++i) {
        if (kKeywordHelp[i].keyword != kKeywords[i]) return false;
    }
    return true;
}
static_assert(HelpNamesEveryKeyword(), "the help lists the library's keywords in its order");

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
    std::fputs(
        "\nExample: halvorix PHYSMEM free format\n"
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
        {"HELP", Option::kHelp},   {"?", Option::kHelp},    {"H", Option::kHelp},          {"DLL", Option::kDll},
        {"BATCH", Option::kBatch}, {"UTF8", Option::kUtf8}, {"VERSION", Option::kVersion}, {"V", Option::kVersion},
    };
    // The Unix long form: two dashes and the word in lower case.
    const auto isLongForm = [](std::string_view word, std::string_view upper) {
        if (upper.size() < 2 || word.size() != upper.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char lower = IsAsciiLetter(upper[i]) ? static_cast<char>(upper[i] - 'A' + 'a') : upper[i];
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
        if (text[0] == '/' && EqualsAsciiNoCase(text.substr(1), word.upper)) return word.option;
    }
    return Option::kUnknown;
}

}  // namespace

std::optional<int> ReadOptions(const std::vector<std::string>& arguments, Options* options) {
    std::size_t first = 0;
    for (; first < arguments.size(); ++first) {
        const std::string& text = arguments[first];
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
            if (first + 1 >= arguments.size()) return Usage("--dll takes a path");
            options->dllPath = arguments[++first];
            continue;
        case Option::kUtf8:
            options->utf8 = true;
            continue;
        case Option::kBatch:
        case Option::kVersion:
            if (first + 1 != arguments.size()) return Usage(text + " takes no further arguments");
            (option == Option::kBatch ? options->batch : options->version) = true;
            continue;
        default:
            return Usage("unknown option " + text);
        }
    }
    options->call.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
    if (options->version) return std::nullopt;
    if (options->utf8 && !options->batch) {
        return Usage("--utf8 goes with --batch: arguments arrive in the ANSI code page");
    }
    if (!options->batch && options->call.empty()) {
        std::fputs(kUsageLine, stderr);
        std::fputs("Try 'halvorix --help'.\n", stderr);
        return kExitUsage;
    }
    return std::nullopt;
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "halvorix: %s\n", message.c_str());
    return kExitUsage;
}

}  // namespace halvorix::host
