#pragma once
// A small Windows file system over Wine's: a library copy whose native file
// calls (bound through GetProcAddress) and whose writes, flushes and closes
// pass through stand-ins that answer, for the entries a test names, as
// Windows documents it where Wine 8 answers otherwise. Every other entry and
// every call not named below gets Wine's own answer.
//  - Reparse points: the listings mark a named entry with
//    FILE_ATTRIBUTE_REPARSE_POINT and its tag, and its handles answer the
//    tag. Wine lists Unix links to folders as reparse points with tag 0 and
//    no reparse file at all.
//  - A link opened with FILE_OPEN_REPARSE_POINT is the link itself. Wine
//    follows it, so the handle it gives is the target's: every call on it is
//    answered here for the link, and a deletion through it removes the link
//    from the Unix side (Wine 8 has no call that removes a link by itself),
//    never the target.
//  - A reparse point that is no link, opened with FILE_OPEN_REPARSE_POINT, is
//    the point itself, its filter bypassed: a write through that handle does
//    not reach the file's data.
//  - FileDispositionInformationEx, which Wine refuses with
//    STATUS_INVALID_PARAMETER (error 87), is accepted where switched on and
//    recorded with its flags.
//  - NTFS files: named data streams, each kept in a file of its own (Wine
//    keeps none: FileStreamInformation is answered STATUS_NOT_IMPLEMENTED
//    in dlls/ntdll/unix/file.c, and a name with a colon opens no stream),
//    listed through the file's handle and opened relative to it; the
//    compressed and sparse attributes, FSCTL_SET_COMPRESSION and
//    FSCTL_QUERY_ALLOCATED_RANGES (the server answers both
//    STATUS_NOT_SUPPORTED, default_fd_ioctl in server/fd.c). What the
//    library does to such a file and its streams is recorded in order.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filesystem/NtFileApi.h"  // the disposition flags recorded
#include "tests/support/LibraryCopy.h"

namespace halvorix::test {

// Reparse tags (ntifs.h names, values as [MS-FSCC] 2.1.2.1 "Reparse Tags" lists them).
inline constexpr ULONG kTagMountPoint = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT: junctions, mounted folders
inline constexpr ULONG kTagSymlink = 0xA000000C;     // IO_REPARSE_TAG_SYMLINK
inline constexpr ULONG kTagDedup = 0x80000013;       // IO_REPARSE_TAG_DEDUP
inline constexpr ULONG kTagCloud = 0x9000001A;       // IO_REPARSE_TAG_CLOUD
inline constexpr ULONG kTagCloud3 = 0x9000301A;      // IO_REPARSE_TAG_CLOUD_3

// A FILE_DISPOSITION_INFORMATION_EX flag the library never sets (ntddk.h name).
inline constexpr ULONG kDispositionIgnoreReadOnly = 0x10;  // FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE

struct StandInReparsePoint {
    std::string path;  // "S:\..." as the test names it
    ULONG tag = 0;     // a name-surrogate tag makes it a link (a Unix symlink the test made)
};

// A named data stream, its bytes kept in a file of its own: what the test
// finds there afterwards is what the stream's clusters held.
struct StandInStream {
    std::string name;          // as listed: ":Zone.Identifier:$DATA"
    std::string backing;       // "S:\..."
    bool otherFileId = false;  // its handle shows the backing file's own id, not the file's
    bool writesFail = false;   // every write to it fails, as on a full disk (ERROR_DISK_FULL)
};

struct StandInByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct StandInNtfsFile {
    std::string path;  // "S:\..."
    std::vector<StandInStream> streams{};
    // How the stream list is answered: with this status where it is not 0
    // (a file system without streams); STATUS_BUFFER_OVERFLOW for a buffer
    // smaller than listBytesNeeded; its last record's next offset leading
    // past the bytes written where listPastItsEnd; saying it wrote more
    // bytes than the buffer holds where listOverstated.
    NTSTATUS listStatus = 0;
    ULONG listBytesNeeded = 0;
    bool listPastItsEnd = false;
    bool listOverstated = false;
    // Shown on the handles of the file and its streams besides Wine's
    // (FILE_ATTRIBUTE_COMPRESSED, FILE_ATTRIBUTE_SPARSE_FILE).
    ULONG attributes = 0;
    bool compressionRefused = false;  // FSCTL_SET_COMPRESSION fails
    // A sparse file's ranges that hold data, as FSCTL_QUERY_ALLOCATED_RANGES
    // answers them, at most rangesPerAnswer at a time (then ERROR_MORE_DATA);
    // rangesRefused: it fails.
    std::vector<StandInByteRange> allocated{};
    std::size_t rangesPerAnswer = 64;
    bool rangesRefused = false;
};

struct StandInWindows {
    std::vector<StandInReparsePoint> reparsePoints{};
    bool extendedDisposition = false;  // Windows 10 1607 and later
    std::vector<StandInNtfsFile> ntfsFiles{};
};

struct StandInSeen {
    std::vector<ULONG> extendedDispositions;  // the flags of each one asked for, accepted or not
    int classicDispositions = 0;
    std::vector<std::string> linksRemoved;
    // Writes through a handle of a reparse point itself: they reached no
    // data of the file (a link's, a placeholder's or a deduplicated file's).
    std::vector<std::string> writesBesideTheData;
    std::vector<std::string> linkChanges;  // other changes asked of a link's own handle
    std::vector<std::string> linksListed;  // links listed through their own handles: walked into
    std::vector<std::string> linksOpened;  // links opened as themselves
    // What was done to the NTFS files and their streams, in order, each
    // stream named "main" or as listed: "write main 3E 0-5000" (one run of
    // one byte, contiguous writes joined), "flush main", "uncompress main",
    // "close :a:$DATA", "rename", "delete".
    std::vector<std::string> ntfsEvents;
};

extern StandInWindows g_windows;
extern StandInSeen g_windowsSeen;

// The library copy with the stand-ins, made on first use.
LibraryCopy& WindowsLibrary();

// Switches the stand-in to windows, what it saw so far forgotten.
void StandInFor(StandInWindows windows);

// Unix symbolic links for one scope, made from the Unix side (Windows
// programs under Wine cannot make one, nor remove one without its target),
// and removed as links when the scope ends. Declared after the scratch
// folder that holds them, so that they go first.
class UnixLinks {
public:
    UnixLinks() = default;
    UnixLinks(const UnixLinks&) = delete;
    UnixLinks& operator=(const UnixLinks&) = delete;
    ~UnixLinks();

    // A link at link (a "S:\..." name) to target (relative, in Unix form,
    // as ln takes it).
    void Make(const std::string& link, const std::string& target);

private:
    std::vector<std::string> made_;
};

}  // namespace halvorix::test
