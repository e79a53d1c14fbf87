// halvorix.exe: the command-line host. Loads Halvorix.dll as the interpreter
// does and makes script function calls from the command line or from
// standard input, so that scripts' calls can be tried.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/Advice.h"
#include "host/BatchInput.h"
#include "host/CodePage.h"
#include "host/CommandLine.h"
#include "host/HostCall.h"
#include "host/Options.h"
#include "host/Versions.h"

namespace {

using namespace halvorix::host;

void PrintAnswer(const std::string& answer) {
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
}

// One call per line of standard input; the exit status.
int RunBatch(Extension& extension, bool utf8, const std::string& library, std::size_t mostTexts,
             const std::string& tooMany) {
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
}

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    // Not the C runtime's argv: it is the ANSI command line, made with best
    // fit, where a Unix name's fullwidth look-alikes of "\.." (U+FF3C and
    // U+FF0E) would be "\..".
    std::size_t refused = 0;
    const std::optional<std::vector<std::string>> arguments = AnsiArguments(&refused);
    if (!arguments) {
        return Usage("command-line argument " + std::to_string(refused) + " has no form in the ANSI code page (" +
                     std::to_string(GetACP()) + "); nothing called");
    }
    Options options;
    options.dllPath = ProgramFolder() + "Halvorix.dll";
    if (const std::optional<int> status = ReadOptions(*arguments, &options)) return *status;
    if (options.version) return PrintVersions(options.dllPath);

    Extension extension(options.dllPath);
    if (!extension.error().empty()) {
        std::fprintf(stderr, "halvorix: %s\n", extension.error().c_str());
        return kExitNoLibrary;
    }
    extension.Initialise();
    const std::string library = FileNameOf(options.dllPath);
    // Texts beyond the block's size would never reach the library.
    const auto mostTexts = static_cast<std::size_t>(extension.parameterCount());
    const std::string tooMany = "at most " + std::to_string(mostTexts - 1) + " arguments";

    try {
        if (options.batch) return RunBatch(extension, options.utf8, library, mostTexts, tooMany);
        const std::vector<std::string>& texts = options.call;
        if (texts.size() > mostTexts) return Usage(tooMany);
        WarnAboutKeyword("", texts[0], library, false);
        WarnAboutQuotes("", texts, false);
        PrintAnswer(extension.Call(texts));
        return 0;
    } catch (const NullAnswer& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "halvorix: %s\n", e.what());
        return kExitNullAnswer;
    }
}
