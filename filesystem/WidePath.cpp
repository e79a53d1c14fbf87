#include "filesystem/WidePath.h"

#include <windows.h>

#include <string_view>

namespace halvorix {
namespace {

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view kExtendedUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kObjectPrefix = L"\\??\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kUncPrefix = L"\\\\";

std::optional<std::wstring> AnsiToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int units = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), units) != units) {
        return std::nullopt;
    }
    return wide;
}

bool StartsWith(const std::wstring& text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

DWORD GetFullPathNameOf(const char* path, DWORD size, char* full) {
    return ::GetFullPathNameA(path, size, full, nullptr);
}
DWORD GetFullPathNameOf(const wchar_t* path, DWORD size, wchar_t* full) {
    return ::GetFullPathNameW(path, size, full, nullptr);
}

template <typename Char>
std::optional<std::basic_string<Char>> FullPathOf(const std::basic_string<Char>& path) {
    std::basic_string<Char> full(MAX_PATH, Char{});
    for (;;) {
        const DWORD length = GetFullPathNameOf(path.c_str(), static_cast<DWORD>(full.size()), full.data());
        if (length == 0) return std::nullopt;
        // Too small: the length asked for counts the NUL; filled: it does not.
        if (length >= full.size()) {
            full.assign(length, Char{});
            continue;
        }
        full.resize(length);
        return full;
    }
}

}  // namespace

std::optional<std::string> FullPath(const std::string& path) { return FullPathOf(path); }
std::optional<std::wstring> FullPath(const std::wstring& path) { return FullPathOf(path); }

std::optional<std::wstring> ExtendedWidePath(const std::string& path) {
    std::optional<std::wstring> wide = AnsiToWide(path);
    if (!wide) return std::nullopt;
    if (StartsWith(*wide, kExtendedPrefix)) return wide;
    if (StartsWith(*wide, kObjectPrefix)) return std::wstring(kExtendedPrefix) + wide->substr(kObjectPrefix.size());
    if (wide->empty()) return std::nullopt;

    const std::optional<std::wstring> full = FullPath(*wide);
    if (!full) return std::nullopt;
    // "\\.\C:\Data" has been made full like any other path; "\\?\" takes the
    // same object names without the length limit.
    if (StartsWith(*full, kDevicePrefix)) return std::wstring(kExtendedPrefix) + full->substr(kDevicePrefix.size());
    if (StartsWith(*full, kExtendedPrefix)) return full;
    if (StartsWith(*full, kUncPrefix)) return std::wstring(kExtendedUncPrefix) + full->substr(kUncPrefix.size());
    return std::wstring(kExtendedPrefix) + *full;
}

std::optional<std::wstring> WidePathPastAnsiLimit(const std::string& path, const FileSystem& files) {
    if (!files.nt()) return std::nullopt;
    const std::optional<std::wstring> wide = AnsiToWide(path);
    if (!wide || wide->empty()) return std::nullopt;
    // A prefixed name is as long as the ANSI calls see it; any other is
    // judged by its full form as well, which the ANSI calls also limit.
    if (wide->size() < MAX_PATH) {
        if (StartsWith(*wide, kExtendedPrefix) || StartsWith(*wide, kObjectPrefix)) return std::nullopt;
        const std::optional<std::wstring> full = FullPath(*wide);
        if (!full || full->size() < MAX_PATH) return std::nullopt;
    }
    return ExtendedWidePath(path);
}

}  // namespace halvorix
