#pragma once

// Compiles the function marked with it three times on x86-64: for AVX-512, for AVX2 with FMA and
// for the baseline; the loader picks the version the processor runs. Elsewhere it is the plain
// function. ThreadSanitizer does not start with the loader's resolvers in place: no clones there;
// NMATH_NO_SIMD_CLONES builds the baseline only (for its tests).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(NMATH_NO_SIMD_CLONES)
#define NMATH_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define NMATH_SIMD_CLONES
#endif
