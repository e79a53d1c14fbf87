#pragma once
// What the processor and the operating system let vector kernels use, and
// the choice of the fastest kernel of a list that this machine runs. Code
// outside target-attributed functions stays baseline i686, so the library
// loads and runs on processors without these instructions.
#include <atomic>
#include <span>

#if defined(__i386__) || defined(__x86_64__)
#define HALVORIX_X86 1
#endif

// Vector kernels are reached through function pointers from code that may
// run on a stack aligned to 4 bytes only (Windows makes no promise for 32-bit
// threads); they realign on entry so that spills are safe.
#ifdef __i386__
#define HALVORIX_VECTOR_ENTRY __attribute__((force_align_arg_pointer))
#else
#define HALVORIX_VECTOR_ENTRY
#endif

namespace halvorix {

// From CPUID and, where the operating system enables XSAVE, XCR0. A feature
// whose registers the system does not save across task switches (the YMM or
// ZMM state missing from XCR0) counts as absent; systems without XSAVE,
// Windows 9x and NT 4.0 among them, never set OSXSAVE. Whether the system
// saves the XMM registers at all is not something CPUID can tell.
struct CpuFeatures {
    bool pclmul = false;
    bool sse41 = false;
    bool avx2 = false;         // with the YMM state saved
    bool avx2Clmul = false;    // AVX2 and VPCLMULQDQ (VEX, 256 bits), with the YMM state saved
    bool avx512Clmul = false;  // AVX512F/BW/VL and VPCLMULQDQ, with the ZMM state saved
};

// All false on processors other than x86.
CpuFeatures DetectCpuFeatures();

// The first kernel of a fastest-first list that usable(kernel) accepts, or
// the list's last, which must run everywhere.
template <typename Kernel, typename Usable>
const Kernel& FirstUsableKernel(std::span<const Kernel> kernels, Usable usable) {
    for (const Kernel& candidate : kernels) {
        if (usable(candidate)) return candidate;
    }
    return kernels.back();
}

// The kernel choose() gives, settled on first use and kept in selected. A
// race can only store the same answer twice.
template <typename Kernel, typename Choose>
const Kernel& SettleKernel(std::atomic<const Kernel*>& selected, Choose choose) {
    const Kernel* kernel = selected.load(std::memory_order_relaxed);
    if (kernel == nullptr) {
        kernel = &choose();
        selected.store(kernel, std::memory_order_relaxed);
    }
    return *kernel;
}

// FirstUsableKernel settled on first use and kept in selected.
template <typename Kernel, typename Usable>
const Kernel& SelectKernel(std::atomic<const Kernel*>& selected, std::span<const Kernel> kernels, Usable usable) {
    return SettleKernel(selected, [&]() -> const Kernel& { return FirstUsableKernel(kernels, usable); });
}

// The same with the first kernel whose supported() says yes.
template <typename Kernel>
const Kernel& SelectKernel(std::atomic<const Kernel*>& selected, std::span<const Kernel> kernels) {
    return SelectKernel(selected, kernels, [](const Kernel& k) { return k.supported(); });
}

}  // namespace halvorix
