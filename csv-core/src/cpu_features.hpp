#pragma once
// The instruction-set extensions the vector paths choose from, read from the CPU once for the
// whole engine. Each path combines the flags it needs into a level of its own.

namespace csv_core::detail {

// Which of the extensions used by the engine this CPU and its operating system support. All
// false off x86-64; SSE2 is part of x86-64 itself and not listed.
struct CpuFeatures {
    bool avx2 = false;
    bool bmi = false;
    bool bmi2 = false;
    bool popcnt = false;
    bool pclmul = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vbmi = false;
    bool avx512vbmi2 = false;
};

// This CPU's features, detected on the first call; safe from any thread.
const CpuFeatures& cpu_features();

}  // namespace csv_core::detail
