#include "host/Versions.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "HalvorixVersion.h"
#include "host/HostCall.h"
#include "host/Options.h"

namespace halvorix::host {
namespace {

// The file version of a module file as "MAJOR.MINOR.PATCH", or the empty text
// when the file has no readable version resource (why: in *why).
std::string FileVersionText(const std::string& path, std::string* why) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
        *why = WindowsErrorText(GetLastError(), path);
        return {};
    }
    std::vector<char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!::GetFileVersionInfoA(path.c_str(), 0, size, info.data()) ||
        !::VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof(VS_FIXEDFILEINFO)) {
        *why = WindowsErrorText(GetLastError(), path);
        return {};
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS));
}

}  // namespace

int PrintVersions(const std::string& dllPath) {
    std::printf("halvorix %s\n", HALVORIX_VERSION_TEXT);
    std::string why;
    const std::string libraryVersion = FileVersionText(dllPath, &why);
    if (libraryVersion.empty()) {
        std::fprintf(stderr, "halvorix: %s has no readable version resource (%s)\n", dllPath.c_str(), why.c_str());
        return kExitNoLibrary;
    }
    std::printf("%s %s\n", FileNameOf(dllPath).c_str(), libraryVersion.c_str());
    return 0;
}

}  // namespace halvorix::host
