#pragma once
// The gate that keeps the hostile driver's destructive calls inside its own
// folders and bounded in size and time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorix::hostile {

// Names of the driver's fixtures, relative to its folder (the current directory).
inline constexpr char kKeepFile[] = "keep.bin";        // recreated before every call that names it
// Large enough for CRC32 to read it side by side where two processors are
// allowed; named by CRC32 only.
inline constexpr char kLargeFile[] = "large.bin";
inline constexpr std::size_t kLargeFileBytes = 9 * 16 * 65521 + 1234;
inline constexpr char kNeverCreatedPrefix[] = "nx-";   // no call may create a name starting so
inline constexpr std::int32_t kMostDummyBytes = 8 << 20;
inline constexpr std::int32_t kMostShredPasses = 16;

// A console or port name (CON, NUL, COM1, LPT1.txt, CONIN$, ...) in any component.
bool NamesDevice(std::string_view path);
// Relative to the current directory and unable to leave it: no drive, no
// leading slash, no "..", no "::", no device name, no component of only dots
// and blanks other than ".".
bool IsSandboxRelative(std::string_view path);

// Folders on the small test media where destructive calls may go as well:
// the driver's folder on the full disk (F:\driver\) and the read-only
// disk's root (O:\), each ending in a backslash; empty: no such medium.
// Neither can take more than its 1 MiB, so sizes there are not bounded.
struct MediaFolders {
    std::string full;
    std::string readOnly;
};

// The rest of a path that begins with one of the media folders (compared
// without case), or nothing.
std::optional<std::string_view> BelowMediaFolder(std::string_view path, const MediaFolders& media);

// Why the call may not be made as it stands (touches something outside the
// driver's folders, could run for ever, could fill the disk); empty when it may.
std::string SafetyProblem(const std::vector<std::string>& texts, const MediaFolders& media = {});

}  // namespace halvorix::hostile
