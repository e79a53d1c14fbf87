// DIRSIZE through the library's FuncProc, on trees the tests build.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

struct SizeCase {
    std::string path;  // appended to the tree's path
    std::string option;
    std::string answer;
};

TEST(DirSize, CountsEveryFileInEveryForm) {
    ScratchFolder folder("dirsize-forms");
    BuildTree(folder.path(), kMixedTree);
    ASSERT_EQ(TreeBytes(kMixedTree), 190u);
    const std::string tree = folder.path();
    const SizeCase cases[] = {
        {"", "", "190"},
        {"\\", "", "190"},
        {"\\\\", "", "190"},
        {"", "FORMAT", "190 B"},
        {"\\", "format", "190 B"},
        {"", "FoRmAt", "190 B"},
        {"", "FORMAT ", "190"},
        {"", " FORMAT", "190"},
        {"", "FORMATS", "190"},
        {"", "INT", "190"},
        {"\\hiddendir", "", "19"},
        {"\\rodir\\", "", "23"},
        {"\\rodir\\deep", "", "23"},
        {"\\empty", "", "0"},
        {"\\empty\\", "format", "0 B"},
        {"\\plain.bin", "", "-1"},
        {"\\plain.bin\\", "", "-1"},
        {"\\hidden.bin", "FORMAT", "-1 B"},
        {"\\missing", "", "-1"},
        {"\\missing\\", "format", "-1 B"},
        {"\\missing\\deeper", "", "-1"},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(Call({"DIRSIZE", tree + c.path, c.option}), c.answer) << '"' << c.path << "\" \"" << c.option << '"';
    }
    // Nothing was changed by the walk.
    EXPECT_EQ(Call({"DIRSIZE", tree}), "190");
    EXPECT_EQ(GetFileAttributesA((folder / "all.bin").c_str()) & (kReadOnly | kHidden | kSystem),
              kReadOnly | kHidden | kSystem);
}

TEST(DirSize, RelativePathsAndTheEmptyPath) {
    ScratchFolder folder("dirsize-relative");
    MakeDirectory(folder / "tree");
    BuildTree(folder / "tree", kMixedTree);
    const CurrentDirectoryScope inside(folder.path());
    const SizeCase cases[] = {
        {"tree", "", "190"},   {"tree\\", "", "190"},    {".\\tree", "", "190"}, {".", "", "190"},
        {".\\", "", "190"},    {"tree\\hiddendir", "", "19"}, {"tree\\..\\tree\\rodir", "", "23"},
        {"", "", "-1"},        {"", "FORMAT", "-1 B"},   {"missing", "", "-1"},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(Call({"DIRSIZE", c.path, c.option}), c.answer) << '"' << c.path << "\" \"" << c.option << '"';
    }
    // No option at all reads as the empty one.
    EXPECT_EQ(Call({"DIRSIZE", "tree"}), "190");
}

TEST(DirSize, OneFileAndAnEmptyFolder) {
    ScratchFolder folder("dirsize-small");
    EXPECT_EQ(Call({"DIRSIZE", folder.path()}), "0");
    constexpr TreeEntry kSmall[] = {{"hundred.bin", 100, 0}, {"empty\\", 0, 0}};
    BuildTree(folder.path(), kSmall);
    EXPECT_EQ(Call({"DIRSIZE", folder.path()}), "100");
    EXPECT_EQ(Call({"DIRSIZE", folder.path(), "format"}), "100 B");
}

// Sizes past 32 bits, and sums that need the high words of several files.
TEST(DirSize, SparseFilesAboveFourGiB) {
    constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
    ScratchFolder folder("dirsize-sparse");
    MakeDirectory(folder / "sub");
    const struct {
        std::string path;
        std::int64_t size;
    } files[] = {{folder / "five.bin", 5 * kGiB + 3}, {folder / "sub\\four.bin", 4 * kGiB}, {folder / "small.bin", 5}};
    for (const auto& f : files) {
        UniqueHandle file(CreateFileA(f.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file) << f.path;
        LARGE_INTEGER end;
        end.QuadPart = f.size;
        ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.get()));
        // Wine reports the Unix blocks as the allocation: the file must stay
        // sparse and cost no disk.
        FILE_STANDARD_INFO info{};
        ASSERT_TRUE(GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof info));
        ASSERT_EQ(info.EndOfFile.QuadPart, f.size);
        ASSERT_LT(info.AllocationSize.QuadPart, 1024 * 1024) << f.path << " is not sparse";
    }
    EXPECT_EQ(Call({"DIRSIZE", folder.path()}), std::to_string(9 * kGiB + 8));
    EXPECT_EQ(Call({"DIRSIZE", folder.path(), "FORMAT"}), "9.00 GB");
    EXPECT_EQ(Call({"DIRSIZE", folder / "sub\\"}), "4294967296");
    EXPECT_EQ(Call({"DIRSIZE", folder / "sub", "format"}), "4.00 GB");
    EXPECT_EQ(Call({"DELTREE", folder / "sub"}), "1");
    EXPECT_EQ(Call({"DIRSIZE", folder.path()}), "5368709128");
}

// The bytes below a folder as a walk that opens every file finds them: each
// file listed by FindFirstFileW and opened by its "\\?\" path for its size.
std::uint64_t BytesOpeningEveryFile(const std::wstring& folder) {
    std::uint64_t total = 0;
    WIN32_FIND_DATAW entry;
    const UniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!find) throw std::runtime_error("a folder of the tree does not list");
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            total += BytesOpeningEveryFile(path);
            continue;
        }
        const UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size;
        if (!file || !GetFileSizeEx(file.get(), &size)) throw std::runtime_error("a file of the tree does not open");
        total += static_cast<std::uint64_t>(size.QuadPart);
    } while (FindNextFileW(find.get(), &entry));
    return total;
}

// DIRSIZE reads the sizes of the listings and opens only folders: on a tree
// without links it agrees with the walk that opens every file, for names
// past MAX_PATH, names outside the ANSI code page, names with a short form
// of their own, names holding a colon and sparse files past 32 bits. Each
// file's size holds a bit no other size holds, so that any file missed or
// counted twice shows.
TEST(DirSize, ListedSizesAgreeWithAWalkThatOpensEveryFile) {
    if (Persona() == "win98") GTEST_SKIP() << "the 9x family's ANSI calls reach neither these names nor these depths";
    ScratchFolder folder("dirsize-listed");
    const std::wstring top = L"\\\\?\\" + std::wstring(folder.path().begin(), folder.path().end());
    const std::wstring longName(120, L'l');
    const struct {
        std::wstring path;  // below top; a final backslash makes a folder
        std::uint64_t size;
    } entries[] = {
        {L"plain.bin", 1},
        {L"empty.bin", 0},
        {longName + L"\\", 0},
        {longName + L"\\" + longName + L"\\", 0},
        {longName + L"\\" + longName + L"\\deep.bin", 2},
        {longName + L"\\" + longName + L".bin", 4},
        {L"\u0416\u4e2d\u00e9.bin", 8},
        {L"\u03a9 folder\\", 0},
        {L"\u03a9 folder\\\u05d0\u05d1.txt", 16},
        {L"a name with spaces and past eight.text", 32},
        {L"dots.in.the.name.bin", 64},
        {L"sparse.bin", (std::uint64_t{1} << 32) + 128},
        {L"\u03a9 folder\\sparse past four gigabytes.bin", std::uint64_t{1} << 33},
        // Under Wine a colon is a character of the name, as a script's
        // MAKEDUMMY "57r:q%M" makes it, and no open by name reaches it.
        {L"57r:q%M", 256},
        {L"fo:lder\\", 0},
        {L"fo:lder\\inner.bin", 512},
    };
    std::uint64_t expected = 0;
    for (const auto& e : entries) {
        const std::wstring path = top + L"\\" + e.path;
        if (path.back() == L'\\') {
            ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
            continue;
        }
        const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                            nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(e.size);
        ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.get()));
        expected += e.size;
    }
    ASSERT_GT((top + L"\\" + entries[4].path).size(), std::size_t{MAX_PATH});
    ASSERT_EQ(BytesOpeningEveryFile(top), expected);
    EXPECT_EQ(Call({"DIRSIZE", folder.path()}), std::to_string(expected));
}

}  // namespace
}  // namespace halvorix::test
