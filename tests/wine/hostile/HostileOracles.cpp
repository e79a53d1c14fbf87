#include "tests/wine/hostile/HostileOracles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include "filesystem/WidePath.h"
#include "base/WinResource.h"
#include "tests/wine/hostile/HostileSafety.h"
#include "tests/wine/hostile/HostileSandbox.h"

namespace halvorix::hostile {
namespace {

// The standard CRC-32 (reflected 0xEDB88320), bit by bit: slow, but plainly right.
std::uint32_t Crc32Update(std::uint32_t crc, const unsigned char* bytes, std::size_t count) {
    constexpr std::uint32_t kPolynomial = 0xEDB88320u;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1u)));
    }
    return crc;
}

char LocaleCharacter(LCTYPE what, char fallback) {
    char buffer[4] = {};
    return GetLocaleInfoA(GetThreadLocale(), what, buffer, 2) > 0 ? buffer[0] : fallback;
}

std::string DriveList(UINT type) {
    std::string list;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char root[] = {letter, ':', '\\', '\0'};
        if (GetDriveTypeA(root) != type) continue;
        if (!list.empty()) list += '|';
        list += letter;
    }
    return list;
}

}  // namespace

// The checksum of what the file holds, opened as CRC32 opens it (a name
// past MAX_PATH through its wide form, as the driver runs as the NT family);
// a file that does not open counts as empty.
std::uint32_t ChecksumAsLibraryReads(const std::string& path) {
    constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const std::optional<std::wstring> wide = WidePathPastAnsiLimit(path, FileSystem(FileFamily::kNt));
    UniqueHandle file(wide ? CreateFileW(wide->c_str(), GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)
                           : CreateFileA(path.c_str(), GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    std::uint32_t crc = 0xFFFFFFFFu;
    static unsigned char block[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), block, sizeof block, &got, nullptr) && got > 0) crc = Crc32Update(crc, block, got);
    return ~crc;
}

// The bytes of every file below a folder (the driver's folder holds no
// links), -1 for a path that is no folder.
std::int64_t TreeBytes(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return -1;
    std::string folder = path;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    std::int64_t total = 0;
    WIN32_FIND_DATAA entry;
    UniqueFind find(FindFirstFileA((folder + "\\*").c_str(), &entry));
    if (!find) return 0;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            total += std::max<std::int64_t>(0, TreeBytes(folder + "\\" + name));
        } else {
            total += (static_cast<std::int64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        }
    } while (FindNextFileA(find.get(), &entry));
    return total;
}

std::string HexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06lX", static_cast<unsigned long>(value));
    return text;
}

bool DriveHasMedium(char letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    ErrorModeScope quiet(SEM_FAILCRITICALERRORS);
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    return GetDiskFreeSpaceExA(root, &available, &total, &free) != FALSE;
}

AnswerContext MachineAnswerContext() {
    AnswerContext context;
    context.decimalSeparator = LocaleCharacter(LOCALE_SDECIMAL, '.');
    context.thousandsSeparator = LocaleCharacter(LOCALE_STHOUSAND, ',');
    static constexpr UINT kDriveTypes[] = {DRIVE_FIXED, DRIVE_CDROM, DRIVE_REMOVABLE, DRIVE_RAMDISK, DRIVE_REMOTE};
    static_assert(std::size(kDriveTypes) == kDriveKindCount);
    for (std::size_t i = 0; i < std::size(kDriveTypes); ++i) context.driveLists[i] = DriveList(kDriveTypes[i]);
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    context.ntFamily = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    const std::string large = FixtureBytes(kLargeFileBytes);
    context.largeFileCrc =
        ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(large.data()), large.size());
    return context;
}

}  // namespace halvorix::hostile
