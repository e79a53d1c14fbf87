#pragma once
// A SetFileTime for a library copy's import (LibraryCopy::PatchKernel32) that
// records the three times each call was given and then lets the system carry
// the call out. Wine reads a file's creation time back as its last-write
// time, so only the record shows what a call asked Windows to do with it.
#include <windows.h>

#include <string>
#include <vector>

namespace halvorix::test {

// One of the three times as a call gave it: no pointer, or the value pointed at.
struct GivenFileTime {
    bool given = false;
    FILETIME value{};
};

struct SetFileTimeCall {
    GivenFileTime creation;
    GivenFileTime lastAccess;
    GivenFileTime lastWrite;
};

inline std::vector<SetFileTimeCall> g_setFileTimeCalls;
inline BOOL(WINAPI* g_systemSetFileTime)(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*) = nullptr;

inline BOOL WINAPI RecordingSetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                                        const FILETIME* lastWrite) {
    auto given = [](const FILETIME* time) {
        return time == nullptr ? GivenFileTime{} : GivenFileTime{true, *time};
    };
    g_setFileTimeCalls.push_back({given(creation), given(lastAccess), given(lastWrite)});
    return g_systemSetFileTime(file, creation, lastAccess, lastWrite);
}

// Whether Windows changes a time given so. The SetFileTime page
// (https://learn.microsoft.com/en-us/windows/win32/api/fileapi/nf-fileapi-setfiletime):
// "If the application does not need to change this information, set this
// parameter either to NULL or to a pointer to a FILETIME structure that has
// both the dwLowDateTime and dwHighDateTime members set to 0"; both members
// 0xFFFFFFFF keep later operations through the handle from changing the time,
// and change nothing either.
inline bool ChangesTheTime(const GivenFileTime& time) {
    if (!time.given) return false;
    const FILETIME& t = time.value;
    const bool zero = t.dwLowDateTime == 0 && t.dwHighDateTime == 0;
    const bool frozen = t.dwLowDateTime == 0xFFFFFFFF && t.dwHighDateTime == 0xFFFFFFFF;
    return !zero && !frozen;
}

inline std::string DescribeGiven(const GivenFileTime& time) {
    if (!time.given) return "NULL";
    return std::to_string((static_cast<unsigned long long>(time.value.dwHighDateTime) << 32) |
                          time.value.dwLowDateTime);
}

}  // namespace halvorix::test
