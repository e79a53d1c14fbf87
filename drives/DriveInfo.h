#pragma once
#include <cstdint>
#include <string>

namespace halvorix {

// "C|D|F": the letters whose GetDriveTypeA value equals driveType.
std::string DriveLettersOfType(unsigned driveType);

// True when the drive of that letter holds a readable medium; false for a
// character that is not an ASCII letter.
bool DriveHasDisk(char letter);

// Size of the medium in drive 1 (A) to 26 (Z), or -1.
std::int64_t DriveTotalBytes(int driveNumber);

// Settles, once at load, which free-space query DriveTotalBytes uses:
// GetDiskFreeSpaceExA when kernel32 exports it, else GetDiskFreeSpaceA.
void SelectFreeSpaceQuery();

// The GetDiskFreeSpaceA form of DriveTotalBytes: sectors per cluster times
// bytes per sector (32-bit) times total clusters (64-bit), or -1.
std::int64_t DriveTotalBytesByClusters(int driveNumber);

}  // namespace halvorix
