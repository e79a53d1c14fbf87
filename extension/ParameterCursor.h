#pragma once
// The parameter cursor over the host's block of texts for one FuncProc call.
#include <string>

namespace halvorix {

class ParameterCursor {
public:
    explicit ParameterCursor(const char* block) : next_(block) {}

    // The text at the cursor; moves the cursor behind its NUL. An unreadable
    // block raises a Failure instead of faulting.
    std::string NextParameter();

private:
    const char* next_;
};

}  // namespace halvorix
