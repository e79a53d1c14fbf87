#pragma once
// The interface of Halvorix.dll as a host sees it: the four exported entry
// points, the size of the parameter block and of the answer buffer. The
// library defines the functions; the host and the tests bind them by name,
// each through the type named here.
#include <cstdint>
#include <string_view>

#include "base/AnswerLimit.h"

extern "C" {
const char* __cdecl Init(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t* parameterCount,
                         std::int32_t* resultSize);
std::int32_t __cdecl CommandProc(const char* block);
const char* __cdecl FuncProc(const char* block);
std::int32_t __cdecl StatProc();
}

namespace halvorix {

inline constexpr char kExtensionName[] = "HALVORIX";
inline constexpr std::int32_t kHostParameterCount = 12;                                   // texts a block holds at most
inline constexpr auto kResultBufferSize = static_cast<std::int32_t>(kLongestAnswer + 1);  // the answer and the NUL

// The script functions the library answers, in upper case; any other keyword
// answers the empty text. The dispatcher's table is checked against this list
// when the library is compiled.
inline constexpr std::string_view kKeywords[] = {
    "PHYSMEM",  "VIRMEM",  "PAGEFILE",  "SWAPFILE", "MEMLOAD",     "PROCESSMEM", "DRVTYPE",
    "DISKIN",   "DIRSIZE", "DELTREE",   "SHRED",    "DELONREBOOT", "LONGNAME",   "TYPENAME",
    "MAKETEMP", "CRC32",   "MAKEDUMMY", "ISOPEN",   "SETFILEDT",
};

using InitProc = decltype(&::Init);
using CommandProcProc = decltype(&::CommandProc);
using FuncProcProc = decltype(&::FuncProc);
using StatProcProc = decltype(&::StatProc);

}  // namespace halvorix
