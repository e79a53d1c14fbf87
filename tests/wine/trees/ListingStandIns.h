#pragma once
// A copy of the library whose directory functions are stand-ins that pass
// every call on to Windows, except that the listing of one folder stops
// with a chosen error. The stand-ins also count listings under way, so
// the tests see that every listing ends, and that none is under way while
// DELTREE deletes. Both routes are stood in for: the program runs as the NT
// family (listings through a folder's handle, NtQueryDirectoryFile, bound
// through GetProcAddress) and as win98 (FindFirstFileA and FindNextFileA).
// On the NT route the stand-ins of the native open, query and change also
// make what Wine cannot show of the walk by handle: a name that changes
// hands between the listing and the open, a listing that says link where the
// open finds none, a handle that hides the read-only attribute, a delete
// that reports success and does nothing; and they note every open relative
// to a folder that would follow a link, and try to rename the tree while
// DELTREE is inside it.
#include <winternl.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/LibraryCopy.h"

namespace halvorix::test {

using Listing = std::vector<std::string>;

struct ListingLog {
    std::string breakIn;          // the listing of this folder, and of no other, breaks off
    int entriesBeforeBreak = 0;   // FindNextFileA calls (one entry each) that still succeed there
    DWORD breakError = 0;
    NTSTATUS breakStatus = 0;     // the same error as the native listing gives it
    std::set<HANDLE> breaking;
    int nextCalls = 0;
    Listing listedBeforeBreak;    // names other than "." and ".." it returned
    int openFinds = 0;
    int mostOpenWhileChanging = 0;
};
extern ListingLog g_log;

// What the stand-ins of the native calls make happen on the NT route, each
// entry named by its full name ("S:\...").
struct NativeFaults {
    std::string swapBeforeOpen{};  // before this folder is opened, swapIn takes its name and it goes to parking
    std::string swapIn{};
    std::string parking{};
    std::string listedAsLink{};   // every listing shows this entry as a link
    bool hideReadOnly = false;  // no handle shows the read-only attribute
    std::string deleteIgnored{};  // a delete of this entry through its handle reports success and does nothing
    std::string renameWhileIn{};  // when an entry of this folder is opened, the folder is renamed to renamedTo
    std::string renamedTo{};
};
struct NativeSeen {
    std::vector<std::string> followingOpens;  // opened relative to a folder without FILE_OPEN_REPARSE_POINT
    bool swapped = false;
    bool renameTried = false;
    bool renamed = false;
};
extern NativeFaults g_native;
extern NativeSeen g_nativeSeen;

// The library copy with the stand-ins, made on first use.
LibraryCopy& StandInLibrary();

// The listing of breakIn stops with error after entriesBeforeBreak entries
// (FindNextFileA calls, one entry each); the log starts afresh.
void BreakListing(const std::string& breakIn, int entriesBeforeBreak, DWORD error);

}  // namespace halvorix::test
