// The answer checks: one that accepts a malformed answer would make the
// hostile pass prove nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wine/hostile/HostileAnswers.h"
#include "tests/wine/hostile/HostileKeywords.h"
#include "tests/wine/hostile/HostileSafety.h"

namespace halvorix::hostile {
namespace {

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
        {{"LONGNAME", "/j=FBX::<|"}, "", true},
        {{"LONGNAME", "/j=FBX::<|"}, "/j=FBX::<|", true},
        {{"LONGNAME", "/j=FBX"}, "", false},
        {{"LONGNAME", "j=FBX::<|"}, "", false},
        {{"TYPENAME", "a.xyz"}, "XYZ File", true},
        {{"SHRED", "f"}, "1", false},
        {{"ISOPEN", "f"}, "1", true},
        {{"ISOPEN", "f"}, "0", false},
        {{"DELTREE", ""}, "1", false},
        {{"MAKETEMP", "hvx"}, "S:\\h\\tmp\\hvx3A7F.tmp", true},
        {{"MAKETEMP", "hvx"}, "hvx3A7F", false},
    });
}

}  // namespace
}  // namespace halvorix::hostile
