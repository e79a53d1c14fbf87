#include "tests/wine/hostile/HostileGenerator.h"

#include <cstdio>

namespace halvorix::hostile {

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
