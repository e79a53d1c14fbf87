#pragma once
// The listing of a folder on the 9x family: the ANSI calls on paths as the
// script gave them (the family has no links, and its wide calls are stubs).
// One listing loop serves DIRSIZE and DELTREE; the NT family lists through
// a folder's handle (CheckedEntry.h).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filesystem/FindRecord.h"
#include "base/WinResource.h"

namespace halvorix {

struct AnsiListedEntry {
    std::string name;
    DWORD attributes = 0;
    std::uint64_t size = 0;
};

// Every kind of entry: read-only, hidden, system, directory and archive
// entries alike.
inline constexpr char kEveryEntry[] = "*.*";

// Every entry of the folder (a path ending in its backslash, or "" for the
// current directory) but "." and "..", in the order Windows returns them,
// appended to entries; the find handle is closed before the caller acts on
// any. A listing that cannot start gives none and is complete (the folder
// adds nothing: denied, too long for the ANSI calls, gone); one that stops
// with any error but ERROR_NO_MORE_FILES is broken and keeps what it gave.
// The ANSI calls take every listed name as it stands, as they always have:
// a name with characters outside the code page comes back with "?" in it
// and reaches nothing.
inline ListingEnd ListAnsiFolder(const std::string& folder, std::vector<AnsiListedEntry>& entries) {
    WIN32_FIND_DATAA entry;
    const UniqueFind find(::FindFirstFileA((folder + kEveryEntry).c_str(), &entry));
    if (!find) return ListingEnd::kComplete;
    for (;;) {
        if (!IsDotEntry(entry.cFileName))
            entries.push_back({entry.cFileName, entry.dwFileAttributes, FindRecordSize(entry)});
        if (!::FindNextFileA(find.get(), &entry)) {
            return ::GetLastError() == ERROR_NO_MORE_FILES ? ListingEnd::kComplete : ListingEnd::kBroken;
        }
    }
}

}  // namespace halvorix
