// The driver's generator, safety gate and answer checks: a gate that lets a
// destructive path out of the driver's folder, or a check that accepts a
// malformed answer, would make the hostile pass prove nothing.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string_view>

#include "tests/wine/hostile/HostileCalls.h"

namespace halvorix::hostile {
namespace {

struct PathCase {
    const char* path;
    bool relative;
};

constexpr PathCase kPathCases[] = {
    {"f1.bin", true},          {"tree1\\sub\\b.bin", true}, {"tree2/d1/", true},     {".", true},
    {"", true},                {"x.", true},                {"ab:c", true},          {"\xE9t\xE9.bin", true},
    {".\\f1.bin", true},       {"C:x", false},              {"c:\\x", false},        {"\\x", false},
    {"/x", false},             {" \\x", false},             {"  C:x", false},        {"..", false},
    {"a\\..\\..\\x", false},   {"...", false},              {"a\\. .\\b", false},    {". ", false},
    {"::{20D04FE0}", false},   {"a::b", false},             {"a:b", false},          {"\\\\?\\S:\\x", false},
    {"\\\\.\\C:", false},      {"CON", false},              {"con.txt", false},      {"tree1\\COM1", false},
    {"NUL:", false},           {"lpt9.x", false},           {"CONIN$", false},       {"aux .bin", false},
    {"COMA", true},            {"console", true},
};

TEST(HostileSandboxRelative, KeepsEveryNameInsideTheCurrentFolder) {
    for (const PathCase& c : kPathCases) {
        EXPECT_EQ(IsSandboxRelative(c.path), c.relative) << Escaped(c.path);
    }
}

struct SafetyCase {
    std::vector<std::string> texts;
    bool safe;
};

TEST(HostileSafetyGate, AllowsOnlyBoundedCallsInsideTheFolder) {
    const SafetyCase cases[] = {
        {{"MAKEDUMMY", "new.bin", "$7fffffff"}, false},
        {{"makedummy", "keep.bin", "$7fffffff"}, true},   // exists: answered -1, nothing written
        {{"MAKEDUMMY", "new.bin", "4000000"}, true},
        {{"MAKEDUMMY", "new.bin", "99999999"}, false},    // refused by the library, kept away all the same
        {{"MAKEDUMMY", "nx-1", "1"}, false},
        {{"MAKEDUMMY", "made\\NX-a", "1"}, false},
        {{"SHRED", "f1.bin", "2000000000"}, false},
        {{"SHRED", "nx-1", "2000000000"}, true},
        {{"SHRED", "nx-*", "2000000000"}, false},
        {{"SHRED", "f1.bin", "3"}, true},
        {{"SHRED", "f1.bin", ""}, true},
        {{"SHRED", "f1.bin", "abc"}, false},
        {{"DELTREE", "C:\\"}, false},
        {{"deltree", "."}, true},
        {{"DELTREE ", "C:\\"}, true},                    // no keyword: nothing is run
        {{"DelOnReboot", "CON"}, false},
        {{"MAKETEMP", "..\\"}, false},
        {{"SETFILEDT", "\\\\?\\C:\\x", "2008"}, false},
        {{"CRC32", "COM1"}, true},                       // a device is not read
        {{"CRC32", "\\\\.\\com3"}, true},
        {{"CRC32", "C:\\windows\\win.ini"}, true},
        {{"DIRSIZE", "C:\\"}, true},
        {{"ISOPEN", "AUX"}, true},
    };
    for (const SafetyCase& c : cases) {
        EXPECT_EQ(SafetyProblem(c.texts).empty(), c.safe) << Escaped(c.texts) << ": " << SafetyProblem(c.texts);
    }
}

// The media folders widen the gate for names below them only; sizes there
// are bounded by the medium itself, pass counts are not.
TEST(HostileSafetyGate, AllowsTheMediaFoldersToo) {
    const MediaFolders media{"F:\\driver\\", "O:\\"};
    const SafetyCase cases[] = {
        {{"MAKEDUMMY", "F:\\driver\\big.bin", "$7fffffff"}, true},
        {{"makedummy", "f:\\DRIVER\\tree\\n1.bin", "2000000"}, true},
        {{"MAKEDUMMY", "F:\\driver\\nx-1", "1"}, false},
        {{"MAKEDUMMY", "F:\\filler.bin", "1"}, false},            // beside the driver's folder
        {{"MAKEDUMMY", "F:\\driver\\..\\filler.bin", "1"}, false},
        {{"SHRED", "O:\\file.bin", "3"}, true},
        {{"SHRED", "O:\\file.bin", "2000000000"}, false},
        {{"DELTREE", "O:\\"}, true},
        {{"DELTREE", "O:\\tree\\..\\.."}, false},
        {{"SETFILEDT", "F:\\driver\\small.bin", "2008"}, true},
        {{"DELTREE", "F:\\"}, false},
        {{"DELTREE", "F:\\driverX"}, false},
    };
    for (const SafetyCase& c : cases) {
        EXPECT_EQ(SafetyProblem(c.texts, media).empty(), c.safe) << Escaped(c.texts) << ": " << SafetyProblem(c.texts, media);
        if (c.texts[1].size() > 1 && c.texts[1][1] == ':') {
            EXPECT_FALSE(SafetyProblem(c.texts).empty()) << "without media: " << Escaped(c.texts);
        }
    }
}

TEST(HostilePlannedConversions, FollowTheLibrarysNumberRules) {
    struct NumberCase {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const NumberCase numbers[] = {
        {"  42", 42},         {"+7", 7},          {"012", 12},           {"-0x10", -16},    {"$FFFFFFFF", -1},
        {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"$000000001", 1}, {"X1f", 31}, {"-0", 0},
        {"12 ", std::nullopt}, {"- 5", std::nullopt}, {"1e3", std::nullopt}, {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt}, {"\t5", std::nullopt}, {"$123456789", std::nullopt}, {"", std::nullopt},
        {"$", std::nullopt},  {"0x", std::nullopt}, {"--1", std::nullopt},
    };
    for (const NumberCase& c : numbers) EXPECT_EQ(PlannedNumber(c.text), c.value) << Escaped(c.text);

    struct DigitCase {
        const char* text;
        std::uint16_t value;
    };
    const DigitCase digits[] = {{"2008", 2008}, {"07", 7}, {"", 0}, {"65536", 0}, {"7 ", 54}, {" 7", 65383}};
    for (const DigitCase& c : digits) EXPECT_EQ(PlannedDigits(c.text), c.value) << Escaped(c.text);

    EXPECT_TRUE(DateTimeExists(2008, 2, 29, 23, 59, 59));
    EXPECT_FALSE(DateTimeExists(2007, 2, 29, 0, 0, 0));
    EXPECT_FALSE(DateTimeExists(1900, 2, 29, 0, 0, 0));
    EXPECT_TRUE(DateTimeExists(2000, 2, 29, 0, 0, 0));
    EXPECT_FALSE(DateTimeExists(2008, 1, 1, 24, 0, 0));
}

struct AnswerCase {
    std::vector<std::string> texts;
    const char* answer;
    bool fits;
};

class HostileAnswerChecks : public ::testing::Test {
protected:
    HostileAnswerChecks() {
        context_.driveLists[0] = "C|S|T|W";
        context_.driveLists[1] = "M|N";
        context_.driveLists[2] = "R";
        context_.largeFileCrc = 0xCBF43926u;
    }
    void Run(const std::vector<AnswerCase>& cases) {
        for (const AnswerCase& c : cases) {
            EXPECT_EQ(AnswerProblem(c.texts, c.answer, context_).empty(), c.fits)
                << Escaped(c.texts) << " -> " << Escaped(c.answer) << ": " << AnswerProblem(c.texts, c.answer, context_);
        }
    }
    AnswerContext context_;
};

TEST_F(HostileAnswerChecks, NumberForms) {
    Run({
        {{"MEMLOAD"}, "12", true},
        {{"MEMLOAD", "extra"}, "0", true},
        {{"MEMLOAD"}, "12a", false},
        {{"MEMLOAD"}, "", false},
        {{"MEMLOAD"}, "256", false},
        {{"PHYSMEM", "free", "format"}, "22.81 GB", true},
        {{"PHYSMEM", "free", "format"}, "22.8 GB", false},
        {{"PHYSMEM", "free", "FORMAT "}, "22.81 GB", false},  // not the option: integer text
        {{"PhysMem"}, "25270337536", true},
        {{"PHYSMEM"}, "25,270", false},
        {{"VIRMEM", "", "format"}, "2.00 GB", true},
        {{"PAGEFILE", "free", "format"}, "1,023 B", true},
        {{"PAGEFILE", "free", "format"}, "1023 B", false},
        {{"PAGEFILE", "free", "format"}, "5,120.00 GB", true},
        {{"SWAPFILE", "load"}, "75", true},
        {{"SWAPFILE", "load"}, "256", false},
        {{"SWAPFILE"}, "1.23456789012346E15", true},
        {{"SWAPFILE"}, "1E15", true},
        {{"SWAPFILE"}, "1.5", false},
        {{"SWAPFILE", "format"}, "746.65 MB", true},
        {{"DIRSIZE", "x", "format"}, "-1 B", true},
        {{"DIRSIZE", "x", "FORMAT"}, "1,024.00 KB", true},
        {{"DIRSIZE", "x", "FORMAT"}, "1024.00 KB", false},
        {{"DIRSIZE", "x"}, "-1", true},
        {{"DIRSIZE", "x"}, "-2", false},
        {{"DIRSIZE", "x"}, "0012", false},
        {{"PROCESSMEM", "12"}, "7254016", true},
        {{"PROCESSMEM", "12 "}, "", true},
        {{"PROCESSMEM", "12 "}, "0", false},
        {{"PROCESSMEM", "$1092", "format"}, "6.92 MB", true},
    });
}

TEST_F(HostileAnswerChecks, TextsListsAndCodes) {
    Run({
        {{"PHYSMEM "}, "1", false},  // no keyword answers only the empty text
        {{""}, "", true},
        {{"CRC32", "x"}, "000000", true},
        {{"CRC32", "x"}, "CBF43926", true},
        {{"CRC32", "x"}, "00000", false},
        {{"CRC32", "x"}, "0ABCDEF", false},
        {{"CRC32", "x"}, "cbf43926", false},
        {{"CRC32", "x", "INT"}, "-873187034", true},
        // The large fixture: its own checksum, or none once removed.
        {{"CRC32", kLargeFile}, "CBF43926", true},
        {{"CRC32", kLargeFile, "INT"}, "-873187034", true},
        {{"CRC32", kLargeFile}, "000000", true},
        {{"CRC32", kLargeFile}, "CBF43927", false},
        {{"CRC32", kLargeFile, "INT"}, "CBF43926", false},
        {{"CRC32", "x", "int"}, "-873187034", false},
        {{"DRVTYPE", "hdd"}, "C|S|T|W", true},
        {{"DRVTYPE", "hdd"}, "C|S", false},
        {{"DRVTYPE", "FIXED"}, "", true},
        {{"DRVTYPE", "cd"}, "M|N", true},
        {{"DISKIN", " C"}, "1", false},
        {{"DISKIN", "C:\\"}, "1", true},
        {{"DISKIN", "m"}, "", true},
        {{"DISKIN", "c"}, "0", false},
        {{"SETFILEDT", "f", "2008", "2", "29", "12", "34", "57"}, "0", true},
        {{"SETFILEDT", "f", "2008", "2", "29", "12", "34", "57"}, "", false},
        {{"SETFILEDT", "f", "2007", "2", "29", "12", "34", "57"}, "0", false},
        {{"SETFILEDT", "f", "2007", "2", "29", "12", "34", "57"}, "", true},
        {{"SETFILEDT", "f", "2008", " 7", "9"}, "", true},
        {{"MAKEDUMMY", "f", "-5"}, "-5", true},
        {{"MAKEDUMMY", "f", "abc"}, "0", false},
        {{"MAKEDUMMY", "f", ""}, "0", true},
        {{"MAKEDUMMY", "f", "10"}, "-1", true},
        {{"MAKEDUMMY", "f", "10"}, "11", false},
        {{"LONGNAME", ""}, "x", false},
        {{"LONGNAME", "x"}, "", false},
        {{"TYPENAME", "a.xyz"}, "XYZ File", true},
        {{"SHRED", "f"}, "1", false},
        {{"ISOPEN", "f"}, "1", true},
        {{"ISOPEN", "f"}, "0", false},
        {{"DELTREE", ""}, "1", false},
        {{"MAKETEMP", "hvx"}, "S:\\h\\tmp\\hvx3A7F.tmp", true},
        {{"MAKETEMP", "hvx"}, "hvx3A7F", false},
    });
}

// Many calls from several seeds: every one passes the gate, raw blocks hold
// their 12 texts, and the mix reaches every keyword in every call form.
TEST(HostileGenerator, HandsOutOnlySafeWellFormedCalls) {
    std::set<std::string> keywords;
    std::set<int> kinds;
    int onMedia[2] = {0, 0};  // calls naming the full disk, the read-only one
    for (std::uint64_t seed : {1ULL, 2ULL, 20261224ULL, 0xFFFFFFFFFFFFULL}) {
        GeneratorSetup setup;
        setup.seed = seed;
        setup.folder = "S:\\hostile-test\\driver";
        setup.processId = 42;
        setup.media = {"F:\\driver\\", "O:\\"};
        CallGenerator generator(setup);
        for (int i = 0; i < 20000; ++i) {
            const HostileCall call = generator.Next();
            kinds.insert(static_cast<int>(call.kind));
            ASSERT_TRUE(SafetyProblem(call.texts, setup.media).empty()) << Escaped(call.texts);
            ASSERT_LE(call.texts.size(), kBlockTexts);
            if (call.kind == CallKind::Raw) {
                ASSERT_GE(call.block.size(), kBlockTexts);
                ASSERT_EQ(call.block.substr(call.block.size() - kBlockTexts), std::string(kBlockTexts, '\0'));
                ASSERT_EQ(DecodeTexts(call.block, call.texts.size()), call.texts);
            }
            const KeywordRow* row = call.texts.empty() ? nullptr : FindKeyword(call.texts[0]);
            if (row != nullptr) {
                keywords.insert(std::string(row->keyword));
                if (row->destructive) {
                    const std::optional<std::string_view> onMedium = BelowMediaFolder(TextAt(call.texts, 1), setup.media);
                    if (onMedium) ++onMedia[TextAt(call.texts, 1)[0] == 'F' ? 0 : 1];
                    ASSERT_TRUE(IsSandboxRelative(onMedium ? *onMedium : TextAt(call.texts, 1))) << Escaped(call.texts);
                }
            }
        }
    }
    EXPECT_EQ(keywords.size(), kKeywordCount);
    EXPECT_EQ(kinds.size(), 6u);
    EXPECT_GT(onMedia[0], 100);
    EXPECT_GT(onMedia[1], 100);
}

TEST(HostileGenerator, TheSameSeedGivesTheSameCalls) {
    GeneratorSetup setup;
    setup.seed = 77;
    setup.folder = "S:\\h";
    CallGenerator first(setup);
    CallGenerator second(setup);
    for (int i = 0; i < 2000; ++i) {
        const HostileCall a = first.Next();
        const HostileCall b = second.Next();
        ASSERT_EQ(a.texts, b.texts);
        ASSERT_EQ(a.block, b.block);
        ASSERT_EQ(a.kind, b.kind);
    }
}

TEST(HostileEscaping, ShowsEveryByteReadably) {
    EXPECT_EQ(Escaped(std::string("C:\\a\"\xE9\x01", 7)), "\"C:\\\\a\\\"\\xE9\\x01\"");
    EXPECT_EQ(Escaped(std::vector<std::string>{"A", ""}), "[\"A\", \"\"]");
}

}  // namespace
}  // namespace halvorix::hostile
