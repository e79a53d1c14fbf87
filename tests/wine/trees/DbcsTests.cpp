// The path operations in a double-byte ANSI code page: this program runs
// with the Unix locale ja_JP.UTF-8, which gives Wine the code page 932. There
// the character 0x95 0x5C ends in the byte of a backslash but is none.
#include <gtest/gtest.h>

#include <string>

#include "filesystem/PathOps.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

constexpr UINT kJapaneseCodePage = 932;
#define HALVORIX_HYOU "\x95\x5c"  // U+8868, its trail byte 0x5C

class Dbcs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetACP(), kJapaneseCodePage) << "run with LOCPATH and LC_ALL=ja_JP.UTF-8 (see CMakeLists.txt)";
    }
};

struct BackslashCase {
    std::string path;
    std::string without;
    std::string with;
};

TEST_F(Dbcs, TrailByteIsNoBackslash) {
    const BackslashCase cases[] = {
        {HALVORIX_HYOU, HALVORIX_HYOU, HALVORIX_HYOU "\\"},
        {"C:\\" HALVORIX_HYOU, "C:\\" HALVORIX_HYOU, "C:\\" HALVORIX_HYOU "\\"},
        {"C:\\" HALVORIX_HYOU "\\", "C:\\" HALVORIX_HYOU, "C:\\" HALVORIX_HYOU "\\"},
        {HALVORIX_HYOU "\\\\", HALVORIX_HYOU "\\", HALVORIX_HYOU "\\\\"},
        {HALVORIX_HYOU HALVORIX_HYOU, HALVORIX_HYOU HALVORIX_HYOU, HALVORIX_HYOU HALVORIX_HYOU "\\"},
        {"a" HALVORIX_HYOU, "a" HALVORIX_HYOU, "a" HALVORIX_HYOU "\\"},
        // 0x5C after a single-byte character or a whole pair is a backslash.
        {"a\\", "a", "a\\"},
        {HALVORIX_HYOU "a\\", HALVORIX_HYOU "a", HALVORIX_HYOU "a\\"},
        {"\x81\x5c\x81\x5c", "\x81\x5c\x81\x5c", "\x81\x5c\x81\x5c\\"},
        // A lead byte with nothing after it is a character of its own.
        {"\x95", "\x95", "\x95\\"},
        {"\x5c\x95", "\x5c\x95", "\x5c\x95\\"},
        {"", "", "\\"},
        {"\\", "", "\\"},
    };
    for (const BackslashCase& c : cases) {
        EXPECT_EQ(WithoutTrailingBackslash(c.path), c.without) << '"' << c.path << '"';
        EXPECT_EQ(WithTrailingBackslash(c.path), c.with) << '"' << c.path << '"';
    }
}

// SHRED renames a file within its folder: the name begins after the last
// whole character that is a separator.
TEST_F(Dbcs, LastNameStartsAfterAWholeSeparator) {
    const struct {
        std::string path;
        std::size_t start;
    } cases[] = {
        {HALVORIX_HYOU ".txt", 0},
        {"C:\\" HALVORIX_HYOU ".txt", 3},
        {"C:" HALVORIX_HYOU, 2},
        {"C:\\" HALVORIX_HYOU "\\" HALVORIX_HYOU HALVORIX_HYOU, 6},
        {HALVORIX_HYOU "/x", 3},
        {"a\\" HALVORIX_HYOU "a", 2},
        // A lead byte with nothing after it is a character of its own.
        {"a\\\x95", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(LastNameStart(c.path), c.start) << '"' << c.path << '"';
}

TEST_F(Dbcs, RootsSplitAtWholeCharacters) {
    for (const FileFamily family : {FileFamily::kNt, FileFamily::kWindows9x}) {
        const FileSystem files(family);
        EXPECT_TRUE(NamesDriveOrShareRoot("\\\\serv" HALVORIX_HYOU "x\\share", files));
        EXPECT_TRUE(NamesDriveOrShareRoot("\\\\?\\UNC\\" HALVORIX_HYOU "x\\" HALVORIX_HYOU, files));
        EXPECT_FALSE(NamesDriveOrShareRoot("\\\\serv" HALVORIX_HYOU "x\\share\\dir", files));
        EXPECT_FALSE(NamesDriveOrShareRoot("C:\\" HALVORIX_HYOU, files));
    }
}

// Read byte by byte, the final 0x5C of these names would be taken for a
// backslash and cut off, and the folder would not be found.
TEST_F(Dbcs, DirSizeAndDelTreeOnNamesEndingInTheByte5C) {
    ScratchFolder folder("dbcs-trees");
    constexpr TreeEntry kEntries[] = {
        {HALVORIX_HYOU "\\", 0, 0},
        {HALVORIX_HYOU "\\x.bin", 7, kHidden},
        {HALVORIX_HYOU "\\" HALVORIX_HYOU "\\", 0, kReadOnly},
        {HALVORIX_HYOU "\\" HALVORIX_HYOU "\\y.bin", 3, kReadOnly},
    };
    BuildTree(folder.path(), kEntries);
    const std::string tree = folder / HALVORIX_HYOU;
    EXPECT_EQ(Call({"DIRSIZE", tree}), "10");
    EXPECT_EQ(Call({"DIRSIZE", tree + "\\"}), "10");
    EXPECT_EQ(Call({"DIRSIZE", tree + "\\" HALVORIX_HYOU}), "3");
    EXPECT_EQ(Call({"DIRSIZE", tree + "\\x.bin"}), "-1");
    {
        const CurrentDirectoryScope inside(folder.path());
        EXPECT_EQ(Call({"DIRSIZE", HALVORIX_HYOU}), "10");
        EXPECT_EQ(Call({"DELTREE", HALVORIX_HYOU "\\" HALVORIX_HYOU}), "1");
    }
    EXPECT_EQ(Call({"DIRSIZE", tree}), "7");
    EXPECT_EQ(Call({"DELTREE", tree}), "1");
    EXPECT_FALSE(PathExists(tree));
}

}  // namespace
}  // namespace halvorix::test
