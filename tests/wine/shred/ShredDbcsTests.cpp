// SHRED in a double-byte ANSI code page, as the 9x family, which renames the
// file by path: this program runs with the Unix locale ja_JP.UTF-8, which
// gives Wine the code page 932. There the character 0x95 0x5C ends in the
// byte of a backslash but is none, and a name beginning with it must still
// be wiped whole, in its own folder. A copy of the library whose MoveFileA
// passes every call on and notes it shows the names the file passed through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/LibraryCopy.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr UINT kJapaneseCodePage = 932;
#define HALVORIX_HYOU "\x95\x5c"  // U+8868, its trail byte 0x5C

// The characters of the names SHRED renames a file to.
constexpr char kWipeNameCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

std::vector<std::string> g_renamedTo;
decltype(&MoveFileA) g_realMoveFileA = nullptr;

BOOL WINAPI NotedMoveFileA(LPCSTR from, LPCSTR to) {
    g_renamedTo.emplace_back(to);
    return g_realMoveFileA(from, to);
}

LibraryCopy& RenameNotingLibrary() {
    static const std::unique_ptr<LibraryCopy> library = [] {
        auto copy = std::make_unique<LibraryCopy>("Halvorix.dll", "HalvorixRenameNoted.dll");
        g_realMoveFileA = copy->PatchKernel32("MoveFileA", &NotedMoveFileA);
        return copy;
    }();
    return *library;
}

TEST(ShredDbcs, WipesANameWhoseFirstCharacterEndsInTheByte5C) {
    ASSERT_EQ(GetACP(), kJapaneseCodePage) << "run with LOCPATH and LC_ALL=ja_JP.UTF-8 (see CMakeLists.txt)";
    ASSERT_EQ(Persona(), "win98") << "the 9x family renames by path";
    ScratchFolder folder("shred-dbcs");
    const std::string name = HALVORIX_HYOU ".txt";
    const std::string victim = folder / name;
    WriteFileBytes(victim, std::string(100, 'a'));
    g_renamedTo.clear();
    EXPECT_EQ(RenameNotingLibrary().Call({"SHRED", victim, "1"}), "");
    EXPECT_FALSE(PathExists(victim));
    ASSERT_FALSE(g_renamedTo.empty()) << "no rename was made";
    const std::string inFolder = folder.path() + "\\";
    for (const std::string& target : g_renamedTo) {
        ASSERT_EQ(target.compare(0, inFolder.size(), inFolder), 0) << target << ": not in the file's folder";
        EXPECT_EQ(target.find_first_not_of(kWipeNameCharacters, inFolder.size()), std::string::npos)
            << target << ": a name that keeps something of the old one";
    }
    EXPECT_EQ(g_renamedTo.front().size(), inFolder.size() + name.size()) << "the first name as long as the old one";
    EXPECT_EQ(g_renamedTo.back().size(), inFolder.size() + 1) << "the last name one character long";
}

}  // namespace
}  // namespace halvorix::test
