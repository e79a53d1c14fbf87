#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace halvorix {

// "C|D|F": the letters whose GetDriveTypeA value equals driveType.
std::string DriveLettersOfType(unsigned driveType);

// The free-space query of systems that have it (Windows 95 lacks it).
using DiskFreeSpaceExProc = decltype(&::GetDiskFreeSpaceExA);

// GetDiskFreeSpaceExA when kernel32 exports it, else null: then
// GetDiskFreeSpaceA serves. Safe while the loader runs a library's start-up.
DiskFreeSpaceExProc BindDiskFreeSpaceEx();

// True when the drive of that letter holds a readable medium; false for a
// character that is not an ASCII letter.
bool DriveHasDisk(char letter, DiskFreeSpaceExProc diskFreeSpaceEx);

// Size of the medium in drive 1 (A) to 26 (Z), or -1: through
// diskFreeSpaceEx, or GetDiskFreeSpaceA when that is null.
std::int64_t DriveTotalBytes(int driveNumber, DiskFreeSpaceExProc diskFreeSpaceEx);

}  // namespace halvorix
