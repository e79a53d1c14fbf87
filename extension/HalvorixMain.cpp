#include "extension/HalvorixMain.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "drives/DriveInfo.h"
#include "extension/Dispatch.h"
#include "base/Failure.h"
#include "extension/FaultGuard.h"
#include "format/LocaleSettings.h"
#include "format/NumberText.h"

namespace halvorix {
namespace {

ExtensionState g_state;
char g_resultBuffer[kResultBufferSize];
constexpr char kEmptyAnswer[] = "";
constexpr std::int32_t kStatus = 0;

// The record size GetVersionExA is asked with: OSVERSIONINFOA.
constexpr DWORD kVersionInfoSize = sizeof(OSVERSIONINFOA);
static_assert(kVersionInfoSize == 148);

OSVERSIONINFOA QueryVersion(BOOL* ok) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = kVersionInfoSize;
    BOOL result = GetVersionExA(&info);
    if (ok != nullptr) *ok = result;
    return info;
}

void StartUp() {
    BOOL ok = FALSE;
    const OSVERSIONINFOA version = QueryVersion(&ok);
    g_state = ExtensionState{};
    g_state.ntFamily = ok && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    CurrentNumberSettings() = ReadLocaleNumberSettings();
    SelectFreeSpaceQuery();
}

struct TextScan {
    const char* text;
    std::size_t length;
};

void ScanText(void* context) noexcept {
    auto* scan = static_cast<TextScan*>(context);
    scan->length = std::strlen(scan->text);
}

struct CallContext {
    const char* answer;
};

void RunCall(void* context) noexcept {
    auto* call = static_cast<CallContext*>(context);
    try {
        const std::string result = Dispatch();
        const std::size_t length = std::min<std::size_t>(result.size(), kResultBufferSize - 1);
        std::memcpy(g_resultBuffer, result.data(), length);
        g_resultBuffer[length] = '\0';
        call->answer = g_resultBuffer;
    } catch (...) {
        call->answer = kEmptyAnswer;
    }
}

}  // namespace

const ExtensionState& State() { return g_state; }

std::string NextParameter() {
    TextScan scan{g_state.cursor, 0};
    // The block lives in the host's memory; a bad address ends the call
    // quietly instead of taking the host down.
    if (!RunGuarded(&ScanText, &scan)) ThrowFailure();
    g_state.cursor = scan.text + scan.length + 1;
    return std::string(scan.text, scan.length);
}

}  // namespace halvorix

using namespace halvorix;

extern "C" {

const char* __cdecl Init(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t* parameterCount,
                         std::int32_t* resultSize) {
    if (parameterCount != nullptr) *parameterCount = kHostParameterCount;
    if (resultSize != nullptr) *resultSize = kResultBufferSize;
    g_state.osMajorVersion = static_cast<std::int32_t>(QueryVersion(nullptr).dwMajorVersion);
    return kExtensionName;
}

// The library has no commands and its status is always 0.
std::int32_t __cdecl CommandProc(const char*) { return kStatus; }

// Every failure of a call, a C++ exception or a platform fault, ends here as
// the empty answer.
const char* __cdecl FuncProc(const char* block) {
    g_state.cursor = block;
    CallContext call{kEmptyAnswer};
    if (!RunGuarded(&RunCall, &call)) call.answer = kEmptyAnswer;
    g_state.cursor = nullptr;
    return call.answer;
}

std::int32_t __cdecl StatProc() { return kStatus; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) StartUp();
    return TRUE;
}

}  // extern "C"
