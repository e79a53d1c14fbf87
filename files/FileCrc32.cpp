#include "files/FileCrc32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "filesystem/FilePosition.h"
#include "base/Processors.h"
#include "base/WinResource.h"
#include "portable/Crc32.h"
#include "filesystem/NamedFile.h"

namespace halvorix {
namespace {

// The read block: 0xFFF1, the largest prime below 64 KiB, as scripts have
// always had it; every read asks for exactly this many bytes.
constexpr DWORD kReadBlock = 65521;
constexpr std::uint32_t kCrcInitial = 0xFFFFFFFFu;
constexpr std::uint32_t kCrcFinalXor = 0xFFFFFFFFu;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// With more than one processor the file is read in pieces of whole blocks,
// each by the first reader free: the calling thread and helper threads with
// handles of their own. Reading and checksumming one thread's block then
// overlaps another's; a read of a cached file is a copy the reading thread
// makes itself, so more readers go faster (docs/developer.md has the
// figures). A piece of 16 blocks (about 1 MiB) costs one seek and keeps
// the readers apart; at least 4 pieces a reader pay for a thread and a
// second open, a few server round trips under Wine.
constexpr std::uint64_t kPieceBytes = 16 * std::uint64_t{kReadBlock};
constexpr std::uint64_t kLeastBytesPerReader = 4 * kPieceBytes;
constexpr unsigned kMostReaders = 4;
// Spins before each yield while a helper finishes its last piece.
constexpr int kSpinsBeforeYield = 2000;

// How one piece's reading ended.
enum class PieceEnd : unsigned char {
    kWhole,    // every byte of the piece read
    kNoBytes,  // a read gave none or failed: the checksum ends with this piece
    kShort,    // a read gave fewer bytes than asked (the file may be growing)
};

struct Piece {
    std::uint32_t crc = 0;  // register from zero over the bytes read
    std::uint64_t bytes = 0;
    PieceEnd end = PieceEnd::kNoBytes;
};

// The work the readers share: pieces taken in file order, each once.
struct SharedReading {
    explicit SharedReading(std::size_t count) : pieces(count) {}
    std::vector<Piece> pieces;
    std::atomic<std::uint32_t> next{0};
    // Set when a piece ended before its last byte: later pieces are not
    // taken, as the checksum ends there.
    std::atomic<bool> ended{false};
};

// The single-thread rule: blocks until a read gives no bytes; a failed read
// counts as one.
std::uint32_t ReadToTheEnd(HANDLE file, unsigned char* block, std::uint32_t crc) {
    DWORD got = 0;
    while (::ReadFile(file, block, kReadBlock, &got, nullptr) && got != 0) crc = Crc32Update(crc, block, got);
    return crc;
}

Piece ReadPiece(HANDLE file, unsigned char* block, std::uint64_t start, bool last) {
    Piece piece;
    if (!SeekFromStart(file, start)) return piece;
    if (last) {
        // The last piece runs to the end as the single-thread rule does,
        // following a file that grows.
        piece.crc = 0;
        DWORD got = 0;
        while (::ReadFile(file, block, kReadBlock, &got, nullptr) && got != 0) {
            piece.crc = Crc32Update(piece.crc, block, got);
            piece.bytes += got;
        }
        return piece;
    }
    while (piece.bytes < kPieceBytes) {
        DWORD got = 0;
        if (!::ReadFile(file, block, kReadBlock, &got, nullptr) || got == 0) return piece;
        piece.crc = Crc32Update(piece.crc, block, got);
        piece.bytes += got;
        if (got != kReadBlock) {
            piece.end = PieceEnd::kShort;
            return piece;
        }
    }
    piece.end = PieceEnd::kWhole;
    return piece;
}

void ReadPieces(SharedReading& shared, HANDLE file, unsigned char* block) {
    const std::size_t count = shared.pieces.size();
    while (!shared.ended.load(std::memory_order_relaxed)) {
        const std::uint32_t index = shared.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= count) return;
        Piece& piece = shared.pieces[index];
        piece = ReadPiece(file, block, index * kPieceBytes, index + 1 == count);
        if (piece.end != PieceEnd::kWhole) shared.ended.store(true, std::memory_order_relaxed);
    }
}

// One helper thread: its handle on the file, its block, and the flag it
// raises when it has stored its last piece.
struct Helper {
    SharedReading* shared = nullptr;
    UniqueHandle file;
    std::vector<unsigned char> block;
    std::atomic<bool> finished{false};
    UniqueHandle thread;
};

DWORD WINAPI HelperMain(LPVOID parameter) {
    Helper& helper = *static_cast<Helper*>(parameter);
    ReadPieces(*helper.shared, helper.file.get(), helper.block.data());
    helper.finished.store(true, std::memory_order_release);
    return 0;
}

// The helpers of one call, each joined before the owner goes: the wait for
// its last piece spins, then yields (looking at each yield whether the
// thread ended without finishing), and the thread's handle is waited on only
// once the helper has finished, so the wait returns at once.
class Helpers {
public:
    Helpers() = default;
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;
    ~Helpers() { JoinAll(); }

    std::vector<std::unique_ptr<Helper>>& list() { return helpers_; }

    void JoinAll() noexcept {
        for (const std::unique_ptr<Helper>& helper : helpers_) {
            if (!helper->thread) continue;
            for (int spins = 0; !helper->finished.load(std::memory_order_acquire); ++spins) {
                if (spins < kSpinsBeforeYield) {
                    YieldProcessor();
                    continue;
                }
                if (::WaitForSingleObject(helper->thread.get(), 0) == WAIT_OBJECT_0) break;
                ::Sleep(0);
            }
            ::WaitForSingleObject(helper->thread.get(), INFINITE);
            helper->thread.reset();
        }
    }

private:
    std::vector<std::unique_ptr<Helper>> helpers_;
};

// The same file as the first handle's: the same volume and file index. A
// file system that gives no index cannot tell, and so is read by one reader.
bool IsSameFile(const BY_HANDLE_FILE_INFORMATION& first, HANDLE other) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(other, &info)) return false;
    return info.dwVolumeSerialNumber == first.dwVolumeSerialNumber && info.nFileIndexHigh == first.nFileIndexHigh &&
           info.nFileIndexLow == first.nFileIndexLow;
}

// Opens helpers' handles on the same file, as many as are wanted and can be
// had; the first that cannot be opened, or opens another file, ends the list.
void OpenHelpers(const NamedFile& file, const BY_HANDLE_FILE_INFORMATION& info, unsigned wanted, SharedReading& shared,
                 std::vector<std::unique_ptr<Helper>>& helpers) {
    for (unsigned i = 0; i < wanted; ++i) {
        auto helper = std::make_unique<Helper>();
        helper->shared = &shared;
        helper->file = file.Create(GENERIC_READ, kShareReadWrite, OPEN_EXISTING);
        if (!helper->file || !IsSameFile(info, helper->file.get())) return;
        helper->block.resize(kReadBlock);
        helpers.push_back(std::move(helper));
    }
}

// The file read in pieces by the calling thread and its helpers, the piece
// registers joined in file order from the first piece on. The checksum
// covers the same bytes as the single-thread rule: it ends with the first
// piece whose read gave none; after a piece that a short read cut, the
// calling thread goes on alone from where the file stands.
std::uint32_t ReadSideBySide(const NamedFile& file, HANDLE opened, const BY_HANDLE_FILE_INFORMATION& info,
                             std::uint64_t size, unsigned readers, std::vector<unsigned char>& block) {
    SharedReading shared(static_cast<std::size_t>(size / kPieceBytes) + 1);
    Helpers helpers;
    OpenHelpers(file, info, readers - 1, shared, helpers.list());
    for (const std::unique_ptr<Helper>& helper : helpers.list()) {
        DWORD id = 0;
        helper->thread.reset(::CreateThread(nullptr, 0, &HelperMain, helper.get(), 0, &id));
        if (!helper->thread) break;  // the readers started so far share the pieces
    }
    ReadPieces(shared, opened, block.data());
    helpers.JoinAll();

    std::uint32_t crc = kCrcInitial;
    for (std::size_t i = 0; i < shared.pieces.size(); ++i) {
        const Piece& piece = shared.pieces[i];
        crc = Crc32Join(crc, piece.crc, piece.bytes);
        if (piece.end == PieceEnd::kWhole) continue;
        if (piece.end == PieceEnd::kShort && SeekFromStart(opened, i * kPieceBytes + piece.bytes)) {
            crc = ReadToTheEnd(opened, block.data(), crc);
        }
        break;
    }
    return crc;
}

}  // namespace

std::uint32_t FileCrc32(const std::string& name, const FileSystem& files) {
    // Past MAX_PATH the NT family reads the file through its wide name. On
    // the 9x family a name must fit MAX_PATH with its NUL, refused here so
    // that every system agrees: Wine 8's CreateFileA still opens a name of
    // exactly 260 characters and refuses longer ones with
    // ERROR_FILENAME_EXCED_RANGE.
    const NamedFile file(name, files);
    if (file.ansi() && name.size() >= MAX_PATH) return kCrcInitial ^ kCrcFinalXor;

    // Reading and writing stay shared, so a file another program is writing
    // can still be checksummed; a missing file, a directory or one held
    // without read sharing fails here and gives the checksum of no bytes.
    const UniqueHandle opened = file.Create(GENERIC_READ, kShareReadWrite, OPEN_EXISTING);
    if (!opened) return kCrcInitial ^ kCrcFinalXor;
    // Only files on a disk are read: a serial port (COM1, AUX), a pipe or a
    // console can keep the read, and so the host, waiting for ever.
    if (::GetFileType(opened.get()) != FILE_TYPE_DISK) return kCrcInitial ^ kCrcFinalXor;

    // One block per reader, on the heap rather than on a host thread's stack
    // of unknown size. Running out of memory here is the one failure raised.
    std::vector<unsigned char> block(kReadBlock);

    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(opened.get(), &info) && (info.nFileIndexHigh | info.nFileIndexLow) != 0) {
        const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        const std::uint64_t worthwhile = size / kLeastBytesPerReader;
        const unsigned readers =
            static_cast<unsigned>(std::min<std::uint64_t>({ProcessorsAllowed(), kMostReaders, worthwhile}));
        if (readers >= 2) return ReadSideBySide(file, opened.get(), info, size, readers, block) ^ kCrcFinalXor;
    }
    // A failed read counts as the end of the file: the checksum covers the
    // bytes read before it.
    return ReadToTheEnd(opened.get(), block.data(), kCrcInitial) ^ kCrcFinalXor;
}

}  // namespace halvorix
