#include "host/Advice.h"

#include <cstdio>

#include "base/AsciiText.h"

namespace halvorix::host {
namespace {

bool IsKeyword(const std::string& text) {
    const std::string upper = UpperAscii(text);
    for (const std::string_view keyword : kKeywords) {
        if (upper == keyword) return true;
    }
    return false;
}

// Edits (a letter inserted, left out, changed, or two neighbours swapped)
// that make one text of the other.
std::size_t EditDistance(std::string_view from, std::string_view to) {
    std::vector<std::vector<std::size_t>> d(from.size() + 1, std::vector<std::size_t>(to.size() + 1));
    for (std::size_t i = 0; i <= from.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= to.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[from.size()][to.size()];
}

// The keyword a mistyped one most likely meant: one edit for a short text,
// two for one of six letters or more; nothing when none is that close.
std::string_view NearestKeyword(const std::string& text) {
    const std::size_t allowed = std::min<std::size_t>(2, text.size() / 3);
    if (text.size() > LongestKeyword() + allowed) return {};
    const std::string upper = UpperAscii(text);
    std::string_view nearest;
    std::size_t best = allowed + 1;
    for (const std::string_view keyword : kKeywords) {
        const std::size_t distance = EditDistance(upper, keyword);
        if (distance < best) {
            best = distance;
            nearest = keyword;
        }
    }
    return nearest;
}

}  // namespace

void WarnAboutKeyword(const std::string& where, const std::string& keyword, const std::string& library,
                      bool fieldsFromTabs) {
    if (IsKeyword(keyword)) return;
    const std::size_t space = keyword.find(' ');
    if (fieldsFromTabs && space != std::string::npos && IsKeyword(keyword.substr(0, space))) {
        std::fprintf(stderr,
                     "halvorix: %swarning: \"%s\" has spaces where tabs seem meant: --batch fields are separated "
                     "by tab characters; the answer is empty\n",
                     where.c_str(), keyword.c_str());
        return;
    }
    const std::string_view nearest = NearestKeyword(keyword);
    const std::string suggestion = nearest.empty() ? std::string() : " (did you mean " + std::string(nearest) + "?)";
    std::fprintf(stderr, "halvorix: %swarning: \"%s\" is no keyword of %s; the answer is empty%s\n", where.c_str(),
                 keyword.c_str(), library.c_str(), suggestion.c_str());
}

// On the command line a double quote is nearly always cmd's trap: a
// backslash before a closing quote escapes it, so "C:\My Data\" format
// arrives as one argument holding a quote and the rest of the line.
void WarnAboutQuotes(const std::string& where, const std::vector<std::string>& texts, bool fieldsFromTabs) {
    for (std::size_t i = 1; i < texts.size(); ++i) {
        if (texts[i].find('"') == std::string::npos) continue;
        if (fieldsFromTabs) {
            std::fprintf(stderr,
                         "halvorix: %swarning: argument %u holds a double quote: --batch fields are taken as they "
                         "stand, without quotes\n",
                         where.c_str(), static_cast<unsigned>(i));
        } else {
            std::fprintf(stderr,
                         "halvorix: warning: argument %u (%s) holds a double quote, which no name holds: cmd reads "
                         "\\\" as a quote inside the argument; write \"C:\\My Data\" or \"C:\\My Data\\\\\"\n",
                         static_cast<unsigned>(i), texts[i].c_str());
        }
    }
}

}  // namespace halvorix::host
