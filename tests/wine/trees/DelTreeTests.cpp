// DELTREE through the library's FuncProc, on trees the tests build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

using Listing = std::vector<std::string>;

constexpr DWORD kKeptAttributes = kReadOnly | kHidden | kSystem;

struct FormCase {
    const char* path;  // relative to the scratch folder, which is the current directory
    bool absolute;     // prefix the scratch folder's own path
};

TEST(DelTree, DeletesEveryAttributeAndReadOnlyFoldersInEveryForm) {
    ScratchFolder folder("deltree-forms");
    WriteFileBytes(folder / "neighbour.txt", "stays");
    const CurrentDirectoryScope inside(folder.path());
    constexpr FormCase kForms[] = {
        {"tree", true},   {"tree\\", true},    {"tree\\\\", true},          {"tree", false},
        {"tree\\", false}, {".\\tree", false}, {"tree\\sub\\..", false},
    };
    for (const FormCase& form : kForms) {
        const std::string tree = folder / "tree";
        MakeDirectory(tree);
        BuildTree(tree, kMixedTree);
        MakeDirectory(tree + "\\sub");
        const std::string path = form.absolute ? folder / form.path : form.path;
        EXPECT_EQ(Call({"DELTREE", path}), "1") << '"' << path << '"';
        EXPECT_FALSE(PathExists(tree)) << '"' << path << '"';
        RemoveTree(tree);
    }
    EXPECT_EQ(ListTree(folder.path()), Listing{"neighbour.txt"});
}

TEST(DelTree, EmptyAndReadOnlyTopFolders) {
    ScratchFolder folder("deltree-top");
    MakeDirectory(folder / "empty");
    EXPECT_EQ(Call({"DELTREE", folder / "empty"}), "1");
    EXPECT_FALSE(PathExists(folder / "empty"));

    constexpr TreeEntry kReadOnlyTop[] = {{"top\\", 0, kReadOnly | kHidden | kSystem}, {"top\\f.bin", 5, kReadOnly}};
    BuildTree(folder.path(), kReadOnlyTop);
    EXPECT_EQ(Call({"DELTREE", folder / "top\\"}), "1");
    EXPECT_FALSE(PathExists(folder / "top"));
}

struct NoDirectoryCase {
    std::string path;
    const char* why;
};

// Nothing is listed and nothing deleted; a file named as the tree keeps its
// place but, as the rules have it, loses its attributes first.
TEST(DelTree, PathsThatNameNoDirectory) {
    ScratchFolder folder("deltree-nodir");
    constexpr TreeEntry kEntries[] = {{"file.bin", 9, kKeptAttributes}, {"other.bin", 4, kHidden}, {"dir\\", 0, 0},
                                      {"dir\\inner.bin", 3, 0}};
    BuildTree(folder.path(), kEntries);
    const CurrentDirectoryScope inside(folder.path());
    const NoDirectoryCase cases[] = {
        {"", "the empty path"},
        {folder / "missing", "a missing path"},
        {folder / "missing\\", "a missing path with a backslash"},
        {folder / "missing\\deeper", "below a missing path"},
        {"missing", "a missing relative path"},
        {folder / "file.bin", "a file"},
        {folder / "file.bin\\", "a file with a backslash"},
        {"other.bin", "a relative file"},
    };
    for (const NoDirectoryCase& c : cases) EXPECT_EQ(Call({"DELTREE", c.path}), "") << c.why;
    EXPECT_EQ(ListTree(folder.path()), (Listing{"dir\\", "dir\\inner.bin", "file.bin", "other.bin"}));
    EXPECT_EQ(ReadFileBytes(folder / "file.bin"), FileBytes("file.bin", 9));
    EXPECT_EQ(GetFileAttributesA((folder / "file.bin").c_str()) & kKeptAttributes, 0u);
    EXPECT_EQ(GetFileAttributesA((folder / "other.bin").c_str()) & kHidden, 0u);
}

// Every other entry goes; the held file and the folders on its way up stay.
TEST(DelTree, FileHeldOpenKeepsItselfAndItsAncestors) {
    ScratchFolder folder("deltree-held");
    const std::string tree = folder / "tree";
    MakeDirectory(tree);
    constexpr TreeEntry kEntries[] = {
        {"top.bin", 8, 0},           {"a\\", 0, kHidden},         {"a\\sibling.bin", 6, kReadOnly},
        {"a\\b\\", 0, kReadOnly},    {"a\\b\\held.bin", 12, kHidden | kReadOnly},
        {"a\\b\\after.bin", 3, 0},   {"a\\b\\c\\", 0, 0},         {"a\\b\\c\\deep.bin", 2, kSystem},
        {"d\\", 0, 0},               {"d\\y.bin", 4, kSystem},    {"z.bin", 1, kHidden},
    };
    BuildTree(tree, kEntries);
    {
        const UniqueHandle held = HoldExclusively(tree + "\\a\\b\\held.bin");
        EXPECT_EQ(Call({"DELTREE", tree}), "");
        EXPECT_EQ(ListTree(tree), (Listing{"a\\", "a\\b\\", "a\\b\\held.bin"}));
        EXPECT_EQ(GetFileAttributesA((tree + "\\a\\b\\held.bin").c_str()) & kKeptAttributes, 0u);
    }
    EXPECT_EQ(ReadFileBytes(tree + "\\a\\b\\held.bin"), FileBytes("a\\b\\held.bin", 12));
    EXPECT_EQ(Call({"DELTREE", tree}), "1");
    EXPECT_FALSE(PathExists(tree));
}

// A holder that shares deletion cannot keep the file: the walk's delete
// through its handle is carried out when the last handle closes. Until then
// the name stays, so its folders cannot be removed and the answer is empty;
// once the holder closes, the file is gone and the folders stay.
TEST(DelTree, FileHeldWithDeleteSharingGoesWhenItsHolderCloses) {
    ScratchFolder folder("deltree-shared");
    const std::string tree = folder / "tree";
    MakeDirectory(tree);
    constexpr TreeEntry kEntries[] = {
        {"a\\", 0, 0}, {"a\\b\\", 0, 0}, {"a\\b\\held.bin", 12, 0}, {"a\\other.bin", 5, 0}, {"top.bin", 3, 0},
    };
    BuildTree(tree, kEntries);
    const std::string heldPath = tree + "\\a\\b\\held.bin";
    {
        const UniqueHandle held(CreateFileA(heldPath.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.valid());
        EXPECT_EQ(Call({"DELTREE", tree}), "");
        EXPECT_TRUE(PathExists(tree + "\\a\\b"));
    }
    EXPECT_FALSE(PathExists(heldPath));
    EXPECT_EQ(ListTree(tree), (Listing{"a\\", "a\\b\\"}));
    EXPECT_EQ(Call({"DELTREE", tree}), "1");
    EXPECT_FALSE(PathExists(tree));
}

}  // namespace
}  // namespace halvorix::test
