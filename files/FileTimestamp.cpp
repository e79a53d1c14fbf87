// Setting a file's last-write time from a packed MS-DOS date and time.
#include "files/FileTimestamp.h"

#include <windows.h>

#include "base/WinResource.h"
#include "filesystem/NamedFile.h"

namespace halvorix {
namespace {

constexpr unsigned kDosDateShift = 16;
constexpr std::uint32_t kDosTimeMask = 0xFFFF;

// Runs one step with the error code cleared first, so that a code left by an
// earlier call cannot pass for the step's own; 0 when it succeeds, else the
// code it left. A step that fails without leaving one answers
// ERROR_INVALID_PARAMETER rather than 0, which scripts read as success:
// Wine's DosDateTimeToFileTime fails so for the packed date 0.
template <typename Step>
std::int32_t ErrorOf(Step step) {
    SetLastError(ERROR_SUCCESS);
    if (step()) return 0;
    const DWORD error = GetLastError();
    return static_cast<std::int32_t>(error != ERROR_SUCCESS ? error : ERROR_INVALID_PARAMETER);
}

}  // namespace

std::int32_t SetFileTimestamp(const std::string& path, std::uint32_t packedFileDate, const FileSystem& files) {
    const NamedFile named(path, files);
    UniqueHandle file;
    const std::int32_t opened = ErrorOf([&] {
        file = named.Create(GENERIC_WRITE, 0, OPEN_EXISTING);
        return file.valid();
    });
    if (opened != 0) return opened;

    const auto date = static_cast<WORD>(packedFileDate >> kDosDateShift);
    const auto time = static_cast<WORD>(packedFileDate & kDosTimeMask);
    FILETIME local{};
    FILETIME utc{};
    if (const std::int32_t e = ErrorOf([&] { return DosDateTimeToFileTime(date, time, &local) != FALSE; }); e != 0) {
        return e;
    }
    // The bias in force now, whatever the season of the date.
    if (const std::int32_t e = ErrorOf([&] { return LocalFileTimeToFileTime(&local, &utc) != FALSE; }); e != 0) {
        return e;
    }
    // No creation or last-access time: both stay as they are.
    return ErrorOf([&] { return SetFileTime(file.get(), nullptr, nullptr, &utc) != FALSE; });
}

}  // namespace halvorix
