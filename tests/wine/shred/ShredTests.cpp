// SHRED seen from outside: a hard link made before the call keeps the file's
// data reachable after its name is deleted, so it shows what the last pass
// left on every byte, and that the length never changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr char kLastPassByte = static_cast<char>(0xC1);

// Bytes that no pass writes, so untouched data is told from overwritten data.
std::string Original(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

class ShredFixture : public ::testing::Test {
protected:
    ScratchFolder folder{"shred"};
    const std::string victim = folder / "victim.bin";
    const std::string witness = folder / "witness.bin";

    // Writes the file, links the witness to it, and shreds it.
    std::string ShredLinked(const std::string& bytes, const std::string& passes) {
        WriteFileBytes(victim, bytes);
        if (!CreateHardLinkA(witness.c_str(), victim.c_str(), nullptr)) {
            ADD_FAILURE() << "cannot link " << witness << " (" << GetLastError() << ")";
        }
        return Call({"SHRED", victim, passes});
    }
};

TEST_F(ShredFixture, LastPassCoversTheWholeLengthAndTheNameGoes) {
    struct Case {
        const char* what;
        std::size_t size;
        const char* passes;
    };
    const Case cases[] = {
        {"passes left empty", 100, ""},
        {"one short write of 100 bytes", 100, "1"},
        {"one byte", 1, "1"},
        {"a block less one byte", 4095, "1"},
        {"two whole blocks", 8192, "1"},
        {"two blocks and 17 bytes", 8192 + 17, "1"},
        {"count 3: six passes", 8192 + 17, "3"},
        {"negative count: two passes", 100, "-5"},
        {"hexadecimal count", 4096 + 1, "$2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShredLinked(Original(c.size), c.passes), "");
        EXPECT_FALSE(PathExists(victim));
        EXPECT_EQ(ReadFileBytes(witness), std::string(c.size, kLastPassByte));
        ASSERT_TRUE(DeleteFileA(witness.c_str()));
    }
}

TEST_F(ShredFixture, ZeroPassesDeleteWithoutWriting) {
    const std::string bytes = Original(8192 + 17);
    EXPECT_EQ(ShredLinked(bytes, "0"), "");
    EXPECT_FALSE(PathExists(victim));
    EXPECT_EQ(ReadFileBytes(witness), bytes);
}

TEST_F(ShredFixture, EmptyFileIsDeleted) {
    EXPECT_EQ(ShredLinked("", "1"), "");
    EXPECT_FALSE(PathExists(victim));
    EXPECT_EQ(ReadFileBytes(witness), "");
}

TEST_F(ShredFixture, PassesThatAreNoNumberLeaveTheFile) {
    const std::string bytes = Original(300);
    for (const char* passes : {"abc", "1 ", " -", "2147483648"}) {
        SCOPED_TRACE(passes);
        WriteFileBytes(victim, bytes);
        EXPECT_EQ(Call({"SHRED", victim, passes}), "");
        ASSERT_TRUE(PathExists(victim));
        EXPECT_EQ(ReadFileBytes(victim), bytes);
    }
}

// A handle of this process, even one that shares everything, keeps the
// exclusive open from succeeding: nothing is written and nothing deleted.
TEST_F(ShredFixture, FileHeldOpenStaysIntact) {
    const std::string bytes = Original(5000);
    WriteFileBytes(victim, bytes);
    for (const char* passes : {"1", "0"}) {
        SCOPED_TRACE(passes);
        {
            const UniqueHandle held(CreateFileA(victim.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.valid());
            EXPECT_EQ(Call({"SHRED", victim, passes}), "");
        }
        ASSERT_TRUE(PathExists(victim));
        EXPECT_EQ(ReadFileBytes(victim), bytes);
        // Not renamed either: no name of the file's own length made of one character.
        EXPECT_FALSE(PathExists(folder / "0000000000"));
        EXPECT_FALSE(PathExists(folder / "1111111111"));
    }
}

// Sizes whose low 32 bits read as zero or negative are still contents to
// overwrite: the file is opened (which fails here, as the test holds it open)
// instead of being deleted unread. Sparse, so nothing is really written.
TEST_F(ShredFixture, SizesPastThirtyTwoBitsAreContents) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    for (const std::uint64_t size : {2 * kGiB, 3 * kGiB, 4 * kGiB, 4 * kGiB + 17}) {
        SCOPED_TRACE(size);
        MakeSparseFile(victim, size);
        {
            // Shares deleting too: a delete without the open would succeed.
            const UniqueHandle held(CreateFileA(victim.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.valid());
            EXPECT_EQ(Call({"SHRED", victim, "1"}), "");
        }
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExA(victim.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, size);
        ASSERT_TRUE(DeleteFileA(victim.c_str()));
    }
}

TEST_F(ShredFixture, NamesThatAreNoFileChangeNothing) {
    const std::string bystander = folder / "bystander.bin";
    const std::string sub = folder / "sub";
    const std::string bytes = Original(700);
    WriteFileBytes(bystander, bytes);
    MakeDirectory(sub);
    WriteFileBytes(sub + "\\inside.bin", bytes);
    // A pattern names its first match for the size, but no file is opened or
    // deleted under a name with wildcards.
    for (const std::string& name : {folder / "missing.bin", sub, sub + "\\", folder / "*.bin", folder / "by?tander.bin",
                                    folder / "*", std::string()}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Call({"SHRED", name, "1"}), "");
        EXPECT_EQ(ReadFileBytes(bystander), bytes);
        EXPECT_EQ(ReadFileBytes(sub + "\\inside.bin"), bytes);
        EXPECT_TRUE(PathExists(sub));
    }
}

}  // namespace
}  // namespace halvorix::test
