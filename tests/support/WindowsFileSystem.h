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
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/LibraryCopy.h"

namespace halvorix::test {

// Reparse tags (ntifs.h names, values as [MS-FSCC] 2.1.2.1 "Reparse Tags" lists them).
inline constexpr ULONG kTagMountPoint = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT: junctions, mounted folders
inline constexpr ULONG kTagSymlink = 0xA000000C;     // IO_REPARSE_TAG_SYMLINK
inline constexpr ULONG kTagDedup = 0x80000013;       // IO_REPARSE_TAG_DEDUP
inline constexpr ULONG kTagCloud = 0x9000001A;       // IO_REPARSE_TAG_CLOUD
inline constexpr ULONG kTagCloud3 = 0x9000301A;      // IO_REPARSE_TAG_CLOUD_3

// FILE_DISPOSITION_INFORMATION_EX flags (ntddk.h names).
inline constexpr ULONG kDispositionDelete = 0x1;           // FILE_DISPOSITION_DELETE
inline constexpr ULONG kDispositionPosixSemantics = 0x2;   // FILE_DISPOSITION_POSIX_SEMANTICS
inline constexpr ULONG kDispositionIgnoreReadOnly = 0x10;  // FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE

struct StandInReparsePoint {
    std::string path;  // "S:\..." as the test names it
    ULONG tag = 0;     // a name-surrogate tag makes it a link (a Unix symlink the test made)
};

struct StandInWindows {
    std::vector<StandInReparsePoint> reparsePoints;
    bool extendedDisposition = false;  // Windows 10 1607 and later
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
