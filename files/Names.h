#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace halvorix {

// The long-name service of systems that have it (Windows 95 lacks it).
using LongPathNameProc = decltype(&::GetLongPathNameA);

// GetLongPathNameA when kernel32 exports it, else null. Safe while the
// loader runs a library's start-up.
LongPathNameProc BindLongPathName();

// The long form through longPathName, or through the shell when that is
// null or the name holds "::"; the name itself when there is none.
std::string LongFileName(const std::string& name, LongPathNameProc longPathName);
// The shell's type description, or the upper-cased extension and suffix.
std::string FileTypeName(const std::string& name, std::string_view suffix);
std::string MakeTempFile(const std::string& prefix);

}  // namespace halvorix
