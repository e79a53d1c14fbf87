#include "base/Processors.h"

#include <windows.h>

#include <bit>
#include <cstdint>

namespace halvorix {

unsigned ProcessorsAllowed() {
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
    return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
}

}  // namespace halvorix
