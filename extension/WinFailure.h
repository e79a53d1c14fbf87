#pragma once
// Throw helpers named after the Win32 idiom; each reads GetLastError at once.
#include <windows.h>

#include "extension/Failure.h"

namespace halvorix {

[[noreturn]] inline void ThrowLastError(const char* what) {
    ThrowFailure(what, ::GetLastError());
}

inline void ThrowIfFalse(BOOL ok, const char* what) {
    if (!ok) ThrowLastError(what);
}

inline void ThrowLastErrorIf(bool condition, const char* what) {
    if (condition) ThrowLastError(what);
}

}  // namespace halvorix
