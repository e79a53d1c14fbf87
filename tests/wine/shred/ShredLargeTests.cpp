// A file of more than 2 GiB is overwritten over its whole length and then
// deleted. Its size does not fit 32 signed bits: read that way it would seem
// negative and the file would be deleted with its data intact. Slow: the
// passes really write the bytes (about 20 s here).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31;
constexpr std::uint64_t kLargeSize = kTwoGiB + 4096 + 17;  // low half 0x80001011
constexpr DWORD kCheckBlock = 1 << 20;

void SeekTo(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    ASSERT_TRUE(SetFilePointerEx(file, position, nullptr, FILE_BEGIN));
}

// Sparse apart from a few marked bytes around the 2 GiB boundary.
void MakeLargeFile(const std::string& path) {
    const UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid());
    SeekTo(file.get(), kLargeSize);
    ASSERT_TRUE(SetEndOfFile(file.get()));
    for (const std::uint64_t offset : {std::uint64_t{0}, kTwoGiB - 1, kTwoGiB, kLargeSize - 1}) {
        SeekTo(file.get(), offset);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), "M", 1, &written, nullptr));
    }
}

// Length and every byte, read through the link.
void ExpectAllLastPassBytes(const std::string& path) {
    const UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    ASSERT_TRUE(file.valid());
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file.get(), &size));
    ASSERT_EQ(static_cast<std::uint64_t>(size.QuadPart), kLargeSize);
    std::vector<unsigned char> block(kCheckBlock);
    std::uint64_t offset = 0;
    DWORD got = 0;
    while (ReadFile(file.get(), block.data(), kCheckBlock, &got, nullptr) && got > 0) {
        const auto end = block.begin() + got;
        const auto other = std::find_if(block.begin(), end, [](unsigned char b) { return b != 0xC1; });
        ASSERT_EQ(other, end) << "byte at " << offset + (other - block.begin()) << " is "
                              << static_cast<int>(*other);
        offset += got;
    }
    EXPECT_EQ(offset, kLargeSize);
}

TEST(ShredLarge, FileBeyondTwoGibibytesIsOverwrittenInFullAndDeleted) {
    ScratchFolder folder("shred-large");
    const std::string victim = folder / "large.bin";
    const std::string witness = folder / "witness.bin";
    MakeLargeFile(victim);
    ASSERT_TRUE(CreateHardLinkA(witness.c_str(), victim.c_str(), nullptr));
    EXPECT_EQ(Call({"SHRED", victim, "1"}), "");
    EXPECT_FALSE(PathExists(victim));
    ExpectAllLastPassBytes(witness);
    ASSERT_TRUE(DeleteFileA(witness.c_str()));
}

}  // namespace
}  // namespace halvorix::test
