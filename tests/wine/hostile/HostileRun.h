#pragma once
// The hostile driver's run: calls from the generator made through the
// library's entry points, each answer checked for its form, for what it says
// of the files, and for what the call left changed in the host process.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "host/HostCall.h"
#include "tests/wine/hostile/HostileAnswers.h"
#include "tests/wine/hostile/HostileGenerator.h"
#include "tests/wine/hostile/HostileGuardPages.h"
#include "tests/wine/hostile/HostileSafety.h"
#include "tests/wine/hostile/HostileSandbox.h"
#include "tests/wine/hostile/HostileWatch.h"

namespace halvorix::hostile {

struct RunLimits {
    std::uint64_t calls = 0;  // 0: no count limit
    double seconds = 0;       // 0: no time limit
    bool trace = false;       // print each call before it is made, and its answer
};

class Driver {
public:
    Driver(const RunLimits& limits, const MediaFolders& media, std::uint64_t seed, host::Extension& library,
           Sandbox& sandbox, CallWatch& watch, const AnswerContext& context)
        : limits_(limits), media_(media), seed_(seed), library_(library), sandbox_(sandbox), watch_(watch),
          context_(context) {}

    // 0 when every call passed its checks, else kExitFault after the first that did not.
    int Run(CallGenerator& generator);

    std::uint64_t calls() const { return calls_; }
    std::uint64_t checked() const { return checked_; }
    double seconds() const { return seconds_; }
    const std::map<std::string, std::uint64_t>& perGroup() const { return perGroup_; }
    std::uint64_t fullMediumCalls() const { return fullMediumCalls_; }
    std::uint64_t readOnlyMediumCalls() const { return readOnlyMediumCalls_; }

private:
    void CountMediumCall(const HostileCall& call);
    bool Fail(const HostileCall& call, const std::string& answer, const std::string& problem);
    bool Make(const HostileCall& call);
    std::string FileProblem(const HostileCall& call, const KeywordRow* row, const std::string& answer, DWORD before);

    RunLimits limits_;
    MediaFolders media_;
    std::uint64_t seed_;
    host::Extension& library_;
    Sandbox& sandbox_;
    CallWatch& watch_;
    AnswerContext context_;
    GuardPages guard_;
    bool refreshNeeded_ = true;
    std::uint64_t calls_ = 0;
    std::uint64_t checked_ = 0;
    double seconds_ = 0;
    std::map<std::string, std::uint64_t> perGroup_;
    std::uint64_t fullMediumCalls_ = 0;
    std::uint64_t readOnlyMediumCalls_ = 0;
};

}  // namespace halvorix::hostile
