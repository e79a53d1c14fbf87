#pragma once
// The extension state kept between calls of the entry points
// (ExtensionInterface.h), and the parameter cursor over the host's block of
// texts.
#include <cstdint>
#include <string>

#include "extension/ExtensionInterface.h"

namespace halvorix {

struct ExtensionState {
    const char* cursor = nullptr;
    std::int32_t osMajorVersion = 0;  // 0 until Init
    bool ntFamily = false;            // settled when the library loads
};

const ExtensionState& State();
inline bool IsNtFamily() { return State().ntFamily; }
inline std::int32_t OsMajorVersion() { return State().osMajorVersion; }

// The text at the cursor; moves the cursor behind its NUL. An unreadable
// block raises a Failure instead of faulting.
std::string NextParameter();

}  // namespace halvorix
