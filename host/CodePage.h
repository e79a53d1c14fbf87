#pragma once
// Text between the ANSI code page the library takes, UTF-8 and UTF-16: the
// command line, the batch reader's lines and the answers given back as UTF-8.
#include <windows.h>

#include <optional>
#include <string>

namespace halvorix::host {

// Text of a code page as UTF-16; nothing when it is not valid there.
std::optional<std::wstring> WideOf(const std::string& text, UINT from);

// UTF-16 text in a code page; nothing when a character has no form there,
// best fit and look-alikes refused.
std::optional<std::string> NarrowOf(const std::wstring& wide, UINT to);

std::optional<std::string> Recode(const std::string& text, UINT from, UINT to);

}  // namespace halvorix::host
