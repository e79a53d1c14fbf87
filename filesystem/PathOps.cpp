#include "filesystem/PathOps.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "base/AsciiText.h"
#include "filesystem/WidePath.h"

namespace halvorix {
namespace {

constexpr char kBackslash = '\\';

bool IsLeadByte(char c) { return ::IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE; }

// Start of the character after the one at i, read in the ANSI code page: a
// lead byte takes the byte after it along (as the trail byte 0x5C of the
// code page 932 character 0x95 0x5C, which is no backslash); a lead byte with
// nothing after it is a character of its own.
std::size_t NextCharacter(const std::string& text, std::size_t i) {
    return i + (IsLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1);
}

bool EndsWithBackslash(const std::string& path) {
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < path.size(); i = NextCharacter(path, i)) last = i;
    return last != std::string::npos && last + 1 == path.size() && path[last] == kBackslash;
}

bool IsSeparator(char c) { return c == kBackslash || c == '/'; }

// The non-empty components of a path, split at backslashes and slashes.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t next = NextCharacter(path, i);
        if (next == i + 1 && IsSeparator(path[i])) {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part.append(path, i, next - i);
        }
        i = next;
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// What follows a "\\?\", "\\.\" or "\??\" prefix: a drive or volume ("C:",
// "Volume{...}") alone, or "UNC" with a server and a share, is a root.
// GLOBALROOT paths and unresolved "." or ".." components cannot be told
// apart from one.
bool IsDeviceRoot(const std::vector<std::string>& parts, std::size_t first) {
    constexpr std::size_t kUncRootParts = 3;  // UNC, server, share
    if (parts.size() <= first) return true;
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (parts[i] == "." || parts[i] == "..") return true;
    }
    if (EqualsAsciiNoCase(parts[first], "GLOBALROOT")) return true;
    if (EqualsAsciiNoCase(parts[first], "UNC")) return parts.size() - first <= kUncRootParts;
    return parts.size() - first <= 1;
}

// A full path, as GetFullPathName gives it, names a root.
bool IsRootOfFullPath(const std::string& full) {
    const std::vector<std::string> parts = Components(full);
    if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
        if (!parts.empty() && (parts[0] == "?" || parts[0] == ".")) return IsDeviceRoot(parts, 1);
        constexpr std::size_t kShareRootParts = 2;  // server, share
        return parts.size() <= kShareRootParts;
    }
    return parts.size() <= 1;
}

// A wide path with every character outside ASCII as "x": enough to split it
// into its components and to tell ".", "..", "?", "UNC" and "GLOBALROOT".
std::string AsciiShape(const std::wstring& path) {
    constexpr wchar_t kLastAscii = 0x7F;
    std::string shape;
    shape.reserve(path.size());
    for (const wchar_t c : path) shape.push_back(c <= kLastAscii ? static_cast<char>(c) : 'x');
    return shape;
}

}  // namespace

std::string WithoutTrailingBackslash(const std::string& path) {
    if (!EndsWithBackslash(path)) return path;
    return path.substr(0, path.size() - 1);
}

std::string WithTrailingBackslash(const std::string& path) {
    if (EndsWithBackslash(path)) return path;
    return path + kBackslash;
}

std::size_t LastNameStart(const std::string& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t next = NextCharacter(path, i);
        if (next == i + 1 && (IsSeparator(path[i]) || path[i] == ':')) start = next;
        i = next;
    }
    return start;
}

bool NamesDriveOrShareRoot(const std::string& directory, const FileSystem& files) {
    // A bare "C:" is listed as "C:\*", the root, while GetFullPathName takes
    // it for the drive's current directory.
    if (directory.size() == 2 && directory[1] == ':') return true;
    // "\??\C:\" goes to the object manager as it stands (seen under Wine:
    // RemoveDirectoryA on it reaches the drive's root), while
    // GetFullPathNameA takes it for a folder "??" of the current drive.
    if (directory.rfind("\\??\\", 0) == 0) return IsDeviceRoot(Components(directory), 1);

    // The NT family judges the full form the wide walk itself uses, of any
    // length; the 9x family has only the ANSI function.
    if (files.nt()) {
        const std::optional<std::wstring> full = ExtendedWidePath(directory);
        return !full || IsRootOfFullPath(AsciiShape(*full));
    }
    const std::optional<std::string> full = FullPath(directory);
    return !full || IsRootOfFullPath(*full);
}

}  // namespace halvorix
