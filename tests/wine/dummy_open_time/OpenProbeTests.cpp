// ISOPEN: a file is in use when it exists but does not open for reading
// with exclusive access.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST(IsOpen, AFileNoOneHoldsIsFree) {
    ScratchFolder folder("isopen-free");
    const std::string path = folder / "free.bin";
    WriteFileBytes(path, "free");
    EXPECT_EQ(Call({"ISOPEN", path}), "");
    // The probe leaves no handle behind: the file still opens exclusively.
    const UniqueHandle exclusive(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(exclusive.valid());
}

// Whatever sharing the holder allows, any handle with data or delete access
// keeps the exclusive probe out; one that reads only attributes does not
// take part in sharing at all (Windows and Wine alike).
TEST(IsOpen, AFileHeldOpenIsInUseWhateverItsSharing) {
    ScratchFolder folder("isopen-held");
    const std::string path = folder / "held.bin";
    WriteFileBytes(path, "held");
    struct Case {
        const char* what;
        DWORD access;
        DWORD share;
        const char* answer;
    };
    const Case cases[] = {
        {"read, no sharing", GENERIC_READ, 0, "1"},
        {"read, sharing reads", GENERIC_READ, FILE_SHARE_READ, "1"},
        {"read, sharing everything", GENERIC_READ, kShareAll, "1"},
        {"write, sharing everything", GENERIC_WRITE, kShareAll, "1"},
        {"read and write, sharing everything", GENERIC_READ | GENERIC_WRITE, kShareAll, "1"},
        {"delete only, sharing everything", DELETE, kShareAll, "1"},
        {"attributes only, no sharing", FILE_READ_ATTRIBUTES, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const UniqueHandle holder(
                CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder.valid());
            EXPECT_EQ(Call({"ISOPEN", path}), c.answer);
        }
        EXPECT_EQ(Call({"ISOPEN", path}), "") << "after the holder closed";
    }
}

TEST(IsOpen, MissingPathsAndFoldersAreNotInUse) {
    ScratchFolder folder("isopen-missing");
    MakeDirectory(folder / "sub");
    const UniqueHandle heldFolder(CreateFileA((folder / "sub").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(heldFolder.valid());
    const std::string paths[] = {
        folder / "missing.bin", folder / "missing\\file.bin", folder / "sub", folder / "sub\\", folder.path(),
        SandboxRoot(),          "",
    };
    for (const std::string& path : paths) EXPECT_EQ(Call({"ISOPEN", path}), "") << "path \"" << path << "\"";
}

}  // namespace
}  // namespace halvorix::test

namespace halvorix::test {
namespace {

// A file whose full name is past MAX_PATH, made and held through its wide
// form: the probe reaches it the same way (the ANSI calls could not, and
// would answer the empty text for it). Its Unix-side checks are in
// tests/wine/trees/every_name_tests.py.
TEST(IsOpen, AFileNamedPastMaxPathIsProbedToo) {
    ScratchFolder folder("isopen-long");
    const std::string longFolder = folder / std::string(200, 'L');
    const std::string path = longFolder + "\\" + std::string(100, 'M') + ".bin";
    ASSERT_GE(path.size(), static_cast<std::size_t>(MAX_PATH));
    const std::wstring wideFolder = L"\\\\?\\" + std::wstring(longFolder.begin(), longFolder.end());
    const std::wstring widePath = L"\\\\?\\" + std::wstring(path.begin(), path.end());
    ASSERT_TRUE(CreateDirectoryW(wideFolder.c_str(), nullptr));
    {
        const UniqueHandle made(CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(made.valid());
    }
    EXPECT_EQ(Call({"ISOPEN", path}), "");
    {
        const UniqueHandle held(CreateFileW(widePath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.valid());
        EXPECT_EQ(Call({"ISOPEN", path}), "1");
    }
    EXPECT_EQ(Call({"ISOPEN", path}), "");
}

}  // namespace
}  // namespace halvorix::test
