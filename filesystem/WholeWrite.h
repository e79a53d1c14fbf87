#pragma once
#include <windows.h>

namespace halvorix {

// One write of the whole request at the file's position; false when it
// fails or takes fewer bytes than asked (a full disk, a medium gone).
inline bool WriteWhole(HANDLE file, const void* bytes, DWORD size) {
    DWORD written = 0;
    return ::WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

}  // namespace halvorix
