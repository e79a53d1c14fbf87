#include "tests/wine/hostile/HostileSafety.h"

#include "tests/wine/hostile/HostileKeywords.h"

namespace halvorix::hostile {
namespace {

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

}  // namespace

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

}  // namespace halvorix::hostile
