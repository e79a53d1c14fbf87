#pragma once
// The Windows calls of the tree walks in their two forms. The NT family
// walks with the wide calls on "\\?\" paths, which reach names outside the
// ANSI code page, reserved device names, names ending in dots or spaces and
// paths of any length; the 9x family, whose wide calls are stubs, with the
// ANSI calls on paths as the script gave them.
#include <windows.h>

#include <string>

namespace halvorix {

struct AnsiTreeCalls {
    using Char = char;
    using String = std::string;
    using FindData = WIN32_FIND_DATAA;
    static HANDLE FindFirst(const String& pattern, FindData& entry) {
        return ::FindFirstFileA(pattern.c_str(), &entry);
    }
    static bool FindNext(HANDLE find, FindData& entry) { return ::FindNextFileA(find, &entry) != FALSE; }
    static DWORD Attributes(const String& path) { return ::GetFileAttributesA(path.c_str()); }
    static bool SetAttributes(const String& path, DWORD attributes) {
        return ::SetFileAttributesA(path.c_str(), attributes) != FALSE;
    }
    static bool Delete(const String& path) { return ::DeleteFileA(path.c_str()) != FALSE; }
    static bool RemoveFolder(const String& path) { return ::RemoveDirectoryA(path.c_str()) != FALSE; }
    // The ANSI calls take every listed name as it stands, as they always
    // have: a name with characters outside the code page comes back with
    // "?" in it and reaches nothing.
    static const Char* ReachableName(const FindData& entry) { return entry.cFileName; }
};

// Characters no name in a path may hold: the separators, the stream colon,
// the wildcards and control codes. Names made on Unix can hold all of them
// but "/"; joined into a path they would name something else ("a\..\b").
constexpr bool IsReservedInPaths(wchar_t c) {
    constexpr wchar_t kLastControl = 0x1F;
    return c <= kLastControl || c == L'\\' || c == L'/' || c == L':' || c == L'*' || c == L'?' || c == L'"' ||
           c == L'<' || c == L'>' || c == L'|';
}

constexpr bool CanBeJoined(const wchar_t* name) {
    if (*name == L'\0') return false;
    for (; *name != L'\0'; ++name) {
        if (IsReservedInPaths(*name)) return false;
    }
    return true;
}

struct WideTreeCalls {
    using Char = wchar_t;
    using String = std::wstring;
    using FindData = WIN32_FIND_DATAW;
    static HANDLE FindFirst(const String& pattern, FindData& entry) {
        return ::FindFirstFileW(pattern.c_str(), &entry);
    }
    static bool FindNext(HANDLE find, FindData& entry) { return ::FindNextFileW(find, &entry) != FALSE; }
    static DWORD Attributes(const String& path) { return ::GetFileAttributesW(path.c_str()); }
    static bool SetAttributes(const String& path, DWORD attributes) {
        return ::SetFileAttributesW(path.c_str(), attributes) != FALSE;
    }
    static bool Delete(const String& path) { return ::DeleteFileW(path.c_str()) != FALSE; }
    static bool RemoveFolder(const String& path) { return ::RemoveDirectoryW(path.c_str()) != FALSE; }
    // The listed name, or where it holds a reserved character its short
    // name; null when neither can be joined into a path. Wine gives Unix
    // names such as "back\slash" or "q?m" a short name ("BACK~M30") that
    // reaches them; "co:lon" and "..\victim.txt" get short names that keep
    // the colon or the backslash, and stay out of reach.
    static const Char* ReachableName(const FindData& entry) {
        if (CanBeJoined(entry.cFileName)) return entry.cFileName;
        if (CanBeJoined(entry.cAlternateFileName)) return entry.cAlternateFileName;
        return nullptr;
    }
};

}  // namespace halvorix
