#pragma once
// The hostile driver's watch over each call: a crash of the process, or a
// call that does not return in time (a hang of the host), is reported with
// the call under way and how to replay it, and ends the process.
#include <cstdint>
#include <string>

#include "tests/wine/hostile/HostileGenerator.h"

namespace halvorix::hostile {

std::string DescribeCall(const HostileCall& call);
// How to make the same calls again, up to the one numbered index.
std::string ReplayLine(std::uint64_t seed, std::uint64_t index);

// One per process, while the calls run: installs the crash filter and runs
// the watchdog thread.
class CallWatch {
public:
    CallWatch(std::uint64_t seed, double callTimeoutSeconds);
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;
    ~CallWatch();

    // The call numbered index is made now; the watchdog times it.
    void Starts(const HostileCall& call, std::uint64_t index);
    // It returned: no longer timed, still the one a crash is reported in.
    void Returned();
    // Its checks are done.
    void Done();
};

}  // namespace halvorix::hostile
