#pragma once
// What the processor and the operating system let vector kernels use (the
// choice among kernels is portable/KernelChoice.h). Code outside
// target-attributed functions stays baseline i686, so the library loads and
// runs on processors without these instructions.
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
    bool avx512bw = false;     // AVX512F and AVX512BW, with the ZMM state saved
    bool avx512Clmul = false;  // AVX512F/BW/VL and VPCLMULQDQ, with the ZMM state saved
};

// All false on processors other than x86.
CpuFeatures DetectCpuFeatures();

}  // namespace halvorix
