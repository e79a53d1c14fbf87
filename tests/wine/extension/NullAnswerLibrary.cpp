// HalvorixNullAnswer.dll: a stand-in for the library whose FuncProc answers
// a null address, which the interface forbids; the command-line host must
// report it rather than print it as the empty answer.
#include "extension/ExtensionInterface.h"

extern "C" {

const char* __cdecl Init(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t* parameterCount,
                         std::int32_t* resultSize) {
    if (parameterCount != nullptr) *parameterCount = halvorix::kHostParameterCount;
    if (resultSize != nullptr) *resultSize = halvorix::kResultBufferSize;
    return halvorix::kExtensionName;
}

std::int32_t __cdecl CommandProc(const char*) { return 0; }

const char* __cdecl FuncProc(const char*) { return nullptr; }

std::int32_t __cdecl StatProc() { return 0; }
}
