// The path operations of DIRSIZE, DELTREE and SHRED, called directly, in
// the test prefix's single-byte ANSI code page (the double-byte cases are
// in tests/wine/trees/DbcsTests.cpp).
#include <gtest/gtest.h>

#include <string>

#include "filesystem/FileAttributes.h"
#include "filesystem/PathOps.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

struct BackslashCase {
    std::string path;
    std::string without;
    std::string with;
};

TEST(PathOps, TrailingBackslash) {
    ASSERT_FALSE(IsDBCSLeadByte(0x95)) << "these cases expect a single-byte ANSI code page, not " << GetACP();
    const BackslashCase cases[] = {
        {"", "", "\\"},
        {"\\", "", "\\"},
        {"\\\\", "\\", "\\\\"},
        {"C:", "C:", "C:\\"},
        {"C:\\", "C:", "C:\\"},
        {"C:\\Data", "C:\\Data", "C:\\Data\\"},
        {"C:\\Data\\", "C:\\Data", "C:\\Data\\"},
        {"C:\\Data\\\\", "C:\\Data\\", "C:\\Data\\\\"},
        {"C:/Data/", "C:/Data/", "C:/Data/\\"},
        {"a", "a", "a\\"},
        {"\\\\server\\share\\", "\\\\server\\share", "\\\\server\\share\\"},
        // No lead bytes here: 0x95 is a character of its own, 0x5C a backslash.
        {"x\x95\\", "x\x95", "x\x95\\"},
        {"\x95", "\x95", "\x95\\"},
        {"C:\\Data\\ ", "C:\\Data\\ ", "C:\\Data\\ \\"},
    };
    for (const BackslashCase& c : cases) {
        EXPECT_EQ(WithoutTrailingBackslash(c.path), c.without) << '"' << c.path << '"';
        EXPECT_EQ(WithTrailingBackslash(c.path), c.with) << '"' << c.path << '"';
    }
}

struct TruthCase {
    const char* text;
    bool expected;
};

TEST(PathOps, LastNameStart) {
    const struct {
        std::string path;
        std::size_t start;
    } cases[] = {
        {"", 0},
        {"name.txt", 0},
        {"C:name.txt", 2},
        {"C:\\dir\\name.txt", 7},
        {"dir/name.txt", 4},
        {"dir\\", 4},
        {"\\\\server\\share\\x", 15},
    };
    for (const auto& c : cases) EXPECT_EQ(LastNameStart(c.path), c.start) << '"' << c.path << '"';
}

// Texts as DelTree hands them over, one final backslash already taken off.
// The relative ones are read against a current directory one level below
// the sandbox drive's root.
TEST(PathOps, DriveAndShareRoots) {
    ScratchFolder folder("pathops-roots");
    const CurrentDirectoryScope inside(folder.path());
    const TruthCase cases[] = {
        {"", true},
        {"C:", true},
        {"c:", true},
        {"S:", true},  // listed from its root, whatever the current directory of S: is
        {"C:\\", true},
        {"C:/", true},
        {"C:\\\\", true},
        {"C://", true},
        {"\\", true},
        {"/", true},
        {"..", true},
        {"..\\", true},
        {"S:..", true},
        {"\\.", true},
        {"\\..", true},
        {"C:\\windows\\..", true},
        {"C:\\windows\\.\\..\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"\\\\server", true},
        {"\\\\", true},
        {"//server/share", true},
        {"\\\\?\\C:", true},
        {"\\\\?\\C:\\", true},
        {"\\\\?\\c:\\windows\\..", true},
        {"\\\\.\\C:", true},
        {"\\\\.\\C:\\", true},
        {"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}", true},
        {"\\\\?\\UNC\\server\\share", true},
        {"\\\\?\\unc\\server\\share\\", true},
        {"\\\\?\\UNC\\server", true},
        {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\Data", true},
        {"\\??\\C:", true},
        {"\\??\\C:\\", true},
        {"\\??\\C:\\Data\\..", true},
        {"\\??\\UNC\\server\\share", true},
        {".", false},
        {"C:\\windows", false},
        {"C:\\windows\\", false},
        {"C:windows", false},
        {"\\windows", false},
        {"tree", false},
        {".\\tree", false},
        {"\\\\server\\share\\dir", false},
        {"\\\\?\\C:\\windows", false},
        {"\\\\?\\UNC\\server\\share\\dir", false},
        {"\\\\.\\C:\\windows", false},
        {"\\??\\C:\\windows", false},
        {"\\??\\UNC\\server\\share\\dir", false},
        {"C:\\windows\\system32\\..", false},
    };
    for (const FileFamily family : {FileFamily::kNt, FileFamily::kWindows9x}) {
        const FileSystem files(family);
        for (const TruthCase& c : cases) {
            EXPECT_EQ(NamesDriveOrShareRoot(c.text, files), c.expected) << '"' << c.text << "\" NT " << files.nt();
        }
    }
}

TEST(PathOps, CurrentDirectoryAtARoot) {
    const CurrentDirectoryScope atRoot(SandboxRoot());
    for (const FileFamily family : {FileFamily::kNt, FileFamily::kWindows9x}) {
        const FileSystem files(family);
        for (const char* directory : {".", "S:", "S:.", ".\\.", "\\", ""}) {
            EXPECT_TRUE(NamesDriveOrShareRoot(directory, files)) << '"' << directory << "\" NT " << files.nt();
        }
        EXPECT_FALSE(NamesDriveOrShareRoot("tree", files));
    }
}

TEST(PathOps, ExistingDirectory) {
    ScratchFolder folder("pathops-existing");
    constexpr TreeEntry kEntries[] = {{"file.txt", 3, 0}, {"hidden\\", 0, FILE_ATTRIBUTE_HIDDEN}, {"plain\\", 0, 0}};
    BuildTree(folder.path(), kEntries);
    const TruthCase cases[] = {
        {"", false},
        {"S:\\", true},
        {"S:", true},
        {".", true},
    };
    for (const TruthCase& c : cases) EXPECT_EQ(IsExistingDirectory(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_TRUE(IsExistingDirectory(folder.path()));
    EXPECT_TRUE(IsExistingDirectory(folder / "hidden"));
    EXPECT_TRUE(IsExistingDirectory(folder / "plain\\"));
    EXPECT_FALSE(IsExistingDirectory(folder / "file.txt"));
    EXPECT_FALSE(IsExistingDirectory(folder / "missing"));
    EXPECT_FALSE(IsExistingDirectory(folder / "missing\\deeper"));
}

}  // namespace
}  // namespace halvorix::test
