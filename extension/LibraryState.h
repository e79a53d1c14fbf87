#pragma once
// Everything the library keeps between calls, in one record: the platform
// facts, the random state that MAKEDUMMY seeds afresh, and the buffer that
// holds the latest answer. Its one instance belongs to the entry points of
// the DLL (EntryPoints.cpp), which hand it to the dispatcher.
#include <cstdint>
#include <optional>

#include "filesystem/NtFileApi.h"
#include "extension/ExtensionInterface.h"
#include "extension/Platform.h"

namespace halvorix {

struct LibraryState {
    Platform platform;
    // The NT family's native file calls, bound on the first call that walks a
    // tree or shreds a file, as a hook of the library's GetProcAddress then
    // sees it, and kept.
    std::optional<NtFileApi> ntFileCalls;
    std::uint32_t randomState = 0;
    char answer[kResultBufferSize] = {};
};

}  // namespace halvorix
