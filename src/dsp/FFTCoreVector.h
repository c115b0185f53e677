#pragma once
// Four-float vector primitives of the FFT core, in two interchangeable flavours: SSE registers and a plain
// array. The kernels are templates over these types, so both paths run the same sequence of single-precision
// operations (no fused multiply-add) and give the same results. Runs on any thread; no allocation.

#include "dsp/ProcessorFeatures.h"

#include <cstring>

#if defined(__SSE2__) && ! defined(STRUMVEX_FFT_SCALAR_ONLY)
#include <xmmintrin.h>
#define STRUMVEX_FFT_HAS_SSE 1
#else
#define STRUMVEX_FFT_HAS_SSE 0
#endif
// The AVX radix passes are compiled for that target alone and chosen when the processor has it.
#if STRUMVEX_FFT_HAS_SSE && STRUMVEX_CAN_TARGET_AVX
#include <immintrin.h>
#define STRUMVEX_FFT_HAS_AVX 1
#else
#define STRUMVEX_FFT_HAS_AVX 0
#endif

namespace strumvex::fftcore
{

struct ScalarVec
{
    float v[4];
};

inline ScalarVec vzero (ScalarVec*) { return { { 0.0f, 0.0f, 0.0f, 0.0f } }; }
inline ScalarVec vset1 (ScalarVec*, float x) { return { { x, x, x, x } }; }
inline ScalarVec vload (ScalarVec*, const float* p)
{
    ScalarVec r;
    std::memcpy (r.v, p, sizeof (r.v));
    return r;
}
inline void vstore (float* p, const ScalarVec& a) { std::memcpy (p, a.v, sizeof (a.v)); }
inline ScalarVec vadd (const ScalarVec& a, const ScalarVec& b)
{
    return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } };
}
inline ScalarVec vsub (const ScalarVec& a, const ScalarVec& b)
{
    return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } };
}
inline ScalarVec vmul (const ScalarVec& a, const ScalarVec& b)
{
    return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } };
}
inline void vinterleave2 (const ScalarVec& a, const ScalarVec& b, ScalarVec& lo, ScalarVec& hi)
{
    const ScalarVec l { { a.v[0], b.v[0], a.v[1], b.v[1] } }, h { { a.v[2], b.v[2], a.v[3], b.v[3] } };
    lo = l;
    hi = h;
}
inline void vuninterleave2 (const ScalarVec& a, const ScalarVec& b, ScalarVec& even, ScalarVec& odd)
{
    const ScalarVec e { { a.v[0], a.v[2], b.v[0], b.v[2] } }, o { { a.v[1], a.v[3], b.v[1], b.v[3] } };
    even = e;
    odd = o;
}
inline ScalarVec vswaphl (const ScalarVec& a, const ScalarVec& b) { return { { b.v[0], b.v[1], a.v[2], a.v[3] } }; }
inline ScalarVec vreverse (const ScalarVec& a) { return { { a.v[3], a.v[2], a.v[1], a.v[0] } }; }
inline void vtranspose4 (ScalarVec& a, ScalarVec& b, ScalarVec& c, ScalarVec& d)
{
    ScalarVec* rows[4] = { &a, &b, &c, &d };
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
        {
            const float t = rows[i]->v[j];
            rows[i]->v[j] = rows[j]->v[i];
            rows[j]->v[i] = t;
        }
}

#if STRUMVEX_FFT_HAS_SSE
struct SseVec
{
    __m128 v;
};

inline SseVec vzero (SseVec*) { return { _mm_setzero_ps() }; }
inline SseVec vset1 (SseVec*, float x) { return { _mm_set1_ps (x) }; }
// Unaligned loads and stores cost the same as aligned ones on aligned data and keep odd callers safe.
inline SseVec vload (SseVec*, const float* p) { return { _mm_loadu_ps (p) }; }
inline void vstore (float* p, const SseVec& a) { _mm_storeu_ps (p, a.v); }
inline SseVec vadd (const SseVec& a, const SseVec& b) { return { _mm_add_ps (a.v, b.v) }; }
inline SseVec vsub (const SseVec& a, const SseVec& b) { return { _mm_sub_ps (a.v, b.v) }; }
inline SseVec vmul (const SseVec& a, const SseVec& b) { return { _mm_mul_ps (a.v, b.v) }; }
inline void vinterleave2 (const SseVec& a, const SseVec& b, SseVec& lo, SseVec& hi)
{
    const __m128 l = _mm_unpacklo_ps (a.v, b.v), h = _mm_unpackhi_ps (a.v, b.v);
    lo.v = l;
    hi.v = h;
}
inline void vuninterleave2 (const SseVec& a, const SseVec& b, SseVec& even, SseVec& odd)
{
    const __m128 e = _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0));
    const __m128 o = _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 1, 3, 1));
    even.v = e;
    odd.v = o;
}
inline SseVec vswaphl (const SseVec& a, const SseVec& b) { return { _mm_shuffle_ps (b.v, a.v, _MM_SHUFFLE (3, 2, 1, 0)) }; }
inline SseVec vreverse (const SseVec& a) { return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (0, 1, 2, 3)) }; }
inline void vtranspose4 (SseVec& a, SseVec& b, SseVec& c, SseVec& d) { _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v); }
#endif

template <class V>
inline V vmadd (const V& a, const V& b, const V& c)
{
    return vadd (vmul (a, b), c);
}

} // namespace strumvex::fftcore
