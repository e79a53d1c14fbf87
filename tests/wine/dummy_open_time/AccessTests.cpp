// MAKEDUMMY, ISOPEN and SETFILEDT where Unix permissions hold: run as an
// unprivileged user, as root Wine opens read-only files for writing all the
// same. A Windows program cannot take away read permission, so
// unix_fixture.py setup makes, in S:\dummy-unix before the program runs:
//   sealed.bin   6 bytes, mode 0000: neither readable nor writable
//   locked\      mode 0555: no new entries, shown as read-only
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/dummy_open_time/FileTimes.h"

namespace halvorix::test {
namespace {

std::string Fixture(const std::string& below) { return SandboxRoot() + "dummy-unix\\" + below; }

const char* const kLeapDay[] = {"2008", "2", "29", "12", "34", "57"};

std::string SetFileDt(const std::string& path) {
    return Call({"SETFILEDT", path, kLeapDay[0], kLeapDay[1], kLeapDay[2], kLeapDay[3], kLeapDay[4], kLeapDay[5]});
}

bool RefusedWriting(const std::string& path) {
    const UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !file && GetLastError() == ERROR_ACCESS_DENIED;
}

TEST(Access, AReadOnlyFileAnswersAccessDeniedAndKeepsItsTime) {
    ScratchFolder folder("access-readonly");
    const std::string path = folder / "readonly.bin";
    WriteFileBytes(path, "read-only");
    const FILETIME old = UtcFileTime(2001, 5, 6, 7, 8, 10);
    SetTimes(path, old, old);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(RefusedWriting(path)) << "read-only files open for writing here: run as an unprivileged user";
    EXPECT_EQ(SetFileDt(path), "5");
    EXPECT_TRUE(Same(TimesOf(path).lastWrite, old));
    EXPECT_EQ(Call({"ISOPEN", path}), "") << "reading it exclusively is allowed";
    EXPECT_EQ(Call({"MAKEDUMMY", path, "5"}), "-1");
    EXPECT_EQ(ReadFileBytes(path), "read-only");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Access, AFileThisUserMayNotReadCountsAsInUse) {
    const std::string sealed = Fixture("sealed.bin");
    ASSERT_NE(GetFileAttributesA(sealed.c_str()), INVALID_FILE_ATTRIBUTES) << "made by unix_fixture.py";
    {
        const UniqueHandle probe(
            CreateFileA(sealed.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_FALSE(probe.valid()) << "sealed.bin opens for reading: run as an unprivileged user";
    }
    EXPECT_EQ(Call({"ISOPEN", sealed}), "1");
    EXPECT_EQ(SetFileDt(sealed), "5");
    EXPECT_EQ(Call({"MAKEDUMMY", sealed, "5"}), "-1");
}

TEST(Access, NoDummyFileInAFolderWithoutWritePermission) {
    const std::string locked = Fixture("locked");
    ASSERT_NE(GetFileAttributesA(locked.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "made by unix_fixture.py";
    const std::string path = locked + "\\dummy.bin";
    EXPECT_EQ(Call({"MAKEDUMMY", path, "10"}), "");
    EXPECT_FALSE(PathExists(path));
}

}  // namespace
}  // namespace halvorix::test
