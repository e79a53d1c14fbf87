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
