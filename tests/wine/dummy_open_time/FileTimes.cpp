#include "tests/wine/dummy_open_time/FileTimes.h"

#include <cstdio>
#include <stdexcept>

#include "base/WinResource.h"

namespace halvorix::test {

FILETIME UtcFileTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    FILETIME f{};
    if (!SystemTimeToFileTime(&t, &f)) throw std::runtime_error("no such time");
    return f;
}

FileTimes TimesOf(const std::string& path) {
    // Reading times needs no data access, so this open works while others hold the file.
    const UniqueHandle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) throw std::runtime_error("cannot open " + path + " for its times");
    FileTimes times;
    if (!GetFileTime(file.get(), &times.creation, &times.lastAccess, &times.lastWrite)) {
        throw std::runtime_error("cannot read the times of " + path);
    }
    return times;
}

void SetTimes(const std::string& path, const FILETIME& lastAccess, const FILETIME& lastWrite) {
    const UniqueHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file || !SetFileTime(file.get(), &lastWrite, &lastAccess, &lastWrite)) {
        throw std::runtime_error("cannot set the times of " + path);
    }
}

SYSTEMTIME LocalLastWrite(const std::string& path) {
    const FILETIME utc = TimesOf(path).lastWrite;
    FILETIME local{};
    SYSTEMTIME fields{};
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &fields)) {
        throw std::runtime_error("cannot convert the last-write time of " + path);
    }
    return fields;
}

std::string Text(const SYSTEMTIME& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

bool Same(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace halvorix::test
