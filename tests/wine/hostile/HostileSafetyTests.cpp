// The safety gate: one that lets a destructive path out of the driver's
// folders, or an unbounded size or pass count through, would let the hostile
// pass harm what it runs beside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wine/hostile/HostileKeywords.h"
#include "tests/wine/hostile/HostileSafety.h"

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

}  // namespace
}  // namespace halvorix::hostile
