// SETFILEDT: the last-write time from six date and time fields, answered
// with 0 or the Windows error code of the step that failed.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/LibraryCopy.h"
#include "tests/support/SetFileTimeStandIn.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/dummy_open_time/FileTimes.h"

namespace halvorix::test {
namespace {

using Fields = std::vector<std::string>;  // year, month, day, hour, minute, second

std::string SetFileDt(const std::string& path, const Fields& fields) {
    std::vector<std::string> texts{"SETFILEDT", path};
    texts.insert(texts.end(), fields.begin(), fields.end());
    return Call(texts);
}

// The program runs with TZ set to UTC+5:30 (see CMakeLists.txt), so that local
// and UTC times differ and a missing or reversed local-to-UTC step shows.
constexpr LONG kTestBiasMinutes = -330;

// A closed, writable file whose last-access and last-write times are known.
class SetFileDtFile : public ::testing::Test {
protected:
    void SetUp() override {
        TIME_ZONE_INFORMATION zone{};
        ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
        ASSERT_EQ(zone.Bias, kTestBiasMinutes) << "the time zone of the test's environment is not in force";
        WriteFileBytes(path_, "timestamp me");
        SetTimes(path_, kAccessed, kWritten);
    }
    void ExpectTimesUntouched() const {
        const FileTimes times = TimesOf(path_);
        EXPECT_TRUE(Same(times.lastWrite, kWritten)) << "last write now " << Text(LocalLastWrite(path_));
        EXPECT_TRUE(Same(times.lastAccess, kAccessed));
    }

    const FILETIME kAccessed = UtcFileTime(2003, 3, 4, 5, 6, 8);
    const FILETIME kWritten = UtcFileTime(2001, 5, 6, 7, 8, 10);
    ScratchFolder folder_{"setfiledt"};
    const std::string path_ = folder_ / "stamped.bin";
};

// The odd second goes down to the even one below; the last-access time stays.
// (Wine reads the creation time back as the last-write time, so that one
// cannot be watched here: the test below watches the call instead.)
TEST_F(SetFileDtFile, SetsTheLocalLastWriteTimeToTheEvenSecond) {
    struct Case {
        const char* what;
        Fields fields;
        const char* local;
    };
    const Case cases[] = {
        {"29 February 2008", {"2008", "2", "29", "12", "34", "57"}, "2008-02-29 12:34:56.000"},
        {"leading zeros", {"2008", "02", "029", "012", "0034", "056"}, "2008-02-29 12:34:56.000"},
        {"29 February 2000", {"2000", "2", "29", "0", "0", "1"}, "2000-02-29 00:00:00.000"},
        {"1 January 1980, the first MS-DOS date", {"1980", "1", "1", "0", "0", "0"}, "1980-01-01 00:00:00.000"},
        {"31 December 2107, the last one", {"2107", "12", "31", "23", "59", "59"}, "2107-12-31 23:59:58.000"},
        // The digit conversion takes a blank as the digit -16: "5 " is 34.
        {"minute \"5 \"", {"2010", "7", "9", "8", "5 ", "10"}, "2010-07-09 08:34:10.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetFileDt(path_, c.fields), "0");
        EXPECT_EQ(Text(LocalLastWrite(path_)), c.local);
        EXPECT_TRUE(Same(TimesOf(path_).lastAccess, kAccessed));
    }
}

// On Windows the creation time is kept apart from the last-write time, and
// SETFILEDT must leave it, and the last-access time, as they are: the call it
// makes gives SetFileTime the last-write time only (the stand-in's record
// says what Windows would change; Wine then carries the call out).
TEST_F(SetFileDtFile, AsksWindowsToChangeTheLastWriteTimeOnly) {
    LibraryCopy recorded("Halvorix.dll", "HalvorixFileTimes.dll");
    g_systemSetFileTime = recorded.PatchKernel32("SetFileTime", &RecordingSetFileTime);
    g_setFileTimeCalls.clear();
    // A refused date reaches no SetFileTime at all.
    EXPECT_EQ(recorded.Call({"SETFILEDT", path_, "2008", "2", "30", "0", "0", "0"}), "");
    EXPECT_TRUE(g_setFileTimeCalls.empty());
    ExpectTimesUntouched();

    for (const Fields& fields : {Fields{"2008", "2", "29", "12", "34", "57"}, Fields{"1980", "1", "1", "0", "0", "0"}}) {
        SCOPED_TRACE(fields[0]);
        g_setFileTimeCalls.clear();
        EXPECT_EQ(recorded.Call({"SETFILEDT", path_, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]}),
                  "0");
        ASSERT_EQ(g_setFileTimeCalls.size(), 1u);
        const SetFileTimeCall& call = g_setFileTimeCalls.front();
        EXPECT_FALSE(ChangesTheTime(call.creation)) << "creation time given: " << DescribeGiven(call.creation);
        EXPECT_FALSE(ChangesTheTime(call.lastAccess)) << "last-access time given: " << DescribeGiven(call.lastAccess);
        ASSERT_TRUE(ChangesTheTime(call.lastWrite)) << "last-write time given: " << DescribeGiven(call.lastWrite);
        EXPECT_TRUE(Same(call.lastWrite.value, TimesOf(path_).lastWrite)) << "the time given is the one the file got";
    }
}

TEST_F(SetFileDtFile, FieldsThatFormNoDateAnswerEmptyAndLeaveTheFile) {
    struct Case {
        const char* what;
        Fields fields;
    };
    const Case cases[] = {
        {"29 February 2007", {"2007", "2", "29", "12", "0", "0"}},
        {"29 February 1900", {"1900", "2", "29", "12", "0", "0"}},
        {"29 February 2100", {"2100", "2", "29", "12", "0", "0"}},
        {"31 April", {"2008", "4", "31", "12", "0", "0"}},
        {"month 0", {"2008", "0", "1", "12", "0", "0"}},
        {"month 13", {"2008", "13", "1", "12", "0", "0"}},
        {"day 0", {"2008", "1", "0", "12", "0", "0"}},
        {"hour 24", {"2008", "1", "1", "24", "0", "0"}},
        {"minute 60", {"2008", "1", "1", "12", "60", "0"}},
        {"second 60", {"2008", "1", "1", "12", "0", "60"}},
        {"year 0", {"0", "1", "1", "12", "0", "0"}},
        {"year 10000", {"10000", "1", "1", "12", "0", "0"}},
        {"year 65536, which wraps to 0", {"65536", "1", "1", "12", "0", "0"}},
        {"no fields at all", {}},
        {"day \" 7\" (65383)", {"2008", "1", " 7", "12", "0", "0"}},
        {"day \"7 \" (54)", {"2008", "1", "7 ", "12", "0", "0"}},
        {"year \"2008 \" (20064)", {"2008 ", "1", "1", "12", "0", "0"}},
        {"month \"x\" (72)", {"2008", "x", "1", "12", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetFileDt(path_, c.fields), "");
        ExpectTimesUntouched();
    }
}

// Dates outside 1980 to 2107 pack to 0, "day 0 of month 0 of 1980", which
// DosDateTimeToFileTime refuses. Under Wine it leaves no error code; the
// answer is then ERROR_INVALID_PARAMETER, never the "0" of success.
std::string AnswerForPackedZero() {
    FILETIME unused{};
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DosDateTimeToFileTime(0, 0, &unused));
    const DWORD error = GetLastError();
    return std::to_string(error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SetFileDtFile, DatesOutsideTheMsDosRangeFailWithAnErrorCode) {
    const std::string expected = AnswerForPackedZero();
    EXPECT_NE(expected, "0");
    for (const Fields& fields : {Fields{"1979", "12", "31", "23", "59", "59"}, Fields{"2108", "1", "1", "0", "0", "0"},
                                 Fields{"1", "1", "1", "0", "0", "0"}, Fields{"9999", "12", "31", "23", "59", "59"}}) {
        SCOPED_TRACE(fields[0]);
        EXPECT_EQ(SetFileDt(path_, fields), expected);
        ExpectTimesUntouched();
    }
}

TEST_F(SetFileDtFile, OpenFailuresAnswerTheirErrorCodes) {
    const Fields fields{"2008", "2", "29", "12", "34", "57"};
    MakeDirectory(folder_ / "sub");
    struct Case {
        const char* what;
        std::string path;
        const char* answer;
    };
    const Case cases[] = {
        {"missing file", folder_ / "missing.bin", "2"},
        {"missing folder", folder_ / "missing\\file.bin", "3"},
        {"a folder (Wine and Windows refuse it for writing)", folder_ / "sub", "5"},
        {"empty path (Wine: path not found)", "", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(SetFileDt(c.path, fields), c.answer) << c.what;

    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        SCOPED_TRACE(share);
        {
            const UniqueHandle holder(CreateFileA(path_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder.valid());
            EXPECT_EQ(SetFileDt(path_, fields), "32");
        }
        ExpectTimesUntouched();
    }
    EXPECT_EQ(SetFileDt(path_, fields), "0");
}

}  // namespace
}  // namespace halvorix::test
