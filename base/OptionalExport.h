#pragma once
// The one way the library and its host bind a function at run time: by its
// export name, typed by the function's own declaration, null when the module
// lacks it. Functions that some supported systems lack (GetDiskFreeSpaceExA,
// GetLongPathNameA and IsProcessorFeaturePresent are missing from Windows 95)
// are bound so rather than imported, which would keep the library from loading
// there at all.
#include <windows.h>

namespace halvorix {

//   auto f = BindExport<decltype(&::GetDiskFreeSpaceExA)>(module, "GetDiskFreeSpaceExA");
template <typename FunctionPointer>
FunctionPointer BindExport(HMODULE module, const char* exportName) noexcept {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<FunctionPointer>(reinterpret_cast<void*>(::GetProcAddress(module, exportName)));
}

// An export of kernel32, which is mapped into every Win32 process before any
// of its code runs: GetModuleHandleA finds it, takes no reference (nothing to
// give back) and loads nothing, so this is safe in DllMain too.
template <typename FunctionPointer>
FunctionPointer Kernel32Export(const char* exportName) noexcept {
    return BindExport<FunctionPointer>(::GetModuleHandleA("kernel32.dll"), exportName);
}

}  // namespace halvorix
