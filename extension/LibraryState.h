#pragma once
// Everything the library keeps between calls, in one record: the platform
// facts, the random state that MAKEDUMMY seeds afresh, and the buffer that
// holds the latest answer. Its one instance belongs to the entry points of
// the DLL (EntryPoints.cpp), which hand it to the dispatcher.
#include <cstdint>

#include "extension/ExtensionInterface.h"
#include "extension/Platform.h"

namespace halvorix {

struct LibraryState {
    Platform platform;
    std::uint32_t randomState = 0;
    char answer[kResultBufferSize] = {};
};

}  // namespace halvorix
