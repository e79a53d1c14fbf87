// halvorix.exe: the command-line host. Loads Halvorix.dll as the interpreter
// does and makes script function calls from the command line or from
// standard input, so that scripts' calls can be tried.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HalvorixVersion.h"
#include "host/HostCall.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNoLibrary = 3;
constexpr int kExitNullAnswer = 4;

const char kUsage[] =
    "usage: halvorix [--dll PATH] KEYWORD [ARGUMENT ...]\n"
    "       halvorix [--dll PATH] --batch\n"
    "       halvorix [--dll PATH] --version\n"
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
    "  --version               the host's version and the library's, read from\n"
    "                          the library file's version resource.\n"
    "\n"
    "An empty answer is an empty line: the library answers every failure that\n"
    "way. Example: halvorix PHYSMEM free format\n"
    "\n"
    "Exit status: 0 when the calls were made, 2 for a usage error, 3 when the\n"
    "library cannot be loaded or lacks an entry point, 4 when it answers a call\n"
    "with a null address instead of a text (the answers before it are printed).\n";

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

// The file version of a module file as "MAJOR.MINOR.PATCH", or the empty text
// when the file has no readable version resource.
std::string FileVersionText(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<char> info(size);
    if (!::GetFileVersionInfoA(path.c_str(), 0, size, info.data())) return {};
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!::VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwFileVersionLS));
}

int PrintVersions(const std::string& dllPath) {
    std::printf("halvorix %s\n", HALVORIX_VERSION_TEXT);
    const std::string libraryVersion = FileVersionText(dllPath);
    if (libraryVersion.empty()) {
        std::fprintf(stderr, "halvorix: %s has no readable version resource\n", dllPath.c_str());
        return kExitNoLibrary;
    }
    const std::size_t slash = dllPath.find_last_of("\\/:");
    const std::string fileName = slash == std::string::npos ? dllPath : dllPath.substr(slash + 1);
    std::printf("%s %s\n", fileName.c_str(), libraryVersion.c_str());
    return 0;
}

// One line of standard input without its line feed; false at the end of the
// input. C stdio, not iostreams: the C++ library's file streams import
// _fstat64, which msvcrt.dll has only from Windows XP on.
bool ReadLine(std::string& line) {
    line.clear();
    for (int c = std::getc(stdin); c != EOF; c = std::getc(stdin)) {
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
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
    if (first < argc && std::strcmp(argv[first], "--dll") == 0) {
        if (first + 1 >= argc) {
            std::fputs("halvorix: --dll takes a path\n", stderr);
            return kExitUsage;
        }
        dllPath = argv[first + 1];
        first += 2;
    }
    if (first >= argc) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (std::strcmp(argv[first], "--version") == 0) {
        if (first + 1 != argc) {
            std::fputs("halvorix: --version takes no further arguments\n", stderr);
            return kExitUsage;
        }
        return PrintVersions(dllPath);
    }
    const bool batch = std::strcmp(argv[first], "--batch") == 0;
    if (batch && first + 1 != argc) {
        std::fputs("halvorix: --batch takes no further arguments\n", stderr);
        return kExitUsage;
    }
    // Keywords are words: two dashes here begin a mistyped option.
    if (!batch && std::strncmp(argv[first], "--", 2) == 0) {
        std::fprintf(stderr, "halvorix: unknown option %s\n", argv[first]);
        return kExitUsage;
    }

    halvorix::host::Extension extension(dllPath);
    if (!extension.error().empty()) {
        std::fprintf(stderr, "halvorix: %s\n", extension.error().c_str());
        return kExitNoLibrary;
    }
    extension.Initialise();

    const std::vector<std::string> texts(argv + first, argv + argc);
    if (!batch && texts.size() > static_cast<std::size_t>(extension.parameterCount())) {
        std::fprintf(stderr, "halvorix: at most %d arguments\n", extension.parameterCount() - 1);
        return kExitUsage;
    }
    try {
        if (!batch) {
            PrintAnswer(extension.Call(texts));
            return 0;
        }
        _setmode(_fileno(stdin), _O_BINARY);
        std::string line;
        while (ReadLine(line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            PrintAnswer(extension.Call(SplitTabs(line)));
            std::fflush(stdout);
        }
        return 0;
    } catch (const halvorix::host::NullAnswer& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "halvorix: %s\n", e.what());
        return kExitNullAnswer;
    }
}
