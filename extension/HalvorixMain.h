#pragma once
// The four entry points the interpreter calls, the extension state kept
// between calls, and the parameter cursor over the host's block of texts.
#include <cstdint>
#include <string>

extern "C" {
const char* __cdecl Init(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t* parameterCount,
                         std::int32_t* resultSize);
std::int32_t __cdecl CommandProc(const char* block);
const char* __cdecl FuncProc(const char* block);
std::int32_t __cdecl StatProc();
}

namespace halvorix {

inline constexpr char kExtensionName[] = "HALVORIX";
inline constexpr std::int32_t kHostParameterCount = 12;  // texts a block holds at most
inline constexpr std::int32_t kResultBufferSize = 256;   // 255 characters and the NUL

struct ExtensionState {
    std::int32_t status = 0;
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
