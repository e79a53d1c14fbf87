#pragma once
// File times for the tests: reading and setting a file's three times, and
// the last-write time as local calendar fields.
#include <windows.h>

#include <string>

namespace halvorix::test {

struct FileTimes {
    FILETIME creation{};
    FILETIME lastAccess{};
    FILETIME lastWrite{};
};

FILETIME UtcFileTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second);
FileTimes TimesOf(const std::string& path);
// Sets the last-access and last-write times (the creation time as well,
// where the file system keeps one).
void SetTimes(const std::string& path, const FILETIME& lastAccess, const FILETIME& lastWrite);
// The last-write time, through FileTimeToLocalFileTime and FileTimeToSystemTime.
SYSTEMTIME LocalLastWrite(const std::string& path);
std::string Text(const SYSTEMTIME& t);  // "2008-02-29 12:34:56.000"
bool Same(const FILETIME& a, const FILETIME& b);

}  // namespace halvorix::test
