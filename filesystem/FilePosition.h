#pragma once
#include <windows.h>

#include <cstdint>

namespace halvorix {

// Moves the file's position to offset bytes from its start. SetFilePointerEx
// is missing from Windows 98 and NT 4.0; with its high part given,
// SetFilePointer reaches any offset, and as INVALID_SET_FILE_POINTER is also a
// valid low part, only the error code tells a failure.
inline bool SeekFromStart(HANDLE file, std::uint64_t offset) {
    constexpr std::uint64_t kLowPart = 0xFFFFFFFFu;
    LONG high = static_cast<LONG>(offset >> 32);
    ::SetLastError(NO_ERROR);
    return ::SetFilePointer(file, static_cast<LONG>(offset & kLowPart), &high, FILE_BEGIN) !=
               INVALID_SET_FILE_POINTER ||
           ::GetLastError() == NO_ERROR;
}

}  // namespace halvorix
