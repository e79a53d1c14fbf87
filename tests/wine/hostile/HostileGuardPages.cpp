#include "tests/wine/hostile/HostileGuardPages.h"

#include <cstring>

namespace halvorix::hostile {

GuardPages::GuardPages() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<char*>(VirtualAlloc(nullptr, page_ * 2, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old = 0;
    if (base_ != nullptr) VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
}

GuardPages::~GuardPages() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
}

const char* GuardPages::Place(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& t : texts) {
        bytes += t;
        bytes += '\0';
    }
    if (base_ == nullptr || bytes.size() > page_) return nullptr;
    char* start = base_ + page_ - bytes.size();
    std::memcpy(start, bytes.data(), bytes.size());
    return start;
}

bool Readable(const char* p, std::size_t* readableBytes) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(p, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT) return false;
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if ((info.Protect & kReadable) == 0 || (info.Protect & PAGE_GUARD) != 0) return false;
    *readableBytes = static_cast<const char*>(info.BaseAddress) + info.RegionSize - p;
    return true;
}

}  // namespace halvorix::hostile
