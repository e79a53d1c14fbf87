#include "host/CodePage.h"

namespace halvorix::host {

std::optional<std::wstring> WideOf(const std::string& text, UINT from) {
    if (text.empty()) return std::wstring();
    const auto length = static_cast<int>(text.size());
    // Strict decoding where the system knows the flag (not before Windows XP).
    DWORD flags = MB_ERR_INVALID_CHARS;
    int wideLength = MultiByteToWideChar(from, flags, text.data(), length, nullptr, 0);
    if (wideLength == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        wideLength = MultiByteToWideChar(from, flags, text.data(), length, nullptr, 0);
    }
    if (wideLength == 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(from, flags, text.data(), length, wide.data(), wideLength);
    if (wide.find(L'\xFFFD') != std::wstring::npos && from == CP_UTF8) return std::nullopt;
    return wide;
}

std::optional<std::string> NarrowOf(const std::wstring& wide, UINT to) {
    if (wide.empty()) return std::string();
    const auto wideLength = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    BOOL* const usedDefaultOut = to == CP_UTF8 ? nullptr : &usedDefault;  // UTF-8 takes no default character
    DWORD wideFlags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int narrowLength = WideCharToMultiByte(to, wideFlags, wide.data(), wideLength, nullptr, 0, nullptr, usedDefaultOut);
    if (narrowLength == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        wideFlags = 0;
        narrowLength = WideCharToMultiByte(to, wideFlags, wide.data(), wideLength, nullptr, 0, nullptr, usedDefaultOut);
    }
    if (narrowLength == 0 || usedDefault) return std::nullopt;
    std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
    WideCharToMultiByte(to, wideFlags, wide.data(), wideLength, narrow.data(), narrowLength, nullptr, usedDefaultOut);
    // Windows 98 and NT 4.0 ignore WC_NO_BEST_FIT_CHARS and give a look-alike
    // (U+FF3C, the fullwidth reverse solidus, as a backslash) without a default
    // character: only a text that converts back to the same one is its form.
    if (to != CP_UTF8 && WideOf(narrow, to) != wide) return std::nullopt;
    return narrow;
}

std::optional<std::string> Recode(const std::string& text, UINT from, UINT to) {
    const std::optional<std::wstring> wide = WideOf(text, from);
    if (!wide) return std::nullopt;
    return NarrowOf(*wide, to);
}

}  // namespace halvorix::host
