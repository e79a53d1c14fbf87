// The one door to the wide form of a path, called directly: what the wide
// calls are handed for each kind of path the script may name, and where
// the ANSI calls serve instead.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "filesystem/WidePath.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(WidePath, ExtendedFormOfEachKindOfPath) {
    const struct {
        std::string path;
        std::optional<std::string> extended;
    } cases[] = {
        {"C:\\dir\\name.txt", "\\\\?\\C:\\dir\\name.txt"},
        {"C:/dir/name.txt", "\\\\?\\C:\\dir\\name.txt"},
        {"C:\\dir\\sub\\..\\.\\name.txt", "\\\\?\\C:\\dir\\name.txt"},
        {"\\\\server\\share\\name.txt", "\\\\?\\UNC\\server\\share\\name.txt"},
        {"\\\\.\\C:\\dir\\name.txt", "\\\\?\\C:\\dir\\name.txt"},
        // Prefixed: taken literally, "." and ".." included.
        {"\\\\?\\C:\\dir\\..\\name.txt", "\\\\?\\C:\\dir\\..\\name.txt"},
        {"\\??\\C:\\dir\\name.txt", "\\\\?\\C:\\dir\\name.txt"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<std::wstring> expected =
            c.extended ? std::optional<std::wstring>(Wide(*c.extended)) : std::nullopt;
        EXPECT_EQ(ExtendedWidePath(c.path), expected) << '"' << c.path << '"';
    }
}

TEST(WidePath, RelativePathsAreMadeFullAgainstTheCurrentDirectory) {
    ScratchFolder folder("widepath-relative");
    const CurrentDirectoryScope inside(folder.path());
    EXPECT_EQ(ExtendedWidePath("a\\b.txt"), L"\\\\?\\" + Wide(folder.path()) + L"\\a\\b.txt");
    EXPECT_EQ(ExtendedWidePath("..\\" + folder.path().substr(folder.path().rfind('\\') + 1)),
              L"\\\\?\\" + Wide(folder.path()));
}

// The ANSI calls take names below MAX_PATH characters; the wide form is
// handed out only past that, and only on the NT family.
TEST(WidePath, PastTheAnsiLimitOnlyOnTheNtFamily) {
    const FileSystem nt(FileFamily::kNt);
    const FileSystem windows9x(FileFamily::kWindows9x);
    const std::string justBelow = "C:\\" + std::string(MAX_PATH - 4, 'a');  // MAX_PATH - 1 characters
    const std::string atTheLimit = justBelow + "a";
    ASSERT_EQ(justBelow.size(), std::size_t{MAX_PATH} - 1);
    EXPECT_EQ(WidePathPastAnsiLimit(justBelow, nt), std::nullopt);
    EXPECT_EQ(WidePathPastAnsiLimit(atTheLimit, nt), L"\\\\?\\" + Wide(atTheLimit));
    EXPECT_EQ(WidePathPastAnsiLimit(atTheLimit, windows9x), std::nullopt);
    EXPECT_EQ(WidePathPastAnsiLimit("C:\\short.txt", nt), std::nullopt);
    EXPECT_EQ(WidePathPastAnsiLimit("\\\\?\\C:\\short.txt", nt), std::nullopt);
    EXPECT_EQ(WidePathPastAnsiLimit("", nt), std::nullopt);
    // Short as given, past the limit once made full.
    ScratchFolder folder("widepath-limit");
    const CurrentDirectoryScope inside(folder.path());
    const std::string relative(MAX_PATH - folder.path().size(), 'b');
    EXPECT_EQ(WidePathPastAnsiLimit(relative, nt), L"\\\\?\\" + Wide(folder.path()) + L"\\" + Wide(relative));
}

}  // namespace
}  // namespace halvorix::test
