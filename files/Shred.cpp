#include "files/Shred.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/WinResource.h"

namespace halvorix {
namespace {

constexpr DWORD kShredBlockSize = 4096;
// Bitwise complements of each other; the last pass always writes kOddPassByte.
constexpr unsigned char kEvenPassByte = 0x3E;
constexpr unsigned char kOddPassByte = 0xC1;
static_assert(static_cast<unsigned char>(~kEvenPassByte) == kOddPassByte);

constexpr std::int64_t kPassesForNegativeCount = 2;

// Deletes the file when the scope ends, once armed; declared before the file
// handle, so the handle is closed first.
class DeleteWhenDone {
public:
    explicit DeleteWhenDone(const NamedFile& file) noexcept : file_(file) {}
    DeleteWhenDone(const DeleteWhenDone&) = delete;
    DeleteWhenDone& operator=(const DeleteWhenDone&) = delete;
    ~DeleteWhenDone() {
        if (armed_) file_.Delete();  // its result is not reported
    }
    void Arm() noexcept { armed_ = true; }

private:
    const NamedFile& file_;
    bool armed_ = false;
};

// One pass from the start of the file. Write and flush results are not
// examined: a failing write neither stops this pass nor the ones after it.
void OverwriteOnce(HANDLE file, std::uint64_t size, const std::vector<unsigned char>& block) {
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    const std::uint64_t wholeBlocks = size / kShredBlockSize;
    const auto rest = static_cast<DWORD>(size % kShredBlockSize);
    DWORD written = 0;
    for (std::uint64_t i = 0; i < wholeBlocks; ++i) {
        ::WriteFile(file, block.data(), kShredBlockSize, &written, nullptr);
    }
    if (rest > 0) ::WriteFile(file, block.data(), rest, &written, nullptr);
    ::FlushFileBuffers(file);
}

constexpr char kWinInitFile[] = "WININIT.INI";
constexpr char kRenameSection[] = "Rename";

// The lines of [Rename] as "key=value" texts, each ended by a NUL, without
// the final NUL of the list.
std::string RenameSection() {
    std::vector<char> buffer(4096);
    for (;;) {
        const DWORD length = ::GetPrivateProfileSectionA(kRenameSection, buffer.data(),
                                                         static_cast<DWORD>(buffer.size()), kWinInitFile);
        // A section that does not fit comes back cut, its length the size less 2.
        if (length + 2 < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::int64_t FindFileSize(const NamedFile& file) {
    // No "insert a disk" box for removable or CD drives without a medium.
    ErrorModeScope errorMode(SEM_FAILCRITICALERRORS);
    std::uint64_t size = 0;
    const UniqueFind find(file.FindFirst(size));
    if (!find) return -1;
    return static_cast<std::int64_t>(size);
}

void ShredFile(const std::string& path, std::int32_t count, bool ntFamily) {
    const NamedFile named(path, ntFamily);
    // The whole 64-bit size is overwritten. Taking only its low 32 bits as a
    // signed number would delete a 3 GiB file without writing a byte (the
    // size reads negative) and overwrite only the first gigabyte of a 5 GiB one.
    const std::int64_t size = FindFileSize(named);
    if (size <= 0) {
        // Missing, empty, or a directory: nothing to overwrite.
        named.Delete();
        return;
    }
    // Widened before doubling, so the largest counts do not overflow.
    const std::int64_t passes = count < 0 ? kPassesForNegativeCount : std::int64_t{2} * count;

    DeleteWhenDone deleteAtEnd(named);
    const UniqueHandle file(named.Create(GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING));
    // Read-only, in use or denied: nothing has been written and nothing is deleted.
    if (!file) return;
    deleteAtEnd.Arm();

    std::vector<unsigned char> block(kShredBlockSize);
    for (std::int64_t pass = passes; pass >= 1; --pass) {
        std::fill(block.begin(), block.end(), pass % 2 == 0 ? kEvenPassByte : kOddPassByte);
        OverwriteOnce(file.get(), static_cast<std::uint64_t>(size), block);
    }
}

bool DeleteOnReboot(const std::string& path, bool ntFamily) {
    if (ntFamily) return NamedFile(path, ntFamily).DeleteAtRestart();
    // The 9x start-up deletes every "NUL=path" line of [Rename], but a
    // profile string write would replace an earlier request's line with the
    // new one (and still report success). So the section is read, the line
    // appended, and the whole section written back. A bare file name: the
    // profile service puts it in the Windows folder.
    std::string section = RenameSection();
    section += "NUL=";
    section += path;
    section.push_back('\0');
    section.push_back('\0');
    return ::WritePrivateProfileSectionA(kRenameSection, section.data(), kWinInitFile) != 0;
}

}  // namespace halvorix
