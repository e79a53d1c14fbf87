#include "portable/CpuFeatures.h"

#include <gtest/gtest.h>

namespace halvorix {
namespace {

#ifdef HALVORIX_X86
// The compiler's own reading of CPUID and XCR0 (it, too, counts a feature
// whose register state the system does not save as absent).
TEST(DetectCpuFeatures, AgreesWithTheCompilersDetection) {
    __builtin_cpu_init();
    const CpuFeatures features = DetectCpuFeatures();
    EXPECT_EQ(features.pclmul, __builtin_cpu_supports("pclmul") != 0);
    EXPECT_EQ(features.sse41, __builtin_cpu_supports("sse4.1") != 0);
    EXPECT_EQ(features.avx2, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(features.avx2Clmul, __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq"));
    EXPECT_EQ(features.avx512bw, __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"));
    const bool avx512Clmul = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq");
    EXPECT_EQ(features.avx512Clmul, avx512Clmul);
}
#endif

}  // namespace
}  // namespace halvorix
