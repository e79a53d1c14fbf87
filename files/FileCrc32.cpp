#include "files/FileCrc32.h"

#include <windows.h>

#include <vector>

#include "base/WinResource.h"
#include "files/Crc32.h"
#include "files/NamedFile.h"

namespace halvorix {
namespace {

// The read block: 0xFFF1, the largest prime below 64 KiB, as scripts have
// always had it; every read asks for exactly this many bytes.
constexpr DWORD kReadBlock = 65521;
constexpr std::uint32_t kCrcInitial = 0xFFFFFFFFu;
constexpr std::uint32_t kCrcFinalXor = 0xFFFFFFFFu;

}  // namespace

std::uint32_t FileCrc32(const std::string& name, bool ntFamily) {
    std::uint32_t crc = kCrcInitial;
    // Past MAX_PATH the NT family reads the file through its wide name. On
    // the 9x family a name must fit MAX_PATH with its NUL, refused here so
    // that every system agrees: Wine 8's CreateFileA still opens a name of
    // exactly 260 characters and refuses longer ones with
    // ERROR_FILENAME_EXCED_RANGE.
    const NamedFile file(name, ntFamily);
    if (file.ansi() && name.size() >= MAX_PATH) return crc ^ kCrcFinalXor;

    // Reading and writing stay shared, so a file another program is writing
    // can still be checksummed; a missing file, a directory or one held
    // without read sharing fails here and gives the checksum of no bytes.
    const UniqueHandle opened(file.Create(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
    if (!opened) return crc ^ kCrcFinalXor;
    // Only files on a disk are read: a serial port (COM1, AUX), a pipe or a
    // console can keep the read, and so the host, waiting for ever.
    if (::GetFileType(opened.get()) != FILE_TYPE_DISK) return crc ^ kCrcFinalXor;

    // One block per call, on the heap rather than on a host thread's stack
    // of unknown size. Running out of memory here is the one failure raised.
    std::vector<unsigned char> block(kReadBlock);
    DWORD got = 0;
    // A failed read counts as the end of the file: the checksum covers the
    // bytes read before it.
    while (ReadFile(opened.get(), block.data(), kReadBlock, &got, nullptr) && got != 0) {
        crc = Crc32Update(crc, block.data(), got);
    }
    return crc ^ kCrcFinalXor;
}

}  // namespace halvorix
