#include "tests/wine/hostile/HostileCalls.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace halvorix::hostile {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && UpperAscii(std::string(text.substr(0, start.size()))) == UpperAscii(std::string(start));
}

std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// The part of a component Windows compares with the device names: up to the
// first dot or colon, trailing blanks dropped ("COM1:", "con .txt").
std::string DeviceBase(std::string_view component) {
    const std::size_t end = component.find_first_of(".:");
    std::string base(component.substr(0, end));
    while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.pop_back();
    return UpperAscii(base);
}

bool IsDeviceBase(const std::string& base) {
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (std::string_view d : kDevices) {
        if (base == d) return true;
    }
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && IsDigit(base[3]);
}

// A run of many (hexadecimal) digits could stand for a large count whatever
// the rest of the text; a count of such size is kept away from real files
// even where the text should be refused.
bool HasLongDigitRun(std::string_view text, std::size_t longest) {
    std::size_t run = 0;
    for (char c : text) {
        run = IsHexDigit(c) ? run + 1 : 0;
        if (run >= longest) return true;
    }
    return false;
}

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

bool IsOption(std::string_view argument, std::string_view word) { return UpperAscii(std::string(argument)) == word; }

constexpr std::string_view kDriveKinds[] = {"HDD", "CD", "REMOVABLE", "RAM", "NETWORK"};
static_assert(std::size(kDriveKinds) == kDriveKindCount);

}  // namespace

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return text;
}

const KeywordRow* FindKeyword(std::string_view keywordText) {
    const std::string upper = UpperAscii(std::string(keywordText));
    for (const KeywordRow& row : kKeywords) {
        if (upper == row.keyword) return &row;
    }
    return nullptr;
}

std::string_view TextAt(const std::vector<std::string>& texts, std::size_t i) {
    return i < texts.size() ? std::string_view(texts[i]) : std::string_view();
}

std::optional<std::int32_t> PlannedNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string_view rest = text.substr(i);
    bool hex = false;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        hex = true;
        rest.remove_prefix(2);
    } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
        hex = true;
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    if (hex) {
        if (!std::all_of(rest.begin(), rest.end(), IsHexDigit)) return std::nullopt;
        while (rest.size() > 1 && rest[0] == '0') rest.remove_prefix(1);
        if (rest.size() > 8) return std::nullopt;
        std::uint32_t bits = 0;
        for (char c : rest) bits = bits * 16 + static_cast<std::uint32_t>(HexValue(c));
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    if (!std::all_of(rest.begin(), rest.end(), IsDigit)) return std::nullopt;
    std::int64_t value = 0;
    for (char c : rest) {
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::uint16_t PlannedDigits(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) value = (value * 10 + static_cast<unsigned char>(c) - 48) & 0xFFFFu;
    return static_cast<std::uint16_t>(value);
}

bool DateTimeExists(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const unsigned days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day >= 1 && day <= days;
}

bool NamesDevice(std::string_view path) {
    for (std::string_view c : Components(path)) {
        if (IsDeviceBase(DeviceBase(c))) return true;
    }
    return false;
}

bool IsSandboxRelative(std::string_view path) {
    std::string_view trimmed = path;
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed[0]) <= ' ') trimmed.remove_prefix(1);
    for (std::string_view v : {path, trimmed}) {
        if (!v.empty() && (v[0] == '\\' || v[0] == '/')) return false;
        if (v.size() >= 2 && v[1] == ':') return false;
    }
    if (path.find("..") != std::string_view::npos || path.find("::") != std::string_view::npos) return false;
    for (std::string_view c : Components(path)) {
        if (c.empty() || c == ".") continue;
        // Windows drops trailing dots and blanks of a component; one that is
        // nothing else could turn into "." or "..".
        if (c.find_last_not_of(". ") == std::string_view::npos) return false;
        if (IsDeviceBase(DeviceBase(c))) return false;
    }
    return true;
}

std::optional<std::string_view> BelowMediaFolder(std::string_view path, const MediaFolders& media) {
    for (const std::string& folder : {media.full, media.readOnly}) {
        if (!folder.empty() && StartsWithNoCase(path, folder)) return path.substr(folder.size());
    }
    return std::nullopt;
}

std::string SafetyProblem(const std::vector<std::string>& texts, const MediaFolders& media) {
    if (texts.empty()) return {};
    const KeywordRow* row = FindKeyword(texts[0]);
    if (row == nullptr) return {};
    const std::string_view keyword = row->keyword;
    if (!row->destructive) return {};
    const std::optional<std::string_view> onMedium = BelowMediaFolder(TextAt(texts, 1), media);
    const std::string_view path = onMedium ? *onMedium : TextAt(texts, 1);
    if (!IsSandboxRelative(path)) return "destructive call with a path that may leave the driver's folder";
    if (keyword == "MAKEDUMMY") {
        for (std::string_view c : Components(path)) {
            if (StartsWithNoCase(c, kNeverCreatedPrefix)) return "would create a name kept missing";
        }
        const std::string_view sizeText = TextAt(texts, 2);
        const std::optional<std::int32_t> size = sizeText.empty() ? std::optional<std::int32_t>(0) : PlannedNumber(sizeText);
        const bool large = (size && *size > kMostDummyBytes) || HasLongDigitRun(sizeText, 8);
        if (large && path != kKeepFile && !onMedium) return "a large size for a file that may not exist";
    }
    if (keyword == "SHRED") {
        const std::string_view passText = TextAt(texts, 2);
        const std::optional<std::int32_t> passes = passText.empty() ? std::optional<std::int32_t>(1) : PlannedNumber(passText);
        const bool many = (passes && (*passes > kMostShredPasses || *passes < -kMostShredPasses)) ||
                          HasLongDigitRun(passText, 3);
        if (many) {
            const bool keptMissing = !onMedium && StartsWithNoCase(path, kNeverCreatedPrefix) &&
                                     path.find_first_of("\\/:*?<>|\"") == std::string_view::npos;
            if (!keptMissing) return "a large pass count for a file that may exist";
        }
    }
    return {};
}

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

std::string Escaped(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string Escaped(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + Escaped(texts[i]);
    return out + "]";
}

std::string EncodeBlock(const std::vector<std::string>& texts, std::string_view tail) {
    std::string block;
    for (const std::string& t : texts) {
        block += t;
        block += '\0';
    }
    block += tail;
    block.append(kBlockTexts, '\0');
    return block;
}

std::vector<std::string> DecodeTexts(std::string_view block, std::size_t count) {
    std::vector<std::string> texts;
    std::size_t start = 0;
    while (texts.size() < count && start < block.size()) {
        std::size_t end = block.find('\0', start);
        if (end == std::string_view::npos) end = block.size();
        texts.emplace_back(block.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

// splitmix64: small, seedable, and the same sequence everywhere.
std::uint64_t Random::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint32_t Random::Below(std::uint32_t bound) {
    return bound == 0 ? 0 : static_cast<std::uint32_t>(Next() % bound);
}

CallGenerator::CallGenerator(const GeneratorSetup& setup) : setup_(setup), random_(setup.seed) {}

namespace {

constexpr const char* kNumberTexts[] = {
    " 7", "7 ", "-0", "2147483648", "-2147483649", "$7fffffff", "1e5", "0x10", "99999999999999999999999",
    "-2147483648", "2147483647", "$FFFFFFFF", "$80000000", "-0x10", "+7", "012", "x1F", "X1f", "0X10", "$", "0x",
    "x", "--1", "+-1", "\t5", "5\t", "", " ", "   ", "abc", "$123456789", "$000000001", "0", "1", "-1", "3",
    "$0", "- 5", "1.5", "1,000", "\xB2", "\xEF\xBC\x91", "0x0000000000001", "  42", "-$7fffffff", "+",
};

constexpr const char* kWhich[] = {"FREE", "free", "Free", "fReE", "FREE ", " FREE", "FREEDOM", "", "LOAD",
                                  "FORMAT", "INT", "FR\xC9" "E"};
constexpr const char* kForm[] = {"FORMAT", "format", "Format", "FORMAT ", " FORMAT", "FORMATX", "", "INT",
                                 "free", "FORMAT\t", "form"};
constexpr const char* kSwap[] = {"LOAD", "load", "Load", "FORMAT", "format", "LOAD ", " LOAD", "", "FREE", "LOADS"};
constexpr const char* kKinds[] = {"HDD",   "hdd", "CD",     "cd",   "REMOVABLE", "removable", "RAM",  "rAm",
                                  "NETWORK", "network", "FIXED", " HDD", "HDD ", "",      "Cd",   "CDROM", "H\xC4" "D"};
constexpr const char* kCrcOptions[] = {"INT", "int", "Int", " INT", "INT ", "", "FORMAT", "INTX", "IN"};
constexpr const char* kDrives[] = {"C", "c", "C:\\", "Cdrive", "1", " C", "\\", "\xC7", "M", "m:", "N", "R",
                                   "Q", "K", "S", "T", "Z", "W", "a", "b", "", " ", "$", ":"};
constexpr const char* kOptionWords[] = {"FORMAT", "format", "FREE", "LOAD", "INT", "int", " INT", "HDD", "CD"};

// Names that exist in the driver's folder (fixtures) or that the driver's
// calls create, so destructive calls hit real files often.
constexpr const char* kSandboxNames[] = {
    "keep.bin", "f1.bin", "f2.bin", "f3.txt", "ro.bin", "hidden.bin", "tree1", "tree1\\a.txt", "tree1\\sub",
    "tree1\\sub\\b.bin", "tree2", "tree2\\d1\\d2\\d3\\deep.txt", "tree2\\d1", "empty", "tmp", "new.bin", "dummy.bin",
    "made\\x.bin", ".", "tree1\\", "tree2/d1/", "./f1.bin", ".\\f2.bin", "f1.bin.", "f1.bin ", "F1.BIN", "KEEP.BIN",
    "*", "*.bin", "f?.bin", "nx-gone", "sub dir\\x", "\xE9t\xE9.bin", "\xFF\x80\x81", "a:b", "tree1\\.\\a.txt",
    "", " ", "x.", "TREE1", "Tree2\\D1",
};

// Paths anywhere: the drive forms, device forms (those that do not block),
// shell names, and the driver's own folder named absolutely.
constexpr const char* kAnyPaths[] = {
    "C:\\windows\\win.ini", "C:\\windows", "C:\\windows\\system32\\kernel32.dll", "T:\\Halvorix.dll", "C:", "C:\\",
    "C:/", "\\", "/", ".", "..", "C:\\windows\\..", "M:\\", "N:\\", "R:\\x", "Q:\\", "K:\\", "Z:\\", "1:\\", "M:",
    "\\\\?\\C:\\windows\\win.ini", "\\\\?\\C:\\", "\\\\.\\C:\\windows", "\\??\\C:\\windows", "\\\\.\\C:",
    "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\C:\\windows", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "::",
    "::{bad}", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\M:\\", "C:\\PROGRA~1", "C:\\windows\\", "C:/windows/",
    "\\\\localhost\\share\\x", "\\\\", ":", "C::", "a:b", "C:\\windows\\*", "C:\\windows\\win.ini\\", "NUL", "CON",
    "CONIN$", "CONOUT$", "PRN", "LPT1", "CLOCK$", "con.txt", "\\\\.\\pipe\\hostile", "\\\\.\\mailslot\\x",
    "\\\\.\\PhysicalDrive0", "C:\\users", "T:\\", "S:\\", "C:\\windows\\system32\\drivers\\etc\\hosts",
    "C:\\no such file", "C:\\windows\\system.ini", "\\windows", "windows", "C:windows", "C:\\\\windows",
    "\\\\?\\UNC\\localhost\\x", "COM1", "AUX", "\\\\.\\COM1",
};

}  // namespace

std::string CallGenerator::HostileText() {
    switch (random_.Below(9)) {
        case 0: return "";
        case 1: return std::string(1 + random_.Below(4), ' ');
        case 2: {  // 300 or more characters
            std::string t;
            const std::uint32_t n = 256 + random_.Below(400);
            for (std::uint32_t i = 0; i < n; ++i) t += static_cast<char>('a' + random_.Below(26));
            return t;
        }
        case 3: {  // high bytes
            std::string t;
            const std::uint32_t n = 1 + random_.Below(12);
            for (std::uint32_t i = 0; i < n; ++i) t += static_cast<char>(0x80 + random_.Below(0x80));
            return t;
        }
        case 4: return random_.Pick(kNumberTexts);
        case 5: return random_.Pick(kOptionWords);
        case 6: return AnyPath();
        case 7: {  // printable noise
            std::string t;
            const std::uint32_t n = random_.Below(20);
            for (std::uint32_t i = 0; i < n; ++i) t += static_cast<char>(0x21 + random_.Below(0x5E));
            return t;
        }
        default: return SandboxName();
    }
}

std::string CallGenerator::SandboxName() {
    switch (random_.Below(10)) {
        case 0: {  // a fresh name, sometimes long, sometimes in a folder
            std::string name = "n" + std::to_string(random_.Below(64));
            if (random_.PerMille(200)) name = std::string(240 + random_.Below(80), 'L') + name;
            if (random_.PerMille(300)) name = random_.Pick(kSandboxNames) + std::string("\\") + name;
            return name + (random_.PerMille(500) ? ".bin" : "");
        }
        case 1: {  // deep relative path past MAX_PATH
            std::string name;
            const std::uint32_t depth = 20 + random_.Below(30);
            for (std::uint32_t i = 0; i < depth; ++i) name += "deep\\";
            return name + "x";
        }
        default: return random_.Pick(kSandboxNames);
    }
}

// Names on the media: the driver's fixtures on the full disk (a sparse file
// whose passes need room, small files, a tree) and the files that
// tools/test-media puts on the read-only one.
constexpr const char* kFullMediumNames[] = {"sparse.bin", "small.bin", "tree", "tree\\a.txt", "new.bin", "big.bin",
                                            "", "."};
constexpr const char* kReadOnlyMediumNames[] = {"file.bin", "tree", "tree\\a.txt", "tree\\sub", "tree\\sub\\b.bin",
                                                "doomed.txt", "new.bin", "", "."};

std::string CallGenerator::MediumName() {
    const bool full = random_.PerMille(600);
    const std::string& folder = full ? setup_.media.full : setup_.media.readOnly;
    if (random_.PerMille(200)) return folder + SandboxName();
    return folder + (full ? random_.Pick(kFullMediumNames) : random_.Pick(kReadOnlyMediumNames));
}

std::string CallGenerator::AnyPath() {
    switch (random_.Below(8)) {
        case 0: return setup_.folder + "\\" + SandboxName();
        case 1: return SandboxName();
        case 2: {  // a long path over the driver's folder
            std::string p = setup_.folder;
            while (p.size() < 250 + random_.Below(80)) p += "\\abcdefgh";
            return p;
        }
        case 3: return std::string("\\\\?\\") + setup_.folder + "\\" + random_.Pick(kSandboxNames);
        default: return random_.Pick(kAnyPaths);
    }
}

std::string CallGenerator::NumberText() {
    if (random_.PerMille(500)) return random_.Pick(kNumberTexts);
    return std::to_string(static_cast<std::int32_t>(random_.Next()));
}

std::string CallGenerator::PassesText() {
    if (random_.PerMille(300)) return random_.Pick(kNumberTexts);
    static constexpr const char* kSmall[] = {"", "0", "1", "2", "3", "-1", "-5", "$2", "x1", " 1", "+1", "0X2"};
    return random_.Pick(kSmall);
}

std::string CallGenerator::SizeText() {
    const std::uint32_t roll = random_.Below(1000);
    if (roll < 300) return random_.Pick(kNumberTexts);
    if (roll < 700) return std::to_string(random_.Below(4097));
    if (roll < 950) return std::to_string(4096 + random_.Below(61440));
    if (roll < 960) return std::to_string(1000000 + random_.Below(3000000));  // millions, rarely
    if (roll < 980) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "$%X", random_.Below(65536));
        return hex;
    }
    return "-" + std::to_string(random_.Below(100000));
}

std::string CallGenerator::DateField(unsigned low, unsigned high) {
    if (random_.PerMille(150)) {
        static constexpr const char* kOdd[] = {" 7", "7 ", "65536", "", "02", "\xB9", "99999", "0", "-1", "1e1",
                                               "65537", "00000000000000000000012", "6553a"};
        return random_.Pick(kOdd);
    }
    return std::to_string(low + random_.Below(high - low + 1));
}

std::string CallGenerator::KeywordText(const KeywordRow& row) {
    std::string keyword(row.keyword);
    if (random_.PerMille(150)) {  // a case variant
        for (char& c : keyword) {
            if (c >= 'A' && c <= 'Z' && random_.PerMille(500)) c = static_cast<char>(c + 32);
        }
    }
    return keyword;
}

std::string CallGenerator::NearMissKeyword() {
    const KeywordRow& row = random_.Pick(kKeywords);
    std::string k(row.keyword);
    switch (random_.Below(9)) {
        case 0: return k + " ";
        case 1: return " " + k;
        case 2: return k.substr(0, k.size() - 1);
        case 3: return k + "X";
        case 4: return "";
        case 5: k[random_.Below(static_cast<std::uint32_t>(k.size()))] = static_cast<char>(0x80 + random_.Below(0x80)); return k;
        case 6: return k + "\t";
        case 7:
            if (!setup_.extraKeywords.empty()) {
                return setup_.extraKeywords[random_.Below(static_cast<std::uint32_t>(setup_.extraKeywords.size()))];
            }
            return "PROBELONG";
        default: return HostileText();
    }
}

std::string CallGenerator::ArgumentFor(const KeywordRow& row, std::size_t index) {
    const std::string_view k = row.keyword;
    const bool hasMedia = !setup_.media.full.empty() && !setup_.media.readOnly.empty();
    if (row.destructive && index == 0 && k != "MAKETEMP" && hasMedia && random_.PerMille(150)) return MediumName();
    if (random_.PerMille(row.destructive ? 60 : 200)) return HostileText();
    if (k == "PAGEFILE" || k == "VIRMEM" || k == "PHYSMEM") return index == 0 ? random_.Pick(kWhich) : random_.Pick(kForm);
    if (k == "SWAPFILE") return random_.Pick(kSwap);
    if (k == "PROCESSMEM") {
        if (index == 1) return random_.Pick(kForm);
        if (random_.PerMille(400)) return std::to_string(setup_.processId);
        if (random_.PerMille(300)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "$%X", setup_.processId);
            return hex;
        }
        return NumberText();
    }
    if (k == "DRVTYPE") return random_.Pick(kKinds);
    if (k == "DISKIN") return random_.Pick(kDrives);
    if (k == "DIRSIZE") {
        if (index == 1) return random_.Pick(kForm);
        // Whole drives are slow to walk: rarely.
        std::string p = random_.PerMille(700) ? SandboxName() : AnyPath();
        const std::string upper = UpperAscii(p);
        const bool big = upper == "C:" || upper == "C:\\" || upper == "C:/" || upper == "\\\\?\\C:\\" ||
                         upper.starts_with("C:\\WINDOWS") || upper.starts_with("\\\\?\\C:\\WINDOWS") ||
                         upper.starts_with("\\\\.\\C:") || upper.starts_with("\\??\\C:") || upper == "T:\\";
        if (big && !random_.PerMille(30)) p = SandboxName();
        return p;
    }
    if (k == "LONGNAME" || k == "TYPENAME" || k == "ISOPEN") return random_.PerMille(500) ? AnyPath() : SandboxName();
    if (k == "CRC32") {
        if (index == 1) return random_.Pick(kCrcOptions);
        if (random_.PerMille(50)) return kLargeFile;
        return random_.PerMille(400) ? AnyPath() : SandboxName();
    }
    if (k == "SHRED") return index == 0 ? SandboxName() : PassesText();
    if (k == "MAKEDUMMY") return index == 0 ? SandboxName() : SizeText();
    if (k == "MAKETEMP") {
        static constexpr const char* kPrefixes[] = {"hvx", "", "a", "ab", "abcdef", "\xE9\xE8", "~", "t t",
                                                    "tmp", "a\\b", "nx-", "*", "TMP"};
        return random_.Pick(kPrefixes);
    }
    if (k == "SETFILEDT") {
        switch (index) {
            case 0: return SandboxName();
            case 1: return DateField(1975, 2110);
            case 2: return DateField(0, 13);
            case 3: return DateField(0, 32);
            case 4: return DateField(0, 24);
            default: return DateField(0, 60);
        }
    }
    return HostileText();
}

HostileCall CallGenerator::RawCall() {
    HostileCall call;
    call.kind = CallKind::Raw;
    std::string bytes;
    if (random_.PerMille(500)) {  // a real keyword followed by noise
        bytes += std::string(random_.Pick(kKeywords).keyword);
        bytes += '\0';
    }
    const std::uint32_t n = random_.Below(400);
    for (std::uint32_t i = 0; i < n; ++i) {
        bytes += random_.PerMille(150) ? '\0' : static_cast<char>(random_.Below(256));
    }
    call.block = bytes + std::string(kBlockTexts, '\0');
    call.texts = DecodeTexts(call.block, kBlockTexts);  // what the library reads of it
    return call;
}

void CallGenerator::MakeSafe(HostileCall& call) {
    if (SafetyProblem(call.texts, setup_.media).empty()) return;
    ++unsafeRewritten_;
    const KeywordRow* row = FindKeyword(call.texts[0]);
    if (row != nullptr && row->keyword == "MAKEDUMMY" && IsSandboxRelative(TextAt(call.texts, 1))) {
        call.texts[1] = kKeepFile;  // exists: a large size is then never written
    } else if (row != nullptr && row->keyword == "SHRED" && IsSandboxRelative(TextAt(call.texts, 1))) {
        call.texts[1] = std::string(kNeverCreatedPrefix) + std::to_string(random_.Below(1000));
    } else {
        call.texts[0] = "X" + call.texts[0];  // no keyword any more
    }
    if (!SafetyProblem(call.texts, setup_.media).empty()) call.texts = {"MEMLOAD"};
    if (call.kind == CallKind::Raw) call.block = EncodeBlock(call.texts, "");
}

void CallGenerator::LimitRebootRequests(HostileCall& call) {
    const KeywordRow* row = call.texts.empty() ? nullptr : FindKeyword(call.texts[0]);
    if (row == nullptr || row->keyword != "DELONREBOOT") return;
    // Every request rewrites the whole pending list, so its cost grows with
    // the list: a bounded number per run.
    if (rebootRequests_ >= setup_.mostRebootRequests) {
        call.texts[0] = "X" + call.texts[0];
        if (call.kind == CallKind::Raw) call.block = EncodeBlock(call.texts, "");
    } else {
        ++rebootRequests_;
    }
}

HostileCall CallGenerator::Next() {
    HostileCall call;
    const std::uint32_t roll = random_.Below(1000);
    if (roll < 8) {
        call.kind = CallKind::NullBlock;
        return call;
    }
    if (roll < 16) {
        call.kind = CallKind::Command;
        call.texts = {HostileText(), HostileText()};
        return call;
    }
    if (roll < 20) {
        call.kind = CallKind::Reinit;
        return call;
    }
    if (roll < 80) {
        call = RawCall();
        MakeSafe(call);
        LimitRebootRequests(call);
        return call;
    }
    if (roll < 160) {
        call.texts.push_back(NearMissKeyword());
        const std::uint32_t n = random_.Below(4);
        for (std::uint32_t i = 0; i < n; ++i) call.texts.push_back(HostileText());
    } else {
        const KeywordRow* pick = &random_.Pick(kKeywords);
        // Requests for a restart are costly (see LimitRebootRequests): fewer.
        if (pick->keyword == "DELONREBOOT" && !random_.PerMille(200)) pick = &random_.Pick(kKeywords);
        const KeywordRow& row = *pick;
        call.texts.push_back(KeywordText(row));
        std::size_t count = row.argumentCount;
        if (random_.PerMille(150) && count > 0) count = random_.Below(static_cast<std::uint32_t>(count));  // missing
        for (std::size_t i = 0; i < count; ++i) call.texts.push_back(ArgumentFor(row, i));
        if (random_.PerMille(100)) {  // more than the keyword reads
            while (call.texts.size() < kBlockTexts && random_.PerMille(700)) call.texts.push_back(HostileText());
        }
    }
    if (setup_.includeGuardBlocks && random_.PerMille(40)) call.kind = CallKind::GuardBlock;
    MakeSafe(call);
    LimitRebootRequests(call);
    return call;
}

}  // namespace halvorix::hostile
