/*
 * Reads the CPU's instruction-set extensions through the compiler's builtins on x86-64 and keeps
 * them in one read-only record that every caller shares; on other targets each flag stays false.
 */
#include "cpu_features.hpp"

namespace csv_core::detail {
namespace {

CpuFeatures detect() {
    CpuFeatures f;
#if defined(__x86_64__)
    // The builtins also check that the operating system saves the wider registers.
    __builtin_cpu_init();
    f.avx2 = __builtin_cpu_supports("avx2");
    f.bmi = __builtin_cpu_supports("bmi");
    f.bmi2 = __builtin_cpu_supports("bmi2");
    f.popcnt = __builtin_cpu_supports("popcnt");
    f.pclmul = __builtin_cpu_supports("pclmul");
    f.avx512f = __builtin_cpu_supports("avx512f");
    f.avx512bw = __builtin_cpu_supports("avx512bw");
    f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
    f.avx512vbmi2 = __builtin_cpu_supports("avx512vbmi2");
#endif
    return f;
}

}  // namespace

const CpuFeatures& cpu_features() {
    // A function-local static runs detect on the first call only, and concurrent first callers
    // wait for it to finish.
    static const CpuFeatures features = detect();
    return features;
}

}  // namespace csv_core::detail
