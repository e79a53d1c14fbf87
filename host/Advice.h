#pragma once
// Advice on standard error for a call whose answer will be empty for a
// mistake the host can see; the call is still made.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "extension/ExtensionInterface.h"

namespace halvorix::host {

constexpr std::size_t LongestKeyword() {
    std::size_t longest = 0;
    for (const std::string_view keyword : kKeywords) longest = std::max(longest, keyword.size());
    return longest;
}

// An unknown keyword, with the nearest one it may mean, or a --batch line
// with spaces where tabs seem meant. where: "line N: " in --batch mode.
void WarnAboutKeyword(const std::string& where, const std::string& keyword, const std::string& library,
                      bool fieldsFromTabs);

// An argument holding a double quote, which no name holds.
void WarnAboutQuotes(const std::string& where, const std::vector<std::string>& texts, bool fieldsFromTabs);

}  // namespace halvorix::host
