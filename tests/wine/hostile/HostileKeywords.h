#pragma once
// What the hostile-call driver knows of the library's script functions: the
// keyword table, and what the library makes of argument texts (numbers, date
// fields); with the readable form of texts for reports.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorix::hostile {

inline constexpr std::size_t kBlockTexts = 12;   // texts the host lays out per call
inline constexpr std::size_t kAnswerBytes = 256; // the result buffer, NUL included

struct KeywordRow {
    std::string_view keyword;
    std::size_t argumentCount;
    bool destructive;  // may change or create files: gets only relative names inside the driver's folder
};

inline constexpr KeywordRow kKeywords[] = {
    {"DISKIN", 1, false},    {"DRVTYPE", 1, false},  {"SHRED", 2, true},       {"DELONREBOOT", 1, true},
    {"DELTREE", 1, true},    {"DIRSIZE", 2, false},  {"PAGEFILE", 2, false},   {"VIRMEM", 2, false},
    {"PHYSMEM", 2, false},   {"SWAPFILE", 1, false}, {"MEMLOAD", 0, false},    {"PROCESSMEM", 2, false},
    {"LONGNAME", 1, false},  {"TYPENAME", 1, false}, {"MAKETEMP", 1, true},    {"MAKEDUMMY", 2, true},
    {"CRC32", 2, false},     {"ISOPEN", 1, false},   {"SETFILEDT", 7, true},
};
inline constexpr std::size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
static_assert(kKeywordCount == 19);

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string UpperAscii(std::string text);
// The row a keyword text selects (upper-casing a to z only, compared whole), or null.
const KeywordRow* FindKeyword(std::string_view keywordText);
// Argument i (0 = the keyword) as the library reads it: missing texts are empty.
std::string_view TextAt(const std::vector<std::string>& texts, std::size_t i);

// The number the library makes of a pass count, size or process id text, or
// nothing when the text is no number.
std::optional<std::int32_t> PlannedNumber(std::string_view text);
// A date field: (value * 10 + code - 48) mod 65536 per character.
std::uint16_t PlannedDigits(std::string_view text);
bool DateTimeExists(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

// The argument equals the option word once upper-cased, as the library compares.
bool IsOption(std::string_view argument, std::string_view word);
bool StartsWithNoCase(std::string_view text, std::string_view start);

// The texts as a readable list: ["CRC32", "C:\\x", "\xE9"].
std::string Escaped(const std::vector<std::string>& texts);
std::string Escaped(std::string_view text);

}  // namespace halvorix::hostile
