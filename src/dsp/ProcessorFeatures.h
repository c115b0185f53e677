#pragma once
// What the processor the program runs on offers, for code that carries a path compiled for an instruction set
// in functions of its own and chooses it at run time. Runs on any thread; no allocation.

namespace strumvex
{

/** True when the processor runs AVX instructions; asked once, the first time. */
inline bool ProcessorHasAvx()
{
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
    static const bool has = __builtin_cpu_supports ("avx");
    return has;
#else
    return false;
#endif
}

} // namespace strumvex
