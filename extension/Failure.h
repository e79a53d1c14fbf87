#pragma once
// The one failure type of the library. Conversions and operations throw it;
// FuncProc is the only place that catches it (and everything else).

namespace halvorix {

struct Failure {
    const char* message;
    unsigned long error;  // the Windows error code when a Windows call failed, else 0
};

[[noreturn]] inline void ThrowFailure(const char* message, unsigned long error = 0) {
    throw Failure{message, error};
}

}  // namespace halvorix
