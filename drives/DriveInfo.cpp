#include "drives/DriveInfo.h"

#include <windows.h>

#include "base/AsciiText.h"
#include "base/OptionalExport.h"
#include "base/WinResource.h"

namespace halvorix {
namespace {

constexpr char kFirstDriveLetter = 'A';
constexpr char kLastDriveLetter = 'Z';
constexpr char kDriveListSeparator = '|';
constexpr std::int64_t kNoDriveTotal = -1;

std::string RootPath(char letter) { return {letter, ':', '\\'}; }

std::string RootPathOfDrive(int driveNumber) {
    return RootPath(static_cast<char>(kFirstDriveLetter - 1 + driveNumber));
}

// The GetDiskFreeSpaceA form: sectors per cluster times bytes per sector
// (32-bit) times total clusters (64-bit), or -1.
std::int64_t DriveTotalBytesByClusters(int driveNumber) {
    const std::string root = RootPathOfDrive(driveNumber);
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!::GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
        return kNoDriveTotal;
    }
    const std::uint32_t clusterBytes = sectorsPerCluster * bytesPerSector;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(clusterBytes) * totalClusters);
}

}  // namespace

DiskFreeSpaceExProc BindDiskFreeSpaceEx() { return Kernel32Export<DiskFreeSpaceExProc>("GetDiskFreeSpaceExA"); }

std::string DriveLettersOfType(unsigned driveType) {
    std::string list;
    for (char letter = kFirstDriveLetter; letter <= kLastDriveLetter; ++letter) {
        // Wine takes the kind from HKLM\Software\Wine\Drives; a CD or
        // removable letter keeps its kind even when its folder is missing,
        // while an unmapped letter gives DRIVE_NO_ROOT_DIR.
        if (::GetDriveTypeA(RootPath(letter).c_str()) != driveType) continue;
        if (!list.empty()) list.push_back(kDriveListSeparator);
        list.push_back(letter);
    }
    return list;
}

bool DriveHasDisk(char letter, DiskFreeSpaceExProc diskFreeSpaceEx) {
    if (!IsAsciiLetter(letter)) return false;
    const int driveNumber = UpperAscii(letter) - (kFirstDriveLetter - 1);
    // No "insert a disk" dialog while the drive is asked; the host's mode
    // comes back on every path.
    const ErrorModeScope quiet(SEM_FAILCRITICALERRORS);
    return DriveTotalBytes(driveNumber, diskFreeSpaceEx) != kNoDriveTotal;
}

std::int64_t DriveTotalBytes(int driveNumber, DiskFreeSpaceExProc diskFreeSpaceEx) {
    if (diskFreeSpaceEx == nullptr) return DriveTotalBytesByClusters(driveNumber);
    const std::string root = RootPathOfDrive(driveNumber);
    ULARGE_INTEGER freeToCaller{};
    ULARGE_INTEGER total{};
    // A letter whose folder is missing fails here with error 3 under Wine.
    if (!diskFreeSpaceEx(root.c_str(), &freeToCaller, &total, nullptr)) return kNoDriveTotal;
    return static_cast<std::int64_t>(total.QuadPart);
}

}  // namespace halvorix
