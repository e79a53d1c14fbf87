#pragma once
// The interface of Halvorix.dll as a host sees it: the four exported entry
// points, the size of the parameter block and of the answer buffer. The
// library defines the functions; the host and the tests bind them by name,
// each through the type named here.
#include <cstdint>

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

using InitProc = decltype(&::Init);
using CommandProcProc = decltype(&::CommandProc);
using FuncProcProc = decltype(&::FuncProc);
using StatProcProc = decltype(&::StatProc);

}  // namespace halvorix
