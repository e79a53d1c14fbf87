// SHRED where Unix permissions hold (run as an unprivileged user: as root
// Wine opens read-only files for writing all the same).
#include <gtest/gtest.h>

#include <string>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

// Whether this process is refused writing a read-only file at all.
bool ReadOnlyHolds(const ScratchFolder& folder) {
    const std::string probe = folder / "probe.bin";
    WriteFileBytes(probe, "p");
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    bool refused = false;
    {
        const UniqueHandle opened(
            CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        refused = !opened;
    }
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return refused;
}

TEST(ShredAccess, ReadOnlyFileKeepsItsBytesAndItsName) {
    ScratchFolder folder("shred-access");
    ASSERT_TRUE(ReadOnlyHolds(folder)) << "read-only files open for writing here: run as an unprivileged user";
    const std::string bytes(3000, 'r');
    struct Case {
        const char* what;
        DWORD attributes;
        bool shredded;
    };
    // The writable file shows that this user can shred at all here.
    const Case cases[] = {
        {"writable", FILE_ATTRIBUTE_NORMAL, true},
        {"read-only", FILE_ATTRIBUTE_READONLY, false},
        {"read-only, hidden and system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = folder / "target.bin";
        const std::string witness = folder / "witness.bin";
        WriteFileBytes(file, bytes);
        ASSERT_TRUE(CreateHardLinkA(witness.c_str(), file.c_str(), nullptr));
        ASSERT_TRUE(SetFileAttributesA(file.c_str(), c.attributes));
        EXPECT_EQ(Call({"SHRED", file, "1"}), "");
        EXPECT_EQ(PathExists(file), !c.shredded);
        EXPECT_EQ(ReadFileBytes(witness), c.shredded ? std::string(bytes.size(), static_cast<char>(0xC1)) : bytes);
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesA(witness.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
        ASSERT_TRUE(DeleteFileA(witness.c_str()));
    }
}

}  // namespace
}  // namespace halvorix::test
