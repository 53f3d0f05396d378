#pragma once

// The engine's hot loops are built twice where the compiler can pick a build at run time:
// for the baseline instruction set and for AVX2. Both builds do the same operations in
// the same order (AVX2 alone brings no fused multiply-add), so they give the same bits;
// the wider one only does more of them at a time.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define CALVERIN_AVX2_BUILD [[gnu::target ("avx2")]]
#else
 #define CALVERIN_AVX2_BUILD
#endif

// True when this machine runs the AVX2 builds.
[[nodiscard]] inline bool machineRunsAvx2Builds() noexcept
{
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}
