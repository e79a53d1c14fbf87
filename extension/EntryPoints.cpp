// The four entry points of the DLL, its start-up, and the one instance of the
// library's state. Only the DLL targets compile this file: the tests link the
// operation libraries and hand each operation what it needs.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "extension/Dispatch.h"
#include "extension/ExtensionInterface.h"
#include "extension/FaultGuard.h"
#include "extension/LibraryState.h"
#include "extension/ParameterCursor.h"

namespace halvorix {
namespace {

LibraryState g_library;
constexpr char kEmptyAnswer[] = "";
// The library has no commands and its status is always 0.
constexpr std::int32_t kStatus = 0;

struct CallContext {
    const char* block;
    const char* answer;
};

void RunCall(void* context) noexcept {
    auto* call = static_cast<CallContext*>(context);
    try {
        ParameterCursor parameters(call->block);
        const std::string result = Dispatch(parameters, g_library);
        const std::size_t length = std::min(result.size(), kLongestAnswer);
        std::memcpy(g_library.answer, result.data(), length);
        g_library.answer[length] = '\0';
        call->answer = g_library.answer;
    } catch (...) {
        call->answer = kEmptyAnswer;
    }
}

}  // namespace
}  // namespace halvorix

using namespace halvorix;

extern "C" {

const char* __cdecl Init(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t* parameterCount,
                         std::int32_t* resultSize) {
    if (parameterCount != nullptr) *parameterCount = kHostParameterCount;
    if (resultSize != nullptr) *resultSize = kResultBufferSize;
    g_library.platform.osMajorVersion = QueryOsMajorVersion();
    return kExtensionName;
}

std::int32_t __cdecl CommandProc(const char*) { return kStatus; }

// Every failure of a call, a C++ exception or a platform fault, ends here as
// the empty answer.
const char* __cdecl FuncProc(const char* block) {
    CallContext call{block, kEmptyAnswer};
    if (!RunGuarded(&RunCall, &call)) call.answer = kEmptyAnswer;
    return call.answer;
}

std::int32_t __cdecl StatProc() { return kStatus; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_library = LibraryState{};
        g_library.platform = ReadPlatform(instance);
    }
    return TRUE;
}

}  // extern "C"
