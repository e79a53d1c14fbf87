// hostile_driver.exe: loads Halvorix.dll as the interpreter does and makes
// generated hostile calls until a call count or a time limit is reached,
// checking every answer and the library's effect on the host process.
//
//   hostile_driver --sandbox FOLDER [--calls N] [--seconds T] [--seed S]
//                  [--dll PATH] [--call-timeout T] [--trace] [--extra-keyword K]...
//                  [--full-medium FOLDER --readonly-medium ROOT]
//
// FOLDER (inside the sandbox drive) becomes the current directory and holds
// the fixtures; TMP and TEMP point into it before the library loads. With
// the media, destructive calls also go to a folder of the driver's on a
// nearly full small disk (its fixtures kept there too) and to the root of a
// read-only one. Exit
// status: 0 no fault found, 1 a check failed, 2 usage or set-up, 3 the
// library does not load, 4 a call did not return in time, 5 a crash.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/HostCall.h"
#include "tests/wine/hostile/HostileExit.h"
#include "tests/wine/hostile/HostileGenerator.h"
#include "tests/wine/hostile/HostileKeywords.h"
#include "tests/wine/hostile/HostileOracles.h"
#include "tests/wine/hostile/HostileRun.h"
#include "tests/wine/hostile/HostileSandbox.h"
#include "tests/wine/hostile/HostileWatch.h"

namespace {

using namespace halvorix;
using namespace halvorix::hostile;

struct Options {
    std::string sandbox;
    std::string dll;
    RunLimits limits;
    std::uint64_t seed = 0;
    bool seedGiven = false;
    double callTimeout = 120;
    std::vector<std::string> extraKeywords;
    MediaFolders media;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--sandbox" && hasValue) o.sandbox = argv[++i];
        else if (a == "--dll" && hasValue) o.dll = argv[++i];
        else if (a == "--calls" && hasValue) o.limits.calls = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--seconds" && hasValue) o.limits.seconds = std::atof(argv[++i]);
        else if (a == "--seed" && hasValue) {
            o.seed = std::strtoull(argv[++i], nullptr, 10);
            o.seedGiven = true;
        } else if (a == "--call-timeout" && hasValue) o.callTimeout = std::atof(argv[++i]);
        else if (a == "--extra-keyword" && hasValue) o.extraKeywords.push_back(argv[++i]);
        else if (a == "--full-medium" && hasValue) o.media.full = argv[++i];
        else if (a == "--readonly-medium" && hasValue) o.media.readOnly = argv[++i];
        else if (a == "--trace") o.limits.trace = true;
        else return false;
    }
    for (std::string* folder : {&o.media.full, &o.media.readOnly}) {
        if (!folder->empty() && folder->back() != '\\') folder->push_back('\\');
    }
    return !o.sandbox.empty() && (o.limits.calls > 0 || o.limits.seconds > 0) && o.media.full.empty() == o.media.readOnly.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: hostile_driver --sandbox FOLDER [--calls N] [--seconds T] [--seed S] [--dll PATH]\n"
                     "                      [--call-timeout T] [--trace] [--extra-keyword K]...\n"
                     "                      [--full-medium FOLDER --readonly-medium ROOT]\n"
                     "(at least one of --calls and --seconds)\n");
        return kExitUsage;
    }
    if (!options.seedGiven) options.seed = (static_cast<std::uint64_t>(GetTickCount()) << 16) ^ GetCurrentProcessId();

    const std::string folder = CheckedSandbox(options.sandbox);
    if (folder.empty()) {
        std::fprintf(stderr, "hostile: %s is not a folder below the sandbox drive\n", options.sandbox.c_str());
        return kExitUsage;
    }
    for (std::size_t slash = folder.find('\\', 3); slash != std::string::npos; slash = folder.find('\\', slash + 1)) {
        CreateDirectoryA(folder.substr(0, slash).c_str(), nullptr);
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    Sandbox sandbox(folder, options.media.full);
    sandbox.Refresh();
    if (CurrentDirectory() != folder) {
        std::fprintf(stderr, "hostile: cannot make %s the current directory\n", folder.c_str());
        return kExitUsage;
    }
    // Before the library loads, so that MAKETEMP's files land in the sandbox.
    SetEnvironmentVariableA("TMP", sandbox.temp().c_str());
    SetEnvironmentVariableA("TEMP", sandbox.temp().c_str());
    char tempPath[MAX_PATH + 1] = {};
    GetTempPathA(sizeof tempPath, tempPath);
    if (lstrcmpiA(tempPath, (sandbox.temp() + "\\").c_str()) != 0) {
        std::fprintf(stderr, "hostile: the temporary folder is %s, not %s\\\n", tempPath, sandbox.temp().c_str());
        return kExitUsage;
    }

    const std::string dll = options.dll.empty() ? host::ProgramFolder() + "Halvorix.dll" : options.dll;
    host::Extension library(dll);
    if (!library.loaded()) {
        std::fprintf(stderr, "hostile: %s\n", library.error().c_str());
        return kExitNoLibrary;
    }
    if (library.Initialise() != "HALVORIX") {
        std::fprintf(stderr, "hostile: Init did not answer HALVORIX\n");
        return kExitFault;
    }

    const AnswerContext context = MachineAnswerContext();

    GeneratorSetup setup;
    setup.seed = options.seed;
    setup.folder = folder;
    setup.processId = GetCurrentProcessId();
    setup.extraKeywords = options.extraKeywords;
    setup.media = options.media;
    CallGenerator generator(setup);

    std::printf("hostile: seed %llu, library %s, folder %s\n", static_cast<unsigned long long>(options.seed), dll.c_str(),
                folder.c_str());
    std::fflush(stdout);

    CallWatch watch(options.seed, options.callTimeout);
    Driver driver(options.limits, options.media, options.seed, library, sandbox, watch, context);
    const int status = driver.Run(generator);
    sandbox.Cleanup();

    std::string groups;
    for (const auto& [group, n] : driver.perGroup()) {
        groups += (groups.empty() ? "" : ", ") + Escaped(group) + ": " + std::to_string(n);
    }
    std::printf("HOSTILE-FIGURES {\"seed\": %llu, \"calls\": %llu, \"checked\": %llu, \"seconds\": %.1f, "
                "\"rewritten_for_safety\": %llu, \"full_medium\": %llu, \"readonly_medium\": %llu, "
                "\"fault\": %s, \"groups\": {%s}}\n",
                static_cast<unsigned long long>(options.seed), static_cast<unsigned long long>(driver.calls()),
                static_cast<unsigned long long>(driver.checked()), driver.seconds(),
                static_cast<unsigned long long>(generator.unsafeRewritten()),
                static_cast<unsigned long long>(driver.fullMediumCalls()),
                static_cast<unsigned long long>(driver.readOnlyMediumCalls()), status == 0 ? "false" : "true",
                groups.c_str());
    std::fflush(stdout);
    return status;
}
