#include "tests/wine/hostile/HostileAnswers.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include "tests/wine/hostile/HostileKeywords.h"
#include "tests/wine/hostile/HostileSafety.h"

namespace halvorix::hostile {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Decimal(std::int64_t value) { return std::to_string(value); }

bool IsPlainInteger(std::string_view a, bool allowMinus) {
    if (allowMinus && !a.empty() && a[0] == '-') a.remove_prefix(1);
    if (a.empty()) return false;
    if (a.size() > 1 && a[0] == '0') return false;
    return std::all_of(a.begin(), a.end(), IsDigit);
}

// 1 to 3 digits, then groups of 3 after the thousands separator.
bool IsGrouped(std::string_view a, char separator) {
    if (a.empty() || !IsDigit(a[0])) return false;
    std::size_t lead = 0;
    while (lead < a.size() && IsDigit(a[lead])) ++lead;
    if (lead > 3 || (lead > 1 && a[0] == '0')) return false;
    for (std::size_t i = lead; i < a.size(); i += 4) {
        if (a[i] != separator || i + 4 > a.size()) return false;
        for (std::size_t j = i + 1; j < i + 4; ++j) {
            if (!IsDigit(a[j])) return false;
        }
    }
    return true;
}

bool IsSizeText(std::string_view a, const AnswerContext& c) {
    if (!a.empty() && a[0] == '-') a.remove_prefix(1);
    if (a.ends_with(" B")) return IsGrouped(a.substr(0, a.size() - 2), c.thousandsSeparator);
    for (std::string_view unit : {" KB", " MB", " GB"}) {
        if (!a.ends_with(unit)) continue;
        a.remove_suffix(3);
        if (a.size() < 4 || a[a.size() - 3] != c.decimalSeparator || !IsDigit(a[a.size() - 2]) ||
            !IsDigit(a[a.size() - 1])) {
            return false;
        }
        return IsGrouped(a.substr(0, a.size() - 3), c.thousandsSeparator);
    }
    return false;
}

// Plain digits below 10^15, else d[.ddd]E[sign]digits.
bool IsFloatingText(std::string_view a, const AnswerContext& c) {
    if (IsPlainInteger(a, true)) return a.size() <= 16;
    if (!a.empty() && a[0] == '-') a.remove_prefix(1);
    const std::size_t e = a.find('E');
    if (e == std::string_view::npos || e == 0 || !IsDigit(a[0]) || a[0] == '0') return false;
    std::string_view mantissa = a.substr(0, e);
    std::string_view exponent = a.substr(e + 1);
    if (mantissa.size() > 1) {
        if (mantissa[1] != c.decimalSeparator || mantissa.size() < 3) return false;
        if (!std::all_of(mantissa.begin() + 2, mantissa.end(), IsDigit)) return false;
    }
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
    return !exponent.empty() && std::all_of(exponent.begin(), exponent.end(), IsDigit);
}

bool IsHexText(std::string_view a) {
    if (a.size() < 6 || a.size() > 8) return false;
    if (a.size() > 6 && a[0] == '0') return false;
    return std::all_of(a.begin(), a.end(), [](char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); });
}

std::string Expect(bool ok, std::string_view what) { return ok ? std::string() : "expected " + std::string(what); }

std::string NonEmpty(std::string_view answer, bool ok, std::string_view what) {
    if (answer.empty()) return "expected " + std::string(what) + ", got the empty answer";
    return Expect(ok, what);
}

constexpr std::string_view kDriveKinds[] = {"HDD", "CD", "REMOVABLE", "RAM", "NETWORK"};
static_assert(std::size(kDriveKinds) == kDriveKindCount);

}  // namespace

std::string AnswerProblem(const std::vector<std::string>& texts, std::string_view answer, const AnswerContext& c) {
    const KeywordRow* row = texts.empty() ? nullptr : FindKeyword(texts[0]);
    if (row == nullptr) return Expect(answer.empty(), "the empty answer for an unknown keyword");
    const std::string_view k = row->keyword;
    const std::string_view a1 = TextAt(texts, 1);
    const std::string_view a2 = TextAt(texts, 2);
    const bool truth = answer.empty() || answer == "1";

    if (k == "DISKIN") {
        if (a1.empty() || !IsAsciiLetter(a1[0])) return Expect(answer.empty(), "the empty answer for no drive letter");
        return Expect(truth, "a truth answer");
    }
    if (k == "DRVTYPE") {
        const std::string kind = UpperAscii(std::string(a1));
        for (std::size_t i = 0; i < std::size(kDriveKinds); ++i) {
            if (kind == kDriveKinds[i]) {
                return Expect(answer == c.driveLists[i], "the drive list \"" + c.driveLists[i] + "\"");
            }
        }
        return Expect(answer.empty(), "the empty answer for an unknown drive kind");
    }
    if (k == "SHRED") return Expect(answer.empty(), "the empty answer");
    if (k == "DELONREBOOT" || k == "DELTREE") {
        if (a1.empty()) return Expect(answer.empty(), "the empty answer for the empty path");
        return Expect(truth, "a truth answer");
    }
    if (k == "DIRSIZE") {
        if (answer.starts_with("-") && answer != "-1" && answer != "-1 B") return "expected -1 or a count";
        return IsOption(a2, "FORMAT") ? NonEmpty(answer, IsSizeText(answer, c), "size text")
                                      : NonEmpty(answer, IsFloatingText(answer, c), "floating text");
    }
    if (k == "PAGEFILE" || k == "VIRMEM" || k == "PHYSMEM") {
        return IsOption(a2, "FORMAT") ? NonEmpty(answer, IsSizeText(answer, c), "size text")
                                      : NonEmpty(answer, IsPlainInteger(answer, true), "integer text");
    }
    if (k == "SWAPFILE") {
        if (IsOption(a1, "LOAD")) {
            return NonEmpty(answer, IsPlainInteger(answer, false) && answer.size() <= 3 && std::stoi(std::string(answer)) <= 255,
                            "a load of 0 to 255");
        }
        return IsOption(a1, "FORMAT") ? NonEmpty(answer, IsSizeText(answer, c), "size text")
                                      : NonEmpty(answer, IsFloatingText(answer, c), "floating text");
    }
    if (k == "MEMLOAD") {
        return NonEmpty(answer, IsPlainInteger(answer, false) && answer.size() <= 3 && std::stoi(std::string(answer)) <= 255,
                        "a load of 0 to 255");
    }
    if (k == "PROCESSMEM") {
        if (!c.ntFamily || !PlannedNumber(a1)) return Expect(answer.empty(), "the empty answer for no process id");
        if (answer.starts_with("-")) return "expected a non-negative working set";
        return IsOption(a2, "FORMAT") ? NonEmpty(answer, IsSizeText(answer, c), "size text")
                                      : NonEmpty(answer, IsFloatingText(answer, c), "floating text");
    }
    if (k == "LONGNAME") {
        if (a1.empty()) return Expect(answer.empty(), "the empty answer for the empty name");
        // A name holding "::" goes to the shell. Wine 8's shell takes one
        // that begins with "/" for a Unix path and faults on it (its Unix
        // folder is asked before it knows its own path), and the library
        // answers a fault with the empty text; Windows' shell fails it.
        if (answer.empty() && a1.starts_with('/') && a1.find("::") != std::string_view::npos) return {};
        return NonEmpty(answer, true, "a name");
    }
    if (k == "TYPENAME") return NonEmpty(answer, true, "a type description");
    if (k == "MAKETEMP") {
        if (answer.empty()) return {};
        const bool full = answer.size() > 3 && answer[1] == ':' && answer[2] == '\\';
        return Expect(full && UpperAscii(std::string(answer)).ends_with(".TMP"), "a full name ending in .tmp");
    }
    if (k == "MAKEDUMMY") {
        const std::optional<std::int32_t> size = a2.empty() ? std::optional<std::int32_t>(0) : PlannedNumber(a2);
        if (!size) return Expect(answer.empty(), "the empty answer for a size that is no number");
        return Expect(answer.empty() || answer == "-1" || answer == Decimal(*size),
                      "empty, -1 or the size " + Decimal(*size));
    }
    if (k == "CRC32") {
        if (a1 == kLargeFile) {
            // Its checksum, or that of no bytes should a call have removed it.
            char hex[16];
            std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(c.largeFileCrc));
            const std::string expected =
                a2 == "INT" ? std::to_string(static_cast<std::int32_t>(c.largeFileCrc)) : std::string(hex);
            const std::string none = a2 == "INT" ? "0" : "000000";
            return Expect(answer == expected || answer == none, "the large file's checksum " + expected);
        }
        if (a2 == "INT") return NonEmpty(answer, IsPlainInteger(answer, true), "signed decimal");
        return NonEmpty(answer, IsHexText(answer), "6 to 8 upper-case hexadecimal digits");
    }
    if (k == "ISOPEN") return Expect(truth, "a truth answer");
    if (k == "SETFILEDT") {
        const bool exists = DateTimeExists(PlannedDigits(TextAt(texts, 2)), PlannedDigits(TextAt(texts, 3)),
                                           PlannedDigits(TextAt(texts, 4)), PlannedDigits(TextAt(texts, 5)),
                                           PlannedDigits(TextAt(texts, 6)), PlannedDigits(TextAt(texts, 7)));
        if (!exists) return Expect(answer.empty(), "the empty answer for a date that does not exist");
        return NonEmpty(answer, IsPlainInteger(answer, false), "a Windows error code");
    }
    return {};
}

}  // namespace halvorix::hostile
