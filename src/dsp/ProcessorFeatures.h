#pragma once
// What the processor the program runs on offers, for code that carries a path compiled for an instruction set
// in functions of its own and chooses it at run time. Runs on any thread; no allocation.

// Builds that can compile single functions for AVX while the rest of the program stays on the baseline
// instruction set; STRUMVEX_AVX_TARGET marks such a function, which only runs where ProcessorHasAvx() says so.
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define STRUMVEX_CAN_TARGET_AVX 1
#define STRUMVEX_AVX_TARGET __attribute__ ((target ("avx")))
// A function compiled for AVX2 (among its instructions the gathers), which only runs where ProcessorHasAvx2() says so.
#define STRUMVEX_AVX2_TARGET __attribute__ ((target ("avx2")))
// A function written once for both paths: inlined whole into the baseline function and into the one compiled for
// AVX or AVX2, so that each runs it compiled for its own instruction set.
#define STRUMVEX_BOTH_PATHS_INLINE inline __attribute__ ((always_inline))
#else
#define STRUMVEX_CAN_TARGET_AVX 0
#define STRUMVEX_BOTH_PATHS_INLINE inline
#endif

namespace strumvex
{

/** True when the processor runs AVX instructions; asked once, the first time. */
inline bool ProcessorHasAvx()
{
#if STRUMVEX_CAN_TARGET_AVX
    static const bool has = __builtin_cpu_supports ("avx");
    return has;
#else
    return false;
#endif
}

/** True when the processor runs AVX2 instructions; asked once, the first time. */
inline bool ProcessorHasAvx2()
{
#if STRUMVEX_CAN_TARGET_AVX
    static const bool has = __builtin_cpu_supports ("avx2");
    return has;
#else
    return false;
#endif
}

} // namespace strumvex
