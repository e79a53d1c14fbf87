// halvorix.exe: the command-line host. Loads Halvorix.dll as the interpreter
// does and makes script function calls from the command line or from
// standard input, so that scripts' calls can be tried.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/HostCall.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNoLibrary = 3;

const char kUsage[] =
    "usage: halvorix [--dll PATH] KEYWORD [ARGUMENT ...]\n"
    "       halvorix [--dll PATH] --batch\n"
    "       halvorix --help\n"
    "\n"
    "Loads Halvorix.dll (from this program's folder unless --dll names another),\n"
    "calls Init, then makes script function calls through FuncProc.\n"
    "\n"
    "  KEYWORD [ARGUMENT ...]  one call; prints its answer and a newline.\n"
    "                          An empty argument is written \"\".\n"
    "  --batch                 one call per line of standard input: the keyword\n"
    "                          and its arguments separated by tab characters\n"
    "                          (an empty field is an empty argument); prints one\n"
    "                          answer per line, in order.\n"
    "\n"
    "An empty answer is an empty line: the library answers every failure that\n"
    "way. Example: halvorix PHYSMEM free format\n";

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

void PrintAnswer(const std::string& answer) {
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    std::string dllPath = halvorix::host::ProgramFolder() + "Halvorix.dll";
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (first + 1 < argc && std::strcmp(argv[first], "--dll") == 0) {
        dllPath = argv[first + 1];
        first += 2;
    }
    if (first >= argc) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const bool batch = std::strcmp(argv[first], "--batch") == 0;
    if (batch && first + 1 != argc) {
        std::fputs("halvorix: --batch takes no further arguments\n", stderr);
        return kExitUsage;
    }

    halvorix::host::Extension extension(dllPath);
    if (!extension.error().empty()) {
        std::fprintf(stderr, "halvorix: %s\n", extension.error().c_str());
        return kExitNoLibrary;
    }
    extension.Initialise();

    if (!batch) {
        std::vector<std::string> texts(argv + first, argv + argc);
        if (texts.size() > static_cast<std::size_t>(extension.parameterCount())) {
            std::fprintf(stderr, "halvorix: at most %d arguments\n", extension.parameterCount() - 1);
            return kExitUsage;
        }
        PrintAnswer(extension.Call(texts));
        return 0;
    }

    _setmode(_fileno(stdin), _O_BINARY);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        PrintAnswer(extension.Call(SplitTabs(line)));
        std::fflush(stdout);
    }
    return 0;
}
