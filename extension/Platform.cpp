#include "extension/Platform.h"

#include "extension/ResourceIds.h"
#include "extension/LocaleSettings.h"

namespace halvorix {
namespace {

// The record size GetVersionExA is asked with: OSVERSIONINFOA.
constexpr DWORD kVersionInfoSize = sizeof(OSVERSIONINFOA);
static_assert(kVersionInfoSize == 148);

OSVERSIONINFOA QueryVersion(BOOL* ok) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = kVersionInfoSize;
    const BOOL result = ::GetVersionExA(&info);
    if (ok != nullptr) *ok = result;
    return info;
}

}  // namespace

Platform ReadPlatform(HMODULE library) {
    Platform platform;
    BOOL ok = FALSE;
    const OSVERSIONINFOA version = QueryVersion(&ok);
    const bool ntFamily = ok && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    platform.files = FileSystem(ntFamily ? FileFamily::kNt : FileFamily::kWindows9x);
    platform.numbers = ReadLocaleNumberSettings();
    platform.diskFreeSpaceEx = BindDiskFreeSpaceEx();
    platform.longPathName = BindLongPathName();
    // A missing string leaves the suffix empty.
    ::LoadStringA(library, IDS_TYPENAME_SUFFIX, platform.typeNameSuffix, kTypeNameSuffixCapacity);
    return platform;
}

std::int32_t QueryOsMajorVersion() { return static_cast<std::int32_t>(QueryVersion(nullptr).dwMajorVersion); }

}  // namespace halvorix
