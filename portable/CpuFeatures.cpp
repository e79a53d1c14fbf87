#include "portable/CpuFeatures.h"

#ifdef HALVORIX_X86
#include <cpuid.h>
#endif

namespace halvorix {

CpuFeatures DetectCpuFeatures() {
    CpuFeatures features;
#ifdef HALVORIX_X86
    constexpr unsigned kPclmulBit = 1u << 1;     // CPUID.1:ECX
    constexpr unsigned kSse41Bit = 1u << 19;     // CPUID.1:ECX
    constexpr unsigned kOsxsaveBit = 1u << 27;   // CPUID.1:ECX
    constexpr unsigned kAvxBit = 1u << 28;       // CPUID.1:ECX
    constexpr unsigned kAvx2Bit = 1u << 5;       // CPUID.7.0:EBX
    constexpr unsigned kAvx512fBit = 1u << 16;   // CPUID.7.0:EBX
    constexpr unsigned kAvx512bwBit = 1u << 30;  // CPUID.7.0:EBX
    constexpr unsigned kAvx512vlBit = 1u << 31;  // CPUID.7.0:EBX
    constexpr unsigned kVpclmulBit = 1u << 10;   // CPUID.7.0:ECX
    constexpr unsigned kYmmStateBits = 0x6;      // XCR0: SSE and AVX state
    // XCR0: SSE, AVX, opmask, upper halves of ZMM0-15, ZMM16-31.
    constexpr unsigned kZmmStateBits = 0xE6;

    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return features;
    features.pclmul = (c & kPclmulBit) != 0;
    features.sse41 = (c & kSse41Bit) != 0;
    const bool avx = (c & kAvxBit) != 0;
    unsigned xcr0 = 0;
    if ((c & kOsxsaveBit) != 0) {
        unsigned high = 0;
        __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        features.avx2 = avx && (xcr0 & kYmmStateBits) == kYmmStateBits && (b & kAvx2Bit) != 0;
        features.avx2Clmul = features.avx2 && (c & kVpclmulBit) != 0;
        const bool zmmState = (xcr0 & kZmmStateBits) == kZmmStateBits;
        const unsigned avx512bw = kAvx512fBit | kAvx512bwBit;
        features.avx512bw = (b & avx512bw) == avx512bw && zmmState;
        const unsigned avx512 = avx512bw | kAvx512vlBit;
        features.avx512Clmul = (b & avx512) == avx512 && (c & kVpclmulBit) != 0 && zmmState;
    }
#endif
    return features;
}

}  // namespace halvorix
