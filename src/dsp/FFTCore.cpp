#include "dsp/FFTCore.h"
#include "dsp/FFTCoreVector.h"
#include "dsp/ProcessorFeatures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace strumvex
{
using namespace fftcore;

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

template <class V>
struct CV
{
    V r, i;
};

template <class V>
inline V load (const float* p)
{
    return vload (static_cast<V*> (nullptr), p);
}
template <class V>
inline V bcast (float x)
{
    return vset1 (static_cast<V*> (nullptr), x);
}
template <class V>
inline CV<V> loadc (const float* p)
{
    return { load<V> (p), load<V> (p + 4) };
}
template <class V>
inline void storec (float* p, const CV<V>& a)
{
    vstore (p, a.r);
    vstore (p + 4, a.i);
}
template <class V>
inline CV<V> cadd (const CV<V>& a, const CV<V>& b)
{
    return { vadd (a.r, b.r), vadd (a.i, b.i) };
}
template <class V>
inline CV<V> csub (const CV<V>& a, const CV<V>& b)
{
    return { vsub (a.r, b.r), vsub (a.i, b.i) };
}
// a x w, or a x conj(w) for the backward direction.
template <class V, bool Conj>
inline CV<V> cmul (const CV<V>& a, const V& wr, const V& wi)
{
    if constexpr (Conj)
        return { vadd (vmul (a.r, wr), vmul (a.i, wi)), vsub (vmul (a.i, wr), vmul (a.r, wi)) };
    else
        return { vsub (vmul (a.r, wr), vmul (a.i, wi)), vadd (vmul (a.r, wi), vmul (a.i, wr)) };
}
// -i a and +i a
template <class V>
inline CV<V> mulMinusI (const CV<V>& a)
{
    return { a.i, vsub (vzero (static_cast<V*> (nullptr)), a.r) };
}
template <class V>
inline CV<V> mulPlusI (const CV<V>& a)
{
    return { vsub (vzero (static_cast<V*> (nullptr)), a.i), a.r };
}

//==============================================================================
// Lane passes: self-sorting radix passes over elements of 8 floats (four real parts, four imaginary parts),
// one independent sequence per lane. A pass of radix p over length L with stride s reads element
// q + s (pp + r L/p) and writes element q + s (p pp + k).

template <class V, bool Inv, bool Twiddled>
inline void radix4Column (const float* in, float* out, size_t inStep, size_t outStep, int s, const V* w)
{
    for (int q = 0; q < s; ++q)
    {
        const float* a = in + 8 * (size_t) q;
        float* o = out + 8 * (size_t) q;
        const CV<V> x0 = loadc<V> (a), x1 = loadc<V> (a + inStep), x2 = loadc<V> (a + 2 * inStep),
                    x3 = loadc<V> (a + 3 * inStep);
        const CV<V> s02 = cadd (x0, x2), d02 = csub (x0, x2), s13 = cadd (x1, x3), d13 = csub (x1, x3);
        const CV<V> y0 = cadd (s02, s13), y2 = csub (s02, s13);
        CV<V> y1, y3;
        if constexpr (Inv)
        {
            y1 = cadd (d02, mulPlusI (d13));
            y3 = cadd (d02, mulMinusI (d13));
        }
        else
        {
            y1 = cadd (d02, mulMinusI (d13));
            y3 = cadd (d02, mulPlusI (d13));
        }
        storec (o, y0);
        if constexpr (Twiddled)
        {
            storec (o + outStep, cmul<V, Inv> (y1, w[0], w[1]));
            storec (o + 2 * outStep, cmul<V, Inv> (y2, w[2], w[3]));
            storec (o + 3 * outStep, cmul<V, Inv> (y3, w[4], w[5]));
        }
        else
        {
            storec (o + outStep, y1);
            storec (o + 2 * outStep, y2);
            storec (o + 3 * outStep, y3);
        }
    }
}

template <class V, bool Inv, bool Twiddled>
inline void radix2Column (const float* in, float* out, size_t inStep, size_t outStep, int s, const V* w)
{
    for (int q = 0; q < s; ++q)
    {
        const float* a = in + 8 * (size_t) q;
        float* o = out + 8 * (size_t) q;
        const CV<V> x0 = loadc<V> (a), x1 = loadc<V> (a + inStep);
        storec (o, cadd (x0, x1));
        if constexpr (Twiddled)
            storec (o + outStep, cmul<V, Inv> (csub (x0, x1), w[0], w[1]));
        else
            storec (o + outStep, csub (x0, x1));
    }
}

template <class V, bool Inv, bool Twiddled>
inline void radix3Column (const float* in, float* out, size_t inStep, size_t outStep, int s, const V* w)
{
    const V half = bcast<V> (0.5f), root = bcast<V> (0.866025403784438646763723170753f);
    for (int q = 0; q < s; ++q)
    {
        const float* a = in + 8 * (size_t) q;
        float* o = out + 8 * (size_t) q;
        const CV<V> x0 = loadc<V> (a), x1 = loadc<V> (a + inStep), x2 = loadc<V> (a + 2 * inStep);
        const CV<V> t = cadd (x1, x2);
        const CV<V> y0 = cadd (x0, t);
        const CV<V> m { vsub (x0.r, vmul (half, t.r)), vsub (x0.i, vmul (half, t.i)) };
        const CV<V> d = csub (x1, x2);
        const CV<V> rd { vmul (root, d.r), vmul (root, d.i) };
        // forward: y1 = m - i rd, y2 = m + i rd; backward the other way round
        const CV<V> mi = Inv ? mulPlusI (rd) : mulMinusI (rd);
        const CV<V> y1 = cadd (m, mi), y2 = csub (m, mi);
        storec (o, y0);
        if constexpr (Twiddled)
        {
            storec (o + outStep, cmul<V, Inv> (y1, w[0], w[1]));
            storec (o + 2 * outStep, cmul<V, Inv> (y2, w[2], w[3]));
        }
        else
        {
            storec (o + outStep, y1);
            storec (o + 2 * outStep, y2);
        }
    }
}

template <class V, bool Inv, int Radix>
void runPassOf (int L, int s, const float* tw, const float* x, float* y)
{
    const int m = L / Radix;
    const size_t inStep = 8 * (size_t) s * (size_t) m;
    const size_t outStep = 8 * (size_t) s;
    V w[2 * (Radix - 1)];
    for (int pp = 0; pp < m; ++pp)
    {
        const float* in = x + 8 * (size_t) s * (size_t) pp;
        float* out = y + 8 * (size_t) s * (size_t) Radix * (size_t) pp;
        constexpr auto column = [] (auto twiddled, const float* i, float* o, size_t is, size_t os, int st, const V* t) {
            if constexpr (Radix == 4)
                radix4Column<V, Inv, decltype (twiddled)::value> (i, o, is, os, st, t);
            else if constexpr (Radix == 2)
                radix2Column<V, Inv, decltype (twiddled)::value> (i, o, is, os, st, t);
            else
                radix3Column<V, Inv, decltype (twiddled)::value> (i, o, is, os, st, t);
        };
        if (pp == 0)
        {
            column (std::false_type {}, in, out, inStep, outStep, s, w);
            continue;
        }
        const float* t = tw + 2 * (size_t) (Radix - 1) * (size_t) pp;
        for (int k = 0; k < 2 * (Radix - 1); ++k)
            w[k] = bcast<V> (t[k]);
        column (std::true_type {}, in, out, inStep, outStep, s, w);
    }
}

// The radix is a template argument of the pass, so that its twiddles are taken without a loop or a choice
// per column.
template <class V, bool Inv>
void runPass (int radix, int L, int s, const float* tw, const float* x, float* y)
{
    switch (radix)
    {
        case 4: runPassOf<V, Inv, 4> (L, s, tw, x, y); break;
        case 2: runPassOf<V, Inv, 2> (L, s, tw, x, y); break;
        default: runPassOf<V, Inv, 3> (L, s, tw, x, y); break;
    }
}

// The forward passes over an input whose elements from some index on are zero, which they do not read. A
// column of radix 2 or 4 of which only the first live inputs can be other than zero leaves the sums with the
// others out: every value is the whole column's but for the sign of a zero, which no magnitude shows (and of
// a value not a number).
template <class V, int Radix, int Live, bool Twiddled>
inline void partialColumn (const float* in, float* out, size_t inStep, size_t outStep, int s, const V* w)
{
    static_assert (Live >= 1 && Live < Radix && (Radix == 2 || Radix == 4));
    for (int q = 0; q < s; ++q)
    {
        const float* a = in + 8 * (size_t) q;
        float* o = out + 8 * (size_t) q;
        const CV<V> x0 = loadc<V> (a);
        CV<V> y0 = x0, y1 = x0, y2 = x0, y3 = x0;
        if constexpr (Live >= 2)
        {
            const CV<V> x1 = loadc<V> (a + inStep);
            CV<V> s02 = x0, d02 = x0;
            if constexpr (Live == 3)
            {
                const CV<V> x2 = loadc<V> (a + 2 * inStep);
                s02 = cadd (x0, x2);
                d02 = csub (x0, x2);
            }
            y0 = cadd (s02, x1);
            y2 = csub (s02, x1);
            y1 = cadd (d02, mulMinusI (x1));
            y3 = cadd (d02, mulPlusI (x1));
        }
        storec (o, y0);
        if constexpr (Twiddled)
        {
            storec (o + outStep, cmul<V, false> (y1, w[0], w[1]));
            if constexpr (Radix == 4)
            {
                storec (o + 2 * outStep, cmul<V, false> (y2, w[2], w[3]));
                storec (o + 3 * outStep, cmul<V, false> (y3, w[4], w[5]));
            }
        }
        else
        {
            storec (o + outStep, y1);
            if constexpr (Radix == 4)
            {
                storec (o + 2 * outStep, y2);
                storec (o + 3 * outStep, y3);
            }
        }
    }
}

// Radix 3: the inputs past live are zeros put in their place, through the whole column's operations.
template <class V, int Live, bool Twiddled>
inline void partialRadix3Column (const float* in, float* out, size_t inStep, size_t outStep, int s, const V* w)
{
    static_assert (Live == 1 || Live == 2);
    const V half = bcast<V> (0.5f), root = bcast<V> (0.866025403784438646763723170753f);
    const V zero = vzero (static_cast<V*> (nullptr));
    for (int q = 0; q < s; ++q)
    {
        const float* a = in + 8 * (size_t) q;
        float* o = out + 8 * (size_t) q;
        const CV<V> x0 = loadc<V> (a), x1 = Live == 2 ? loadc<V> (a + inStep) : CV<V> { zero, zero }, x2 { zero, zero };
        const CV<V> t = cadd (x1, x2);
        const CV<V> y0 = cadd (x0, t);
        const CV<V> m { vsub (x0.r, vmul (half, t.r)), vsub (x0.i, vmul (half, t.i)) };
        const CV<V> d = csub (x1, x2);
        const CV<V> rd { vmul (root, d.r), vmul (root, d.i) };
        const CV<V> mi = mulMinusI (rd);
        const CV<V> y1 = cadd (m, mi), y2 = csub (m, mi);
        storec (o, y0);
        if constexpr (Twiddled)
        {
            storec (o + outStep, cmul<V, false> (y1, w[0], w[1]));
            storec (o + 2 * outStep, cmul<V, false> (y2, w[2], w[3]));
        }
        else
        {
            storec (o + outStep, y1);
            storec (o + 2 * outStep, y2);
        }
    }
}

// The inputs of a first-pass column (s = 1) whose last one is the input's last element, of which only the
// first valid floats are read: the column's live inputs side by side, that element's other floats zero.
struct EdgeColumn
{
    alignas (32) float elements[4 * 8];

    const float* gather (const float* in, size_t inStep, int live, int valid)
    {
        for (int r = 0; r < live; ++r)
        {
            const float* e = in + (size_t) r * inStep;
            for (int f = 0; f < 8; ++f)
                elements[8 * r + f] = r < live - 1 || f < valid ? e[f] : 0.0f;
        }
        return elements;
    }
};

// One column of a pruned pass with live inputs.
template <class V, int Radix, int Live, bool Twiddled>
inline void prunedColumn (const float* in, float* out, size_t inStep, size_t outStep, int s, const V* w)
{
    if constexpr (Live == Radix && Radix == 4)
        radix4Column<V, false, Twiddled> (in, out, inStep, outStep, s, w);
    else if constexpr (Live == Radix && Radix == 2)
        radix2Column<V, false, Twiddled> (in, out, inStep, outStep, s, w);
    else if constexpr (Live == Radix)
        radix3Column<V, false, Twiddled> (in, out, inStep, outStep, s, w);
    else if constexpr (Radix == 3)
        partialRadix3Column<V, Live, Twiddled> (in, out, inStep, outStep, s, w);
    else
        partialColumn<V, Radix, Live, Twiddled> (in, out, inStep, outStep, s, w);
}

// The columns from .. to - 1 of a pruned pass, which all have Live inputs.
template <class V, int Radix, int Live>
void prunedColumns (int from, int to, int m, int s, const float* tw, const float* x, float* y, int rows, int lastValid)
{
    if constexpr (Live >= 1 && Live <= Radix)
    {
        const size_t inStep = 8 * (size_t) s * (size_t) m;
        const size_t outStep = 8 * (size_t) s;
        V w[2 * (Radix - 1)];
        EdgeColumn edge;
        for (int pp = from; pp < to; ++pp)
        {
            const float* in = x + 8 * (size_t) s * (size_t) pp;
            float* out = y + 8 * (size_t) s * (size_t) Radix * (size_t) pp;
            size_t step = inStep;
            if (lastValid < 8 && s == 1 && pp + (Live - 1) * m == rows - 1)
            {
                in = edge.gather (in, inStep, Live, lastValid);
                step = 8;
            }
            if (pp == 0)
            {
                prunedColumn<V, Radix, Live, false> (in, out, step, outStep, s, w);
                continue;
            }
            const float* t = tw + 2 * (size_t) (Radix - 1) * (size_t) pp;
            for (int k = 0; k < 2 * (Radix - 1); ++k)
                w[k] = bcast<V> (t[k]);
            prunedColumn<V, Radix, Live, true> (in, out, step, outStep, s, w);
        }
    }
}

// A forward pass whose input elements from rows x s on are zero: the columns that read only zeros are not
// run, so the output's elements from s x radix x min(m, rows) on are left as they were. In a first pass,
// element rows - 1 is read only up to its float lastValid (8: whole). Column pp has min(radix, ceil((rows -
// pp) / m)) live inputs: the columns run in ranges of one count.
template <class V, int Radix>
void runPrunedPassOf (int L, int s, const float* tw, const float* x, float* y, int rows, int lastValid)
{
    const int m = L / Radix;
    const auto from = [&] (int live) { return std::clamp (rows - live * m, 0, m); };
    if constexpr (Radix == 4)
        prunedColumns<V, 4, 4> (0, from (3), m, s, tw, x, y, rows, lastValid);
    if constexpr (Radix >= 3)
        prunedColumns<V, Radix, 3> (Radix == 3 ? 0 : from (3), from (2), m, s, tw, x, y, rows, lastValid);
    prunedColumns<V, Radix, 2> (Radix == 2 ? 0 : from (2), from (1), m, s, tw, x, y, rows, lastValid);
    prunedColumns<V, Radix, 1> (from (1), from (0), m, s, tw, x, y, rows, lastValid);
}

template <class V>
void runPrunedPass (int radix, int L, int s, const float* tw, const float* x, float* y, int rows, int lastValid)
{
    switch (radix)
    {
        case 4: runPrunedPassOf<V, 4> (L, s, tw, x, y, rows, lastValid); break;
        case 2: runPrunedPassOf<V, 2> (L, s, tw, x, y, rows, lastValid); break;
        default: runPrunedPassOf<V, 3> (L, s, tw, x, y, rows, lastValid); break;
    }
}

//==============================================================================
// The lane passes on 8-wide registers where the processor has them: one register holds a whole element
// (four real parts, then four imaginary parts), so a butterfly takes half the instructions. Every lane
// value goes through the same single-precision operations as on the 4-wide path (a - b as a + (-b),
// sums in either order, 0 - x where that path negates), so both give the same bits.

#if STRUMVEX_FFT_HAS_AVX

STRUMVEX_AVX_TARGET inline __m256 avxSwapHalves (__m256 a)
{
    return _mm256_permute2f128_ps (a, a, 1);
}
// (re, im) -> (im, 0 - re) and (0 - im, re)
STRUMVEX_AVX_TARGET inline __m256 avxMulMinusI (__m256 a)
{
    const __m256 s = avxSwapHalves (a);
    return _mm256_blend_ps (s, _mm256_sub_ps (_mm256_setzero_ps(), s), 0xF0);
}
STRUMVEX_AVX_TARGET inline __m256 avxMulPlusI (__m256 a)
{
    const __m256 s = avxSwapHalves (a);
    return _mm256_blend_ps (s, _mm256_sub_ps (_mm256_setzero_ps(), s), 0x0F);
}
// a x w, or a x conj(w), for a twiddle w = wr + i wi in every lane, (ar wr - ai wi, ar wi + ai wr), takes wr and the
// signed sine: -wi in the real half and wi in the imaginary half, the other way round for conj(w). x (-wi) is
// -(x wi) to the bit (a not-a-number's sign aside), so the products need no sign flip of their own, and a sine
// signed once serves a whole column.
template <bool Conj>
STRUMVEX_AVX_TARGET inline __m256 avxSignedSine (float wi)
{
    const __m256 sign = Conj ? _mm256_setr_ps (0.0f, 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, -0.0f)
                             : _mm256_setr_ps (-0.0f, -0.0f, -0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return _mm256_xor_ps (_mm256_set1_ps (wi), sign);
}
// The product with the twiddle of cosine wr and a sine signed as avxSignedSine signs it (the setup's avxFinalSine
// and avxSplitSine are signed alike): ar wr + ai (-wi) and ai wr + ar wi for w.
STRUMVEX_AVX_TARGET inline __m256 avxMulSigned (__m256 a, __m256 wr, __m256 signedSine)
{
    return _mm256_add_ps (_mm256_mul_ps (a, wr), _mm256_mul_ps (avxSwapHalves (a), signedSine));
}

// The column kernels take a column's twiddles as w[2j] = wr and w[2j + 1] = the sine avxSignedSine signs, both
// in every lane.

template <bool Inv, bool Twiddled>
STRUMVEX_AVX_TARGET void avxRadix4Column (const float* in, float* out, size_t inStep, size_t outStep, int s,
                                          const __m256* w)
{
    for (int q = 0; q < s; ++q)
    {
        const float* a = in + 8 * (size_t) q;
        float* o = out + 8 * (size_t) q;
        const __m256 x0 = _mm256_loadu_ps (a), x1 = _mm256_loadu_ps (a + inStep), x2 = _mm256_loadu_ps (a + 2 * inStep),
                     x3 = _mm256_loadu_ps (a + 3 * inStep);
        const __m256 s02 = _mm256_add_ps (x0, x2), d02 = _mm256_sub_ps (x0, x2), s13 = _mm256_add_ps (x1, x3),
                     d13 = _mm256_sub_ps (x1, x3);
        const __m256 y0 = _mm256_add_ps (s02, s13), y2 = _mm256_sub_ps (s02, s13);
        const __m256 y1 = _mm256_add_ps (d02, Inv ? avxMulPlusI (d13) : avxMulMinusI (d13));
        const __m256 y3 = _mm256_add_ps (d02, Inv ? avxMulMinusI (d13) : avxMulPlusI (d13));
        _mm256_storeu_ps (o, y0);
        if constexpr (Twiddled)
        {
            _mm256_storeu_ps (o + outStep, avxMulSigned (y1, w[0], w[1]));
            _mm256_storeu_ps (o + 2 * outStep, avxMulSigned (y2, w[2], w[3]));
            _mm256_storeu_ps (o + 3 * outStep, avxMulSigned (y3, w[4], w[5]));
        }
        else
        {
            _mm256_storeu_ps (o + outStep, y1);
            _mm256_storeu_ps (o + 2 * outStep, y2);
            _mm256_storeu_ps (o + 3 * outStep, y3);
        }
    }
}

template <bool Inv, bool Twiddled>
STRUMVEX_AVX_TARGET void avxRadix2Column (const float* in, float* out, size_t inStep, size_t outStep, int s,
                                          const __m256* w)
{
    for (int q = 0; q < s; ++q)
    {
        const float* a = in + 8 * (size_t) q;
        float* o = out + 8 * (size_t) q;
        const __m256 x0 = _mm256_loadu_ps (a), x1 = _mm256_loadu_ps (a + inStep);
        _mm256_storeu_ps (o, _mm256_add_ps (x0, x1));
        if constexpr (Twiddled)
            _mm256_storeu_ps (o + outStep, avxMulSigned (_mm256_sub_ps (x0, x1), w[0], w[1]));
        else
            _mm256_storeu_ps (o + outStep, _mm256_sub_ps (x0, x1));
    }
}

template <bool Inv, bool Twiddled>
STRUMVEX_AVX_TARGET void avxRadix3Column (const float* in, float* out, size_t inStep, size_t outStep, int s,
                                          const __m256* w)
{
    const __m256 half = _mm256_set1_ps (0.5f), root = _mm256_set1_ps (0.866025403784438646763723170753f);
    for (int q = 0; q < s; ++q)
    {
        const float* a = in + 8 * (size_t) q;
        float* o = out + 8 * (size_t) q;
        const __m256 x0 = _mm256_loadu_ps (a), x1 = _mm256_loadu_ps (a + inStep), x2 = _mm256_loadu_ps (a + 2 * inStep);
        const __m256 t = _mm256_add_ps (x1, x2);
        const __m256 y0 = _mm256_add_ps (x0, t);
        const __m256 m = _mm256_sub_ps (x0, _mm256_mul_ps (half, t));
        const __m256 rd = _mm256_mul_ps (root, _mm256_sub_ps (x1, x2));
        const __m256 mi = Inv ? avxMulPlusI (rd) : avxMulMinusI (rd);
        const __m256 y1 = _mm256_add_ps (m, mi), y2 = _mm256_sub_ps (m, mi);
        _mm256_storeu_ps (o, y0);
        if constexpr (Twiddled)
        {
            _mm256_storeu_ps (o + outStep, avxMulSigned (y1, w[0], w[1]));
            _mm256_storeu_ps (o + 2 * outStep, avxMulSigned (y2, w[2], w[3]));
        }
        else
        {
            _mm256_storeu_ps (o + outStep, y1);
            _mm256_storeu_ps (o + 2 * outStep, y2);
        }
    }
}

template <bool Inv, int Radix, bool Twiddled>
STRUMVEX_AVX_TARGET inline void avxColumn (const float* in, float* out, size_t inStep, size_t outStep, int s, const __m256* w)
{
    if constexpr (Radix == 4)
        avxRadix4Column<Inv, Twiddled> (in, out, inStep, outStep, s, w);
    else if constexpr (Radix == 2)
        avxRadix2Column<Inv, Twiddled> (in, out, inStep, outStep, s, w);
    else
        avxRadix3Column<Inv, Twiddled> (in, out, inStep, outStep, s, w);
}

template <bool Inv, int Radix>
STRUMVEX_AVX_TARGET void avxRunPassOf (int L, int s, const float* tw, const float* x, float* y)
{
    const int m = L / Radix;
    const size_t inStep = 8 * (size_t) s * (size_t) m;
    const size_t outStep = 8 * (size_t) s;
    __m256 w[2 * (Radix - 1)];
    for (int pp = 0; pp < m; ++pp)
    {
        const float* in = x + 8 * (size_t) s * (size_t) pp;
        float* out = y + 8 * (size_t) s * (size_t) Radix * (size_t) pp;
        if (pp == 0)
        {
            avxColumn<Inv, Radix, false> (in, out, inStep, outStep, s, w);
            continue;
        }
        const float* t = tw + 2 * (size_t) (Radix - 1) * (size_t) pp;
        for (int k = 0; k < 2 * (Radix - 1); k += 2)
        {
            w[k] = _mm256_set1_ps (t[k]);
            w[k + 1] = avxSignedSine<Inv> (t[k + 1]);
        }
        avxColumn<Inv, Radix, true> (in, out, inStep, outStep, s, w);
    }
}

template <bool Inv>
STRUMVEX_AVX_TARGET void avxRunPass (int radix, int L, int s, const float* tw, const float* x, float* y)
{
    switch (radix)
    {
        case 4: avxRunPassOf<Inv, 4> (L, s, tw, x, y); break;
        case 2: avxRunPassOf<Inv, 2> (L, s, tw, x, y); break;
        default: avxRunPassOf<Inv, 3> (L, s, tw, x, y); break;
    }
}
// The pruned forward passes on the same registers, with the same operations as the 4-wide path.
template <int Radix, int Live, bool Twiddled>
STRUMVEX_AVX_TARGET inline void avxPartialColumn (const float* in, float* out, size_t inStep, size_t outStep, int s,
                                                  const __m256* w)
{
    static_assert (Live >= 1 && Live < Radix && (Radix == 2 || Radix == 4));
    for (int q = 0; q < s; ++q)
    {
        const float* a = in + 8 * (size_t) q;
        float* o = out + 8 * (size_t) q;
        const __m256 x0 = _mm256_loadu_ps (a);
        __m256 y0 = x0, y1 = x0, y2 = x0, y3 = x0;
        if constexpr (Live >= 2)
        {
            const __m256 x1 = _mm256_loadu_ps (a + inStep);
            __m256 s02 = x0, d02 = x0;
            if constexpr (Live == 3)
            {
                const __m256 x2 = _mm256_loadu_ps (a + 2 * inStep);
                s02 = _mm256_add_ps (x0, x2);
                d02 = _mm256_sub_ps (x0, x2);
            }
            y0 = _mm256_add_ps (s02, x1);
            y2 = _mm256_sub_ps (s02, x1);
            y1 = _mm256_add_ps (d02, avxMulMinusI (x1));
            y3 = _mm256_add_ps (d02, avxMulPlusI (x1));
        }
        _mm256_storeu_ps (o, y0);
        if constexpr (Twiddled)
        {
            _mm256_storeu_ps (o + outStep, avxMulSigned (y1, w[0], w[1]));
            if constexpr (Radix == 4)
            {
                _mm256_storeu_ps (o + 2 * outStep, avxMulSigned (y2, w[2], w[3]));
                _mm256_storeu_ps (o + 3 * outStep, avxMulSigned (y3, w[4], w[5]));
            }
        }
        else
        {
            _mm256_storeu_ps (o + outStep, y1);
            if constexpr (Radix == 4)
            {
                _mm256_storeu_ps (o + 2 * outStep, y2);
                _mm256_storeu_ps (o + 3 * outStep, y3);
            }
        }
    }
}

template <int Live, bool Twiddled>
STRUMVEX_AVX_TARGET void avxPartialRadix3Column (const float* in, float* out, size_t inStep, size_t outStep, int s,
                                                 const __m256* w)
{
    static_assert (Live == 1 || Live == 2);
    const __m256 half = _mm256_set1_ps (0.5f), root = _mm256_set1_ps (0.866025403784438646763723170753f);
    for (int q = 0; q < s; ++q)
    {
        const float* a = in + 8 * (size_t) q;
        float* o = out + 8 * (size_t) q;
        const __m256 x0 = _mm256_loadu_ps (a), x1 = Live == 2 ? _mm256_loadu_ps (a + inStep) : _mm256_setzero_ps(),
                     x2 = _mm256_setzero_ps();
        const __m256 t = _mm256_add_ps (x1, x2);
        const __m256 y0 = _mm256_add_ps (x0, t);
        const __m256 m = _mm256_sub_ps (x0, _mm256_mul_ps (half, t));
        const __m256 rd = _mm256_mul_ps (root, _mm256_sub_ps (x1, x2));
        const __m256 mi = avxMulMinusI (rd);
        const __m256 y1 = _mm256_add_ps (m, mi), y2 = _mm256_sub_ps (m, mi);
        _mm256_storeu_ps (o, y0);
        if constexpr (Twiddled)
        {
            _mm256_storeu_ps (o + outStep, avxMulSigned (y1, w[0], w[1]));
            _mm256_storeu_ps (o + 2 * outStep, avxMulSigned (y2, w[2], w[3]));
        }
        else
        {
            _mm256_storeu_ps (o + outStep, y1);
            _mm256_storeu_ps (o + 2 * outStep, y2);
        }
    }
}

template <int Radix, int Live, bool Twiddled>
STRUMVEX_AVX_TARGET inline void avxPrunedColumn (const float* in, float* out, size_t inStep, size_t outStep, int s,
                                                 const __m256* w)
{
    if constexpr (Live == Radix && Radix == 4)
        avxRadix4Column<false, Twiddled> (in, out, inStep, outStep, s, w);
    else if constexpr (Live == Radix && Radix == 2)
        avxRadix2Column<false, Twiddled> (in, out, inStep, outStep, s, w);
    else if constexpr (Live == Radix)
        avxRadix3Column<false, Twiddled> (in, out, inStep, outStep, s, w);
    else if constexpr (Radix == 3)
        avxPartialRadix3Column<Live, Twiddled> (in, out, inStep, outStep, s, w);
    else
        avxPartialColumn<Radix, Live, Twiddled> (in, out, inStep, outStep, s, w);
}

template <int Radix, int Live>
STRUMVEX_AVX_TARGET void avxPrunedColumns (int from, int to, int m, int s, const float* tw, const float* x, float* y,
                                           int rows, int lastValid)
{
    if constexpr (Live >= 1 && Live <= Radix)
    {
        const size_t inStep = 8 * (size_t) s * (size_t) m;
        const size_t outStep = 8 * (size_t) s;
        __m256 w[2 * (Radix - 1)];
        EdgeColumn edge;
        for (int pp = from; pp < to; ++pp)
        {
            const float* in = x + 8 * (size_t) s * (size_t) pp;
            float* out = y + 8 * (size_t) s * (size_t) Radix * (size_t) pp;
            size_t step = inStep;
            if (lastValid < 8 && s == 1 && pp + (Live - 1) * m == rows - 1)
            {
                in = edge.gather (in, inStep, Live, lastValid);
                step = 8;
            }
            if (pp == 0)
            {
                avxPrunedColumn<Radix, Live, false> (in, out, step, outStep, s, w);
                continue;
            }
            const float* t = tw + 2 * (size_t) (Radix - 1) * (size_t) pp;
            for (int k = 0; k < 2 * (Radix - 1); k += 2)
            {
                w[k] = _mm256_set1_ps (t[k]);
                w[k + 1] = avxSignedSine<false> (t[k + 1]);
            }
            avxPrunedColumn<Radix, Live, true> (in, out, step, outStep, s, w);
        }
    }
}

template <int Radix>
STRUMVEX_AVX_TARGET void avxRunPrunedPassOf (int L, int s, const float* tw, const float* x, float* y, int rows,
                                             int lastValid)
{
    const int m = L / Radix;
    const auto from = [&] (int live) { return std::clamp (rows - live * m, 0, m); };
    if constexpr (Radix == 4)
        avxPrunedColumns<4, 4> (0, from (3), m, s, tw, x, y, rows, lastValid);
    if constexpr (Radix >= 3)
        avxPrunedColumns<Radix, 3> (Radix == 3 ? 0 : from (3), from (2), m, s, tw, x, y, rows, lastValid);
    avxPrunedColumns<Radix, 2> (Radix == 2 ? 0 : from (2), from (1), m, s, tw, x, y, rows, lastValid);
    avxPrunedColumns<Radix, 1> (from (1), from (0), m, s, tw, x, y, rows, lastValid);
}

STRUMVEX_AVX_TARGET void avxRunPrunedPass (int radix, int L, int s, const float* tw, const float* x, float* y, int rows,
                                           int lastValid)
{
    switch (radix)
    {
        case 4: avxRunPrunedPassOf<4> (L, s, tw, x, y, rows, lastValid); break;
        case 2: avxRunPrunedPassOf<2> (L, s, tw, x, y, rows, lastValid); break;
        default: avxRunPrunedPassOf<3> (L, s, tw, x, y, rows, lastValid); break;
    }
}

// The forward real split and the final radix-4 stage across the lanes, on the same 8-wide registers.

STRUMVEX_AVX_TARGET inline __m256 avxHalfSplice (__m256 low, __m256 high) { return _mm256_blend_ps (low, high, 0xF0); }

STRUMVEX_AVX_TARGET void avxSplitForward (const FFTCoreSetup& st, float* data)
{
    const int h = st.laneLength;
    const __m256 half = _mm256_set1_ps (0.5f);
    for (int k = 1; k <= h / 2; ++k)
    {
        float* pk = data + 8 * (size_t) k;
        float* pm = data + 8 * (size_t) (h - k);
        const __m256 zk = _mm256_loadu_ps (pk), zm = _mm256_loadu_ps (pm);
        const __m256 sum = _mm256_add_ps (zk, zm), kLessM = _mm256_sub_ps (zk, zm), mLessK = _mm256_sub_ps (zm, zk);
        // ev = (zk.r + zm.r, zk.i - zm.i) / 2, od = (zk.i + zm.i, zm.r - zk.r) / 2
        const __m256 ev = _mm256_mul_ps (half, avxHalfSplice (sum, kLessM));
        const __m256 od = _mm256_mul_ps (half, avxSwapHalves (avxHalfSplice (mLessK, sum)));
        const __m256 t = avxMulSigned (od, _mm256_set1_ps (st.splitTwiddle[2 * k]), _mm256_load_ps (st.avxSplitSine + 8 * (size_t) k));
        const __m256 yk = _mm256_add_ps (ev, t);
        const __m256 ym = avxHalfSplice (_mm256_sub_ps (ev, t), _mm256_sub_ps (t, ev)); // (ev.r - t.r, t.i - ev.i)
        _mm256_storeu_ps (pm, ym);
        _mm256_storeu_ps (pk, yk);
    }
}

// One pair of the forward split: zk at element k (k <= n/2, its twiddle's index), zm at element n - k; the
// twiddle's cosine and its signed sine (FFTCoreSetup::avxSplitSine).
STRUMVEX_AVX_TARGET inline void avxSplitPair (__m256 zk, __m256 zm, __m256 half, float cosine, const float* signedSine,
                                              float* pk, float* pm)
{
    const __m256 sum = _mm256_add_ps (zk, zm), kLessM = _mm256_sub_ps (zk, zm), mLessK = _mm256_sub_ps (zm, zk);
    const __m256 ev = _mm256_mul_ps (half, avxHalfSplice (sum, kLessM));
    const __m256 od = _mm256_mul_ps (half, avxSwapHalves (avxHalfSplice (mLessK, sum)));
    const __m256 t = avxMulSigned (od, _mm256_set1_ps (cosine), _mm256_load_ps (signedSine));
    const __m256 yk = _mm256_add_ps (ev, t);
    const __m256 ym = avxHalfSplice (_mm256_sub_ps (ev, t), _mm256_sub_ps (t, ev));
    _mm256_storeu_ps (pm, ym);
    _mm256_storeu_ps (pk, yk);
}

// avxSplitPair of the elements k and m (= n - k) of data, with twiddle k of the split's twiddles and signed sines.
STRUMVEX_AVX_TARGET inline void avxSplitAt (const float* twiddles, const float* sines, float* data, __m256 half, __m256 zk,
                                            __m256 zm, int k, int m)
{
    avxSplitPair (zk, zm, half, twiddles[2 * (size_t) k], sines + 8 * (size_t) k, data + 8 * (size_t) k, data + 8 * (size_t) m);
}

// The last lane pass, when it is an untwiddled radix-4 pass (a single column over stride s = n/4), and the
// forward split after it, without storing the pass's output: its column q holds the elements q + s j, whose
// split partners n - q - s j lie in column s - q, so the two columns are split together from registers. Every
// pair gets the operations avxSplitForward gives it (the pairs do not depend on each other); element 0 is
// stored as the pass leaves it, for the split's own step there.
STRUMVEX_AVX_TARGET inline void avxLastColumn (const float* in, size_t step, __m256 (&y)[4])
{
    const __m256 x0 = _mm256_loadu_ps (in), x1 = _mm256_loadu_ps (in + step), x2 = _mm256_loadu_ps (in + 2 * step),
                 x3 = _mm256_loadu_ps (in + 3 * step);
    const __m256 s02 = _mm256_add_ps (x0, x2), d02 = _mm256_sub_ps (x0, x2), s13 = _mm256_add_ps (x1, x3),
                 d13 = _mm256_sub_ps (x1, x3);
    y[0] = _mm256_add_ps (s02, s13);
    y[2] = _mm256_sub_ps (s02, s13);
    y[1] = _mm256_add_ps (d02, avxMulMinusI (d13));
    y[3] = _mm256_add_ps (d02, avxMulPlusI (d13));
}

STRUMVEX_AVX_TARGET void avxLastPassAndSplit (const FFTCoreSetup& st, const float* src, float* data)
{
    const int n = st.laneLength, s = n / 4;
    const size_t step = 8 * (size_t) s;
    const float* tw = st.splitTwiddle;
    const float* sines = st.avxSplitSine;
    const __m256 half = _mm256_set1_ps (0.5f);
    __m256 a[4], b[4];
    avxLastColumn (src, step, a);
    _mm256_storeu_ps (data, a[0]);
    avxSplitAt (tw, sines, data, half, a[1], a[3], s, 3 * s);
    avxSplitAt (tw, sines, data, half, a[2], a[2], 2 * s, 2 * s);
    int q = 1;
    for (; q < s - q; ++q)
    {
        avxLastColumn (src + 8 * (size_t) q, step, a);
        avxLastColumn (src + 8 * (size_t) (s - q), step, b);
        avxSplitAt (tw, sines, data, half, a[0], b[3], q, n - q);
        avxSplitAt (tw, sines, data, half, a[1], b[2], s + q, n - s - q);
        avxSplitAt (tw, sines, data, half, b[1], a[2], 2 * s - q, 2 * s + q);
        avxSplitAt (tw, sines, data, half, b[0], a[3], s - q, 3 * s + q);
    }
    if (q == s - q)
    {
        avxLastColumn (src + 8 * (size_t) q, step, a);
        avxSplitAt (tw, sines, data, half, a[0], a[3], q, n - q);
        avxSplitAt (tw, sines, data, half, a[1], a[2], s + q, n - s - q);
    }
}

// 2 sqrt(re^2 + im^2) of two pairs at once, each through the operations of the four-lane form: the real parts
// of both side by side, then their imaginary parts.
STRUMVEX_AVX_TARGET inline __m256 avxTwoPairMagnitudes (const float* first, const float* second)
{
    const __m256 a = _mm256_loadu_ps (first), b = _mm256_loadu_ps (second);
    const __m256 re = _mm256_permute2f128_ps (a, b, 0x20), im = _mm256_permute2f128_ps (a, b, 0x31);
    return _mm256_mul_ps (_mm256_set1_ps (2.0f), _mm256_sqrt_ps (_mm256_add_ps (_mm256_mul_ps (re, re), _mm256_mul_ps (im, im))));
}

// Pair 0 of the groups 0 .. groups - 1 (groups even) into out[0 .. 4 groups - 1].
STRUMVEX_AVX_TARGET void avxLowMagnitudes (const float* in, float* out, int groups)
{
    for (int g = 0; g < groups; g += 2)
        _mm256_storeu_ps (out + 4 * g, avxTwoPairMagnitudes (in + 32 * (size_t) g, in + 32 * (size_t) (g + 1)));
}

// Every bin of the groups 1 .. groups - 1: pairs 0 and 1 in place, pairs 2 and 3 in reverse (see
// FFTCoreTwiceMagnitudes).
STRUMVEX_AVX_TARGET void avxUpperGroupMagnitudes (const float* in, float* out, int n, int groups)
{
    for (int g = 1; g < groups; ++g)
    {
        const float* base = in + 32 * (size_t) g;
        const __m256 m01 = avxTwoPairMagnitudes (base, base + 8);
        const __m256 m23 = avxTwoPairMagnitudes (base + 16, base + 24);
        const __m256 reversed = _mm256_shuffle_ps (m23, m23, _MM_SHUFFLE (0, 1, 2, 3));
        _mm_storeu_ps (out + 4 * g, _mm256_castps256_ps128 (m01));
        _mm_storeu_ps (out + n + 4 * g, _mm256_extractf128_ps (m01, 1));
        _mm_storeu_ps (out + 2 * n - 4 * g - 3, _mm256_castps256_ps128 (reversed));
        _mm_storeu_ps (out + n - 4 * g - 3, _mm256_extractf128_ps (reversed, 1));
    }
}

// The 4x4 transposes of the real parts and of the imaginary parts at once (each 128-bit half on its own).
STRUMVEX_AVX_TARGET inline void avxTranspose4 (__m256& a, __m256& b, __m256& c, __m256& d)
{
    const __m256 t0 = _mm256_unpacklo_ps (a, b), t1 = _mm256_unpacklo_ps (c, d), t2 = _mm256_unpackhi_ps (a, b),
                 t3 = _mm256_unpackhi_ps (c, d);
    a = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (1, 0, 1, 0));
    b = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (3, 2, 3, 2));
    c = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (1, 0, 1, 0));
    d = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (3, 2, 3, 2));
}

// e: the final stage's twiddles, signedSines their sines as FFTCoreSetup::avxFinalSine holds them.
STRUMVEX_AVX_TARGET void avxFinalForward (const float* e, const float* signedSines, float* data, int groups)
{
    for (int g = 0; g < groups; ++g)
    {
        float* p = data + 32 * (size_t) g;
        const float* eg = e + 24 * (size_t) g;
        const float* sg = signedSines + 24 * (size_t) g;
        __m256 a[4] = { _mm256_loadu_ps (p), _mm256_loadu_ps (p + 8), _mm256_loadu_ps (p + 16), _mm256_loadu_ps (p + 24) };
        avxTranspose4 (a[0], a[1], a[2], a[3]);
        for (int j = 1; j < 4; ++j)
            a[j] = avxMulSigned (a[j], _mm256_broadcast_ps (reinterpret_cast<const __m128*> (eg + 8 * (j - 1))),
                                 _mm256_load_ps (sg + 8 * (j - 1)));
        const __m256 s02 = _mm256_add_ps (a[0], a[2]), d02 = _mm256_sub_ps (a[0], a[2]), s13 = _mm256_add_ps (a[1], a[3]),
                     d13 = _mm256_sub_ps (a[1], a[3]);
        _mm256_storeu_ps (p, _mm256_add_ps (s02, s13));
        _mm256_storeu_ps (p + 8, _mm256_add_ps (d02, avxMulMinusI (d13)));
        _mm256_storeu_ps (p + 16, _mm256_sub_ps (s02, s13));
        _mm256_storeu_ps (p + 24, _mm256_add_ps (d02, avxMulPlusI (d13)));
    }
}

// Only pair 0 of each group (the bins below N/8), as avxFinalForward gives it.
STRUMVEX_AVX_TARGET void avxFinalForwardLow (const float* e, const float* signedSines, float* data, int groups)
{
    for (int g = 0; g < groups; ++g)
    {
        float* p = data + 32 * (size_t) g;
        const float* eg = e + 24 * (size_t) g;
        const float* sg = signedSines + 24 * (size_t) g;
        __m256 a[4] = { _mm256_loadu_ps (p), _mm256_loadu_ps (p + 8), _mm256_loadu_ps (p + 16), _mm256_loadu_ps (p + 24) };
        avxTranspose4 (a[0], a[1], a[2], a[3]);
        for (int j = 1; j < 4; ++j)
            a[j] = avxMulSigned (a[j], _mm256_broadcast_ps (reinterpret_cast<const __m128*> (eg + 8 * (j - 1))),
                                 _mm256_load_ps (sg + 8 * (j - 1)));
        _mm256_storeu_ps (p, _mm256_add_ps (_mm256_add_ps (a[0], a[2]), _mm256_add_ps (a[1], a[3])));
    }
}
#endif

// Runs the lane passes from src so that the result ends in target; other is the second buffer of the
// ping-pong. src may be target or other. Forward passes take src's elements from extent on as zeros and
// read none of them, nor the floats of element extent - 1 from lastValid on.
// Where leaveLast is given and the last pass is a whole radix-4 pass, that pass is not run: its input is
// handed back through leaveLast (otherwise set to null) for avxLastPassAndSplit.
template <class V, bool Inv>
void runPasses (const FFTCoreSetup& st, const float* src, float* target, float* other, int extent = INT_MAX,
                int lastValid = 8, const float** leaveLast = nullptr)
{
    if (leaveLast != nullptr)
        *leaveLast = nullptr;
    const bool pruned = ! Inv && (extent < st.laneLength || lastValid < 8);
    const int passes = st.passCount;
    const size_t bytes = (size_t) st.laneLength * 8 * sizeof (float);
    if (passes == 0)
    {
        if (src != target)
            std::memmove (target, src, bytes);
        return;
    }
    float* dst = (passes % 2 == 1) ? target : other;
    if (src == dst)
    {
        float* alt = (dst == target) ? other : target;
        std::memcpy (alt, src, bytes);
        src = alt;
    }
    int L = st.laneLength, s = 1;
    for (int p = 0; p < passes; ++p)
    {
        const int radix = st.passRadix[p];
        if (pruned && (extent < st.laneLength || (p == 0 && lastValid < 8)))
        {
            // extent is a whole number of s-element rows: the first pass has s = 1, and each pass ends on a
            // whole column of s x radix elements.
            const int rows = (extent + s - 1) / s;
#if STRUMVEX_FFT_HAS_AVX
            if (st.useAvx)
                avxRunPrunedPass (radix, L, s, st.passTwiddle[p], src, dst, rows, p == 0 ? lastValid : 8);
            else
#endif
                runPrunedPass<V> (radix, L, s, st.passTwiddle[p], src, dst, rows, p == 0 ? lastValid : 8);
            extent = s * radix * std::min (L / radix, rows);
        }
        else if (leaveLast != nullptr && p == passes - 1 && radix == 4 && L == 4)
        {
            *leaveLast = src;
            return;
        }
        else
#if STRUMVEX_FFT_HAS_AVX
            if (st.useAvx)
            avxRunPass<Inv> (radix, L, s, st.passTwiddle[p], src, dst);
        else
#endif
            runPass<V, Inv> (radix, L, s, st.passTwiddle[p], src, dst);
        L /= radix;
        s *= radix;
        src = dst;
        dst = (dst == target) ? other : target;
    }
}

//==============================================================================
// Final radix-4 stage across the lanes, group by group of four lane indices q.

template <class V>
inline void loadTransposed (const float* p, CV<V>* a)
{
    V r0 = load<V> (p), r1 = load<V> (p + 8), r2 = load<V> (p + 16), r3 = load<V> (p + 24);
    V i0 = load<V> (p + 4), i1 = load<V> (p + 12), i2 = load<V> (p + 20), i3 = load<V> (p + 28);
    vtranspose4 (r0, r1, r2, r3);
    vtranspose4 (i0, i1, i2, i3);
    a[0] = { r0, i0 };
    a[1] = { r1, i1 };
    a[2] = { r2, i2 };
    a[3] = { r3, i3 };
}

template <class V>
inline void storeTransposed (float* p, CV<V>* a)
{
    vtranspose4 (a[0].r, a[1].r, a[2].r, a[3].r);
    vtranspose4 (a[0].i, a[1].i, a[2].i, a[3].i);
    for (int j = 0; j < 4; ++j)
        storec (p + 8 * j, a[j]);
}

template <class V>
void finalForward (const float* e, float* data, int groups)
{
    for (int g = 0; g < groups; ++g)
    {
        float* p = data + 32 * (size_t) g;
        const float* eg = e + 24 * (size_t) g;
        CV<V> a[4];
        loadTransposed<V> (p, a);
        for (int j = 1; j < 4; ++j)
            a[j] = cmul<V, false> (a[j], load<V> (eg + 8 * (j - 1)), load<V> (eg + 8 * (j - 1) + 4));
        const CV<V> s02 = cadd (a[0], a[2]), d02 = csub (a[0], a[2]), s13 = cadd (a[1], a[3]), d13 = csub (a[1], a[3]);
        storec (p, cadd (s02, s13));
        storec (p + 8, cadd (d02, mulMinusI (d13)));
        storec (p + 16, csub (s02, s13));
        storec (p + 24, cadd (d02, mulPlusI (d13)));
    }
}

// Only pair 0 of each group (the bins below N/8), as finalForward gives it.
template <class V>
void finalForwardLow (const float* e, float* data, int groups)
{
    for (int g = 0; g < groups; ++g)
    {
        float* p = data + 32 * (size_t) g;
        const float* eg = e + 24 * (size_t) g;
        CV<V> a[4];
        loadTransposed<V> (p, a);
        for (int j = 1; j < 4; ++j)
            a[j] = cmul<V, false> (a[j], load<V> (eg + 8 * (j - 1)), load<V> (eg + 8 * (j - 1) + 4));
        storec (p, cadd (cadd (a[0], a[2]), cadd (a[1], a[3])));
    }
}

template <class V>
void finalBackward (const float* e, float* data, int groups)
{
    for (int g = 0; g < groups; ++g)
    {
        float* p = data + 32 * (size_t) g;
        const float* eg = e + 24 * (size_t) g;
        const CV<V> x0 = loadc<V> (p), x1 = loadc<V> (p + 8), x2 = loadc<V> (p + 16), x3 = loadc<V> (p + 24);
        const CV<V> s02 = cadd (x0, x2), d02 = csub (x0, x2), s13 = cadd (x1, x3), d13 = csub (x1, x3);
        CV<V> a[4] = { cadd (s02, s13), cadd (d02, mulPlusI (d13)), csub (s02, s13), cadd (d02, mulMinusI (d13)) };
        for (int j = 1; j < 4; ++j)
            a[j] = cmul<V, true> (a[j], load<V> (eg + 8 * (j - 1)), load<V> (eg + 8 * (j - 1) + 4));
        storeTransposed<V> (p, a);
    }
}

//==============================================================================
// Real kind: each lane's n real samples are taken as n/2 complex values (even samples real, odd samples
// imaginary), transformed, and split into the lane's half spectrum. Element 0 then carries the two real
// values Y[0] (real parts) and Y[n/2] (imaginary parts).

template <class V>
void splitForward (const FFTCoreSetup& st, float* data)
{
    const int h = st.laneLength;
    const V half = bcast<V> (0.5f);
    const CV<V> z0 = loadc<V> (data);
    storec (data, CV<V> { vadd (z0.r, z0.i), vsub (z0.r, z0.i) });
    for (int k = 1; k <= h / 2; ++k)
    {
        float* pk = data + 8 * (size_t) k;
        float* pm = data + 8 * (size_t) (h - k);
        const CV<V> zk = loadc<V> (pk), zm = loadc<V> (pm);
        const CV<V> ev { vmul (half, vadd (zk.r, zm.r)), vmul (half, vsub (zk.i, zm.i)) };
        const CV<V> od { vmul (half, vadd (zk.i, zm.i)), vmul (half, vsub (zm.r, zk.r)) };
        const CV<V> t = cmul<V, false> (od, bcast<V> (st.splitTwiddle[2 * k]), bcast<V> (st.splitTwiddle[2 * k + 1]));
        const CV<V> yk = cadd (ev, t);
        const CV<V> ym { vsub (ev.r, t.r), vsub (t.i, ev.i) };
        storec (pm, ym);
        storec (pk, yk);
    }
}

template <class V>
void splitBackward (const FFTCoreSetup& st, float* data)
{
    const int h = st.laneLength;
    const CV<V> c0 = loadc<V> (data); // real parts C[0], imaginary parts C[n/2]
    storec (data, CV<V> { vadd (c0.r, c0.i), vsub (c0.r, c0.i) });
    for (int k = 1; k <= h / 2; ++k)
    {
        float* pk = data + 8 * (size_t) k;
        float* pm = data + 8 * (size_t) (h - k);
        const CV<V> ck = loadc<V> (pk), cm = loadc<V> (pm);
        const CV<V> ev { vadd (ck.r, cm.r), vsub (ck.i, cm.i) };
        const CV<V> df { vsub (ck.r, cm.r), vadd (ck.i, cm.i) };
        const CV<V> od = cmul<V, true> (df, bcast<V> (st.splitTwiddle[2 * k]), bcast<V> (st.splitTwiddle[2 * k + 1]));
        // Z[k] = E + i O, Z[h - k] = conj(E) + i conj(O)
        const CV<V> zk { vsub (ev.r, od.i), vadd (ev.i, od.r) };
        const CV<V> zm { vadd (ev.r, od.i), vsub (od.r, ev.i) };
        storec (pm, zm);
        storec (pk, zk);
    }
}

// The lane index n/2, which the groups do not reach, and the real bins of index 0, filled into the slots
// of group 0 that would hold redundant values: pair 0 holds X[0] and X[N/2] in lane 0, pairs 2 and 3 hold
// X[n/2] and X[3n/2] in lane 0.
void realSpecialsForward (float* data, const float* y0, const float* yh)
{
    const float c = 0.70710678118654752440f;
    const float xHalfN = (y0[0] - y0[1]) + (y0[2] - y0[3]);
    // A_j = e^(-i pi j / 4) Y_j[n/2]
    const float a0r = yh[0], a0i = 0.0f;
    const float a1r = yh[1] * c, a1i = -yh[1] * c;
    const float a2r = 0.0f, a2i = -yh[2];
    const float a3r = -yh[3] * c, a3i = -yh[3] * c;
    const float q1r = (a0r + a2r) + (a1r + a3r), q1i = (a0i + a2i) + (a1i + a3i);
    // A0 - i A1 - A2 + i A3 = (A0 - A2) - i (A1 - A3)
    const float dr = a0r - a2r, di = a0i - a2i, er = a1r - a3r, ei = a1i - a3i;
    const float q3r = dr + ei, q3i = di - er;
    data[4] = xHalfN;
    data[16] = q1r;
    data[20] = q1i;
    data[24] = q3r;
    data[28] = q3i;
}

void realSpecialsBackward (float* data, float* y0, float* yh)
{
    // data holds the internal layout of group 0. Recover the lane values C_j[0] and C_j[n/2].
    const float c = 0.70710678118654752440f;
    const float x0 = data[0], xHalfN = data[4];
    const float xnr = data[8], xni = data[12];
    const float hr = data[16], hi = data[20];   // X[n/2]
    const float h3r = data[24], h3i = data[28]; // X[3n/2]
    // C_j[0] = X0 + i^j X[n] + (-1)^j X[N/2] + (-i)^j conj(X[n])
    y0[0] = (x0 + xHalfN) + 2.0f * xnr;
    y0[1] = (x0 - xHalfN) - 2.0f * xni;
    y0[2] = (x0 + xHalfN) - 2.0f * xnr;
    y0[3] = (x0 - xHalfN) + 2.0f * xni;
    // B_j = sum over r of X[n/2 + r n] i^(r j), with X[5n/2] = conj(X[3n/2]) and X[7n/2] = conj(X[n/2]);
    // C_j = e^(i pi j / 4) B_j, real.
    const float b0 = 2.0f * (hr + h3r);
    // j = 1: X[n/2] + i X[3n/2] - conj(X[3n/2]) - i conj(X[n/2])
    const float b1r = (hr - hi) - (h3r + h3i), b1i = (hi + h3r) - (-h3i + hr);
    // j = 2: X[n/2] - X[3n/2] + conj(X[3n/2]) - conj(X[n/2]) = 2 i (Im X[n/2] - Im X[3n/2])
    const float b2i = 2.0f * (hi - h3i);
    // j = 3: X[n/2] - i X[3n/2] - conj(X[3n/2]) + i conj(X[n/2])
    const float b3r = (hr + h3i) - (h3r - hi), b3i = (hi - h3r) - (-h3i - hr);
    yh[0] = b0;
    yh[1] = (b1r - b1i) * c;  // real part of e^(i pi/4) b1
    yh[2] = -b2i;             // real part of i b2
    yh[3] = (-b3r - b3i) * c; // real part of e^(3 i pi/4) b3
}

// lowGroups, when not negative, asks for pair 0 of the first lowGroups groups alone (the unordered layout,
// for magnitudes below N/8); extent and lastValid are as runPasses takes them.
template <class V>
void forwardReal (const FFTCoreSetup& st, const float* input, float* output, float* work, bool ordered,
                  int extent = INT_MAX, int lastValid = 8, int lowGroups = -1)
{
    float* target = ordered ? work : output;
    float* other = ordered ? output : work;
    const float* lastPassInput = nullptr;
    runPasses<V, false> (st, input, target, other, extent, lastValid, st.useAvx ? &lastPassInput : nullptr);
    const int groups = lowGroups < 0 ? st.N / 32 : lowGroups;
    float y0[4], yh[4];
#if STRUMVEX_FFT_HAS_AVX
    if (st.useAvx)
    {
        if (lastPassInput != nullptr)
            avxLastPassAndSplit (st, lastPassInput, target);
        // Element 0 is split apart from the others.
        const CV<V> z0 = loadc<V> (target);
        storec (target, CV<V> { vadd (z0.r, z0.i), vsub (z0.r, z0.i) });
        if (lastPassInput == nullptr)
            avxSplitForward (st, target);
        std::memcpy (y0, target, sizeof (y0));
        std::memcpy (yh, target + 4, sizeof (yh));
        std::memset (target + 4, 0, 4 * sizeof (float));
        if (lowGroups < 0)
            avxFinalForward (st.e, st.avxFinalSine, target, groups);
        else
            avxFinalForwardLow (st.e, st.avxFinalSine, target, groups);
    }
    else
#endif
    {
        splitForward<V> (st, target);
        std::memcpy (y0, target, sizeof (y0));
        std::memcpy (yh, target + 4, sizeof (yh));
        std::memset (target + 4, 0, 4 * sizeof (float));
        if (lowGroups < 0)
            finalForward<V> (st.e, target, groups);
        else
            finalForwardLow<V> (st.e, target, groups);
    }
    realSpecialsForward (target, y0, yh);
    if (ordered)
        FFTCoreReorder (&st, target, output, 0);
}

template <class V>
void backwardReal (const FFTCoreSetup& st, const float* input, float* output, float* work, bool ordered)
{
    // The data must start in the buffer from which an odd or even number of passes ends in output.
    float* start = (st.passCount % 2 == 1) ? work : output;
    float* other = (start == work) ? output : work;
    if (ordered)
    {
        if (input == start)
        {
            FFTCoreReorder (&st, input, other, 1);
            std::memcpy (start, other, (size_t) st.N * sizeof (float));
        }
        else
            FFTCoreReorder (&st, input, start, 1);
    }
    else if (input != start)
        std::memmove (start, input, (size_t) st.N * sizeof (float));
    float y0[4], yh[4];
    realSpecialsBackward (start, y0, yh);
    // Lane 0 of group 0 is recomputed from the specials; the other lanes do not mix with it.
    finalBackward<V> (st.e, start, st.N / 32);
    std::memcpy (start, y0, sizeof (y0));
    std::memcpy (start + 4, yh, sizeof (yh));
    splitBackward<V> (st, start);
    runPasses<V, true> (st, start, output, work);
}

//==============================================================================
// Complex kind.

template <class V>
void uninterleaveBlocks (const float* in, float* out, int blocks)
{
    for (int m = 0; m < blocks; ++m)
    {
        const float* p = in + 8 * (size_t) m;
        V e, o;
        vuninterleave2 (load<V> (p), load<V> (p + 4), e, o);
        vstore (out + 8 * (size_t) m, e);
        vstore (out + 8 * (size_t) m + 4, o);
    }
}

template <class V>
void interleaveBlocks (const float* in, float* out, int blocks)
{
    for (int m = 0; m < blocks; ++m)
    {
        const float* p = in + 8 * (size_t) m;
        V lo, hi;
        vinterleave2 (load<V> (p), load<V> (p + 4), lo, hi);
        vstore (out + 8 * (size_t) m, lo);
        vstore (out + 8 * (size_t) m + 4, hi);
    }
}

template <class V>
void forwardComplex (const FFTCoreSetup& st, const float* input, float* output, float* work, bool ordered)
{
    float* target = ordered ? work : output;
    float* other = ordered ? output : work;
    const int n = st.laneLength;
    // Split the interleaved input into elements in the buffer from which the passes end in target.
    float* start = (st.passCount % 2 == 0) ? target : other;
    uninterleaveBlocks<V> (input, start, n);
    runPasses<V, false> (st, start, target, (start == target) ? other : start);
#if STRUMVEX_FFT_HAS_AVX
    if (st.useAvx)
        avxFinalForward (st.e, st.avxFinalSine, target, n / 4);
    else
#endif
        finalForward<V> (st.e, target, n / 4);
    if (ordered)
        FFTCoreReorder (&st, target, output, 0);
}

template <class V>
void backwardComplex (const FFTCoreSetup& st, const float* input, float* output, float* work, bool ordered)
{
    const int n = st.laneLength;
    const size_t floats = 2 * (size_t) st.N;
    // The passes end in work; the final interleave writes output.
    float* start = (st.passCount % 2 == 0) ? work : output;
    float* other = (start == work) ? output : work;
    if (ordered)
    {
        if (input == start)
        {
            FFTCoreReorder (&st, input, other, 1);
            std::memcpy (start, other, floats * sizeof (float));
        }
        else
            FFTCoreReorder (&st, input, start, 1);
    }
    else if (input != start)
        std::memmove (start, input, floats * sizeof (float));
    finalBackward<V> (st.e, start, n / 4);
    runPasses<V, true> (st, start, work, other == work ? output : other);
    interleaveBlocks<V> (work, output, n);
}

template <class V>
void transform (const FFTCoreSetup& st, const float* input, float* output, float* work, int direction,
                bool ordered)
{
    if (st.transform == 0)
    {
        if (direction == 0)
            forwardReal<V> (st, input, output, work, ordered);
        else
            backwardReal<V> (st, input, output, work, ordered);
    }
    else
    {
        if (direction == 0)
            forwardComplex<V> (st, input, output, work, ordered);
        else
            backwardComplex<V> (st, input, output, work, ordered);
    }
}

//==============================================================================
// Reordering between the internal and the ordered layouts.

template <class V>
void reorderReal (const FFTCoreSetup& st, const float* in, float* out, int direction)
{
    const int n = st.N / 4, groups = st.N / 32;
    const V zero = vzero (static_cast<V*> (nullptr));
    for (int g = 0; g < groups; ++g)
    {
        const size_t base = 32 * (size_t) g;
        const size_t lowBin[2] = { 4 * (size_t) g, (size_t) n + 4 * (size_t) g };
        for (int r = 0; r < 2; ++r)
        {
            if (direction == 0)
            {
                V lo, hi;
                vinterleave2 (load<V> (in + base + 8 * r), load<V> (in + base + 8 * r + 4), lo, hi);
                vstore (out + 2 * lowBin[r], lo);
                vstore (out + 2 * lowBin[r] + 4, hi);
            }
            else
            {
                const float* ord = in + 2 * lowBin[r];
                V re, im;
                vuninterleave2 (load<V> (ord), load<V> (ord + 4), re, im);
                vstore (out + base + 8 * r, re);
                vstore (out + base + 8 * r + 4, im);
            }
        }
        if (g == 0)
            continue;
        // Pairs 2 and 3 hold the conjugates of the bins 2n - q and n - q, q = 4g .. 4g + 3.
        const size_t highFirst[2] = { 2 * (size_t) n - 4 * (size_t) g - 3, (size_t) n - 4 * (size_t) g - 3 };
        for (int r = 0; r < 2; ++r)
        {
            const size_t pair = base + 8 * (size_t) (r + 2);
            if (direction == 0)
            {
                const V re = vreverse (load<V> (in + pair));
                const V im = vreverse (vsub (zero, load<V> (in + pair + 4)));
                V lo, hi;
                vinterleave2 (re, im, lo, hi);
                vstore (out + 2 * highFirst[r], lo);
                vstore (out + 2 * highFirst[r] + 4, hi);
            }
            else
            {
                V re, im;
                vuninterleave2 (load<V> (in + 2 * highFirst[r]), load<V> (in + 2 * highFirst[r] + 4), re, im);
                vstore (out + pair, vreverse (re));
                vstore (out + pair + 4, vreverse (vsub (zero, im)));
            }
        }
    }
    // Group 0, pairs 2 and 3: lane 0 holds X[n/2] and X[3n/2], lanes 1 .. 3 the conjugates of the bins
    // 2n - j and n - j.
    const size_t special[2] = { (size_t) n / 2, 3 * (size_t) n / 2 };
    const size_t mirror[2] = { 2 * (size_t) n, (size_t) n };
    for (int r = 0; r < 2; ++r)
    {
        const size_t pair = 8 * (size_t) (r + 2);
        if (direction == 0)
        {
            out[2 * special[r]] = in[pair];
            out[2 * special[r] + 1] = in[pair + 4];
            for (int j = 1; j < 4; ++j)
            {
                out[2 * (mirror[r] - j)] = in[pair + j];
                out[2 * (mirror[r] - j) + 1] = -in[pair + 4 + j];
            }
        }
        else
        {
            out[pair] = in[2 * special[r]];
            out[pair + 4] = in[2 * special[r] + 1];
            for (int j = 1; j < 4; ++j)
            {
                out[pair + j] = in[2 * (mirror[r] - j)];
                out[pair + 4 + j] = -in[2 * (mirror[r] - j) + 1];
            }
        }
    }
}

template <class V>
void reorderComplex (const FFTCoreSetup& st, const float* in, float* out, int direction)
{
    const int n = st.N / 4, groups = n / 4;
    for (int g = 0; g < groups; ++g)
        for (int r = 0; r < 4; ++r)
        {
            const size_t pair = 32 * (size_t) g + 8 * (size_t) r;
            const size_t bin = 4 * (size_t) g + (size_t) r * (size_t) n;
            if (direction == 0)
            {
                V lo, hi;
                vinterleave2 (load<V> (in + pair), load<V> (in + pair + 4), lo, hi);
                vstore (out + 2 * bin, lo);
                vstore (out + 2 * bin + 4, hi);
            }
            else
            {
                V re, im;
                vuninterleave2 (load<V> (in + 2 * bin), load<V> (in + 2 * bin + 4), re, im);
                vstore (out + pair, re);
                vstore (out + pair + 4, im);
            }
        }
}

template <class V>
void convolve (const FFTCoreSetup& st, const float* a, const float* b, float* ab, float scaling)
{
    const int pairs = st.Ncvec;
    const float dc = a[0] * b[0], nyquist = a[4] * b[4];
    const float dcOut = ab[0] + dc * scaling, nyquistOut = ab[4] + nyquist * scaling;
    const V sc = bcast<V> (scaling);
    for (int k = 0; k < pairs; ++k)
    {
        const size_t o = 8 * (size_t) k;
        const CV<V> x = loadc<V> (a + o), y = loadc<V> (b + o);
        CV<V> acc = loadc<V> (ab + o);
        const CV<V> prod = cmul<V, false> (x, y.r, y.i);
        acc.r = vmadd (prod.r, sc, acc.r);
        acc.i = vmadd (prod.i, sc, acc.i);
        storec (ab + o, acc);
    }
    if (st.transform == 0)
    {
        ab[0] = dcOut;
        ab[4] = nyquistOut;
    }
}

//==============================================================================
// Set-up.

bool factorize (int n, const int* trials, int32_t* ifac)
{
    int nl = n, nf = 0;
    for (int t = 0; t < 3; ++t)
    {
        const int f = trials[t];
        while (nl % f == 0)
        {
            if (nf >= 13)
                return false;
            nl /= f;
            ++nf;
            ifac[nf + 1] = f;
            if (f == 2 && nf != 1)
            {
                for (int i = nf; i > 1; --i)
                    ifac[i + 1] = ifac[i];
                ifac[2] = 2;
            }
        }
    }
    ifac[0] = n;
    ifac[1] = nf;
    return nl == 1;
}

size_t roundUp16 (size_t floats) { return (floats + 15) & ~(size_t) 15; }

} // namespace

FFTCoreSetup* FFTCoreNewSetup (int N, int transform, FFTCoreKernel kernel)
{
    if (transform != 0 && transform != 1)
        return nullptr;
    if (N <= 0 || N > (1 << 26) || N % (transform == 0 ? 32 : 16) != 0)
        return nullptr;
    if ((kernel == FFTCoreKernel::sse && ! FFTCoreHasSse()) || (kernel == FFTCoreKernel::avx && ! FFTCoreHasAvx()))
        return nullptr;

    auto* st = new (std::nothrow) FFTCoreSetup();
    if (st == nullptr)
        return nullptr;
    st->N = N;
    st->transform = transform;
    st->Ncvec = transform == 0 ? N / 8 : N / 4;
    st->useSse = kernel != FFTCoreKernel::scalar && FFTCoreHasSse();
    st->useAvx = kernel == FFTCoreKernel::avx || (kernel == FFTCoreKernel::preferred && FFTCoreHasAvx());
    static const int realTrials[3] = { 4, 2, 3 }, complexTrials[3] = { 3, 4, 2 };
    if (! factorize (N / 4, transform == 0 ? realTrials : complexTrials, st->ifac))
    {
        delete st;
        return nullptr;
    }

    // The passes that actually run: the complex kind runs the factor list as it is; the real kind runs
    // lanes of half the length, one factor 2 fewer.
    const int nf = st->ifac[1];
    int radices[15] = {}, count = 0;
    for (int i = 0; i < nf; ++i)
        radices[count++] = st->ifac[2 + i];
    if (transform == 0)
    {
        int two = -1, four = -1;
        for (int i = 0; i < count; ++i)
        {
            if (radices[i] == 2 && two < 0)
                two = i;
            if (radices[i] == 4 && four < 0)
                four = i;
        }
        if (two >= 0)
        {
            for (int i = two; i + 1 < count; ++i)
                radices[i] = radices[i + 1];
            --count;
        }
        else
            radices[four] = 2;
    }
    st->laneLength = transform == 0 ? N / 8 : N / 4;
    st->passCount = count;
    for (int i = 0; i < count; ++i)
        st->passRadix[i] = radices[i];

    // Sizes of the parts of the data block.
    const size_t eFloats = roundUp16 (6 * (size_t) st->Ncvec);
    size_t passFloats[15] = {}, twiddleFloats = 0;
    {
        int L = st->laneLength;
        for (int i = 0; i < count; ++i)
        {
            const int m = L / radices[i];
            passFloats[i] = roundUp16 (2 * (size_t) (radices[i] - 1) * (size_t) m);
            twiddleFloats += passFloats[i];
            L = m;
        }
    }
    const size_t splitFloats = transform == 0 ? roundUp16 (2 * ((size_t) N / 16 + 1)) : 0;
    const size_t scratchFloats = roundUp16 (transform == 0 ? (size_t) N : 2 * (size_t) N);
    const size_t avxFinalFloats = st->useAvx ? roundUp16 (6 * (size_t) st->Ncvec) : 0;
    const size_t avxSplitFloats = st->useAvx && transform == 0 ? roundUp16 (8 * ((size_t) N / 16 + 1)) : 0;
    const size_t total = eFloats + twiddleFloats + splitFloats + scratchFloats + avxFinalFloats + avxSplitFloats;
    st->data = static_cast<float*> (FFTCoreAlignedAlloc (total * sizeof (float)));
    if (st->data == nullptr)
    {
        delete st;
        return nullptr;
    }
    std::memset (st->data, 0, total * sizeof (float));
    st->e = st->data;
    st->twiddle = st->data + eFloats;

    // Final-stage twiddles, lane index k = q: e^(-2 pi i (m + 1) k / N) for lanes m + 1 = 1, 2, 3.
    for (int k = 0; k < st->Ncvec; ++k)
    {
        const int i = k / 4, j = k % 4;
        for (int m = 0; m < 3; ++m)
        {
            const float A = (float) (-twoPi * (double) (m + 1) * (double) k / (double) N);
            st->e[(2 * (3 * i + m)) * 4 + j] = (float) std::cos ((double) A);
            st->e[(2 * (3 * i + m) + 1) * 4 + j] = (float) std::sin ((double) A);
        }
    }
    // Pass twiddles: w_L^(pp k) for pp = 0 .. L/p - 1, k = 1 .. p - 1.
    {
        float* t = st->twiddle;
        int L = st->laneLength;
        for (int i = 0; i < count; ++i)
        {
            const int p = radices[i], m = L / p;
            st->passTwiddle[i] = t;
            for (int pp = 0; pp < m; ++pp)
                for (int k = 1; k < p; ++k)
                {
                    const double a = -twoPi * (double) pp * (double) k / (double) L;
                    t[2 * ((size_t) pp * (p - 1) + (k - 1))] = (float) std::cos (a);
                    t[2 * ((size_t) pp * (p - 1) + (k - 1)) + 1] = (float) std::sin (a);
                }
            t += passFloats[i];
            L = m;
        }
    }
    float* rest = st->twiddle + twiddleFloats;
    if (transform == 0)
    {
        const int n = N / 4;
        for (int k = 0; k <= n / 4; ++k)
        {
            const double a = -twoPi * (double) k / (double) n;
            rest[2 * k] = (float) std::cos (a);
            rest[2 * k + 1] = (float) std::sin (a);
        }
        st->splitTwiddle = rest;
        rest += splitFloats;
    }
    st->scratch = rest;
    rest += scratchFloats;
    if (st->useAvx)
    {
        // The sines negated in the real half: -x is x with its sign flipped, so these are the tables' own values.
        float* finalSine = rest;
        for (int g = 0; g < st->Ncvec / 4; ++g)
            for (int m = 0; m < 3; ++m)
                for (int l = 0; l < 8; ++l)
                {
                    const float sine = st->e[24 * g + 8 * m + 4 + l % 4];
                    finalSine[24 * g + 8 * m + l] = l < 4 ? -sine : sine;
                }
        st->avxFinalSine = finalSine;
        rest += avxFinalFloats;
        if (transform == 0)
        {
            float* splitSine = rest;
            for (int k = 0; k <= N / 16; ++k)
                for (int l = 0; l < 8; ++l)
                    splitSine[8 * k + l] = l < 4 ? -st->splitTwiddle[2 * k + 1] : st->splitTwiddle[2 * k + 1];
            st->avxSplitSine = splitSine;
        }
    }
    return st;
}

void FFTCoreDestroySetup (FFTCoreSetup* setup)
{
    if (setup == nullptr)
        return;
    FFTCoreAlignedFree (setup->data);
    delete setup;
}

namespace
{
void run (const FFTCoreSetup* st, const float* input, float* output, float* work, int direction, bool ordered)
{
    if (st == nullptr || input == nullptr || output == nullptr)
        return;
    if (work == nullptr || work == input || work == output)
        work = st->scratch;
#if STRUMVEX_FFT_HAS_SSE
    if (st->useSse)
    {
        transform<SseVec> (*st, input, output, work, direction, ordered);
        return;
    }
#endif
    transform<ScalarVec> (*st, input, output, work, direction, ordered);
}
} // namespace

void FFTCoreTransformOrdered (const FFTCoreSetup* setup, const float* input, float* output, float* work,
                              int direction)
{
    run (setup, input, output, work, direction, true);
}

void FFTCoreTransformUnordered (const FFTCoreSetup* setup, const float* input, float* output, float* work,
                                int direction)
{
    run (setup, input, output, work, direction, false);
}

void FFTCoreForwardForMagnitudes (const FFTCoreSetup* setup, const float* input, uint32_t nonzero, float* output,
                                  float* work, int count)
{
    if (setup == nullptr || setup->transform != 0 || input == nullptr || output == nullptr)
        return;
    if (work == nullptr || work == input || work == output)
        work = setup->scratch;
    const FFTCoreSetup& st = *setup;
    // Elements of 8 floats, the last one read up to the window's end; an empty window reads one element of
    // zeros, so that a column runs and the spectrum is all zeros.
    int extent = INT_MAX, lastValid = 8;
    if (nonzero < (uint32_t) st.N)
    {
        extent = std::max (1, (int) ((nonzero + 7) / 8));
        lastValid = (int) (nonzero - 8 * (uint32_t) (extent - 1));
    }
    count = std::clamp (count, 0, st.N / 2);
    const int lowGroups = count <= st.N / 8 ? (count + 3) / 4 : -1;
#if STRUMVEX_FFT_HAS_SSE
    if (st.useSse)
    {
        forwardReal<SseVec> (st, input, output, work, false, extent, lastValid, lowGroups);
        return;
    }
#endif
    forwardReal<ScalarVec> (st, input, output, work, false, extent, lastValid, lowGroups);
}

void FFTCoreReorder (const FFTCoreSetup* setup, const float* in, float* out, int direction)
{
    if (setup == nullptr || in == nullptr || out == nullptr || in == out)
        return;
#if STRUMVEX_FFT_HAS_SSE
    if (setup->useSse)
    {
        if (setup->transform == 0)
            reorderReal<SseVec> (*setup, in, out, direction);
        else
            reorderComplex<SseVec> (*setup, in, out, direction);
        return;
    }
#endif
    if (setup->transform == 0)
        reorderReal<ScalarVec> (*setup, in, out, direction);
    else
        reorderComplex<ScalarVec> (*setup, in, out, direction);
}

void FFTCoreTwiceMagnitudes (const FFTCoreSetup* setup, const float* in, float* out, int count)
{
    if (setup == nullptr || setup->transform != 0 || in == nullptr || out == nullptr)
        return;
    const int n = setup->N / 4, groups = setup->N / 32;
    count = std::clamp (count, 0, setup->N / 2);
    if (count == 0)
        return;
    // 2 sqrt(re^2 + im^2) of the four lanes of a pair, as TwiceMagnitudes rounds it.
    const auto pairMagnitudes = [] (const float* pair, float* m) {
#if STRUMVEX_FFT_HAS_SSE
        const __m128 re = _mm_loadu_ps (pair), im = _mm_loadu_ps (pair + 4);
        _mm_storeu_ps (m, _mm_mul_ps (_mm_set1_ps (2.0f), _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (re, re), _mm_mul_ps (im, im)))));
#else
        for (int j = 0; j < 4; ++j)
            m[j] = 2.0f * std::sqrt (pair[j] * pair[j] + pair[4 + j] * pair[4 + j]);
#endif
    };
    // Pair 0 of group g holds the bins 4g .. 4g + 3, all below n / 2: where count stays there (a few low bins
    // of a long transform) the other pairs are not looked at.
    const bool upper = count > n / 2;
    if (! upper)
    {
        // Only pair 0 of each group, straight into place, and the group a count ends inside of as below.
        const int whole = count / 4;
        int g = 0;
#if STRUMVEX_FFT_HAS_AVX
        if (setup->useAvx)
        {
            g = whole - whole % 2;
            avxLowMagnitudes (in, out, g);
        }
#endif
        for (; g < whole; ++g)
            pairMagnitudes (in + 32 * (size_t) g, out + 4 * g);
        if (whole > 0)
            out[0] = 2.0f * std::fabs (in[0]);
        if (whole < groups && 4 * whole < count)
        {
            float m[4];
            pairMagnitudes (in + 32 * (size_t) whole, m);
            if (whole == 0)
                m[0] = 2.0f * std::fabs (in[0]);
            for (int j = 0; 4 * whole + j < count; ++j)
                out[4 * whole + j] = m[j];
        }
        return;
    }
    // Every bin below N/2 wanted: past group 0, whose lanes 0 hold the bins that stand apart, each pair's four
    // bins go straight to their places, those of pairs 2 and 3 in reverse.
    const bool every = count == setup->N / 2;
    int lastGroup = groups;
#if STRUMVEX_FFT_HAS_AVX
    if (every && setup->useAvx)
    {
        avxUpperGroupMagnitudes (in, out, n, groups);
        lastGroup = 1;
    }
#endif
    for (int g = 0; g < lastGroup; ++g)
    {
        const float* base = in + 32 * (size_t) g;
        float m[4];
        if (every && g > 0)
        {
            pairMagnitudes (base, out + 4 * g);
            pairMagnitudes (base + 8, out + n + 4 * g);
            pairMagnitudes (base + 16, m);
            for (int j = 0; j < 4; ++j)
                out[2 * n - 4 * g - j] = m[j];
            pairMagnitudes (base + 24, m);
            for (int j = 0; j < 4; ++j)
                out[n - 4 * g - j] = m[j];
            continue;
        }
        if (4 * g < count)
        {
            pairMagnitudes (base, m);
            if (g == 0)
                m[0] = 2.0f * std::fabs (base[0]); // lane 0 holds X[0] and, in the imaginary place, X[N/2]
            for (int j = 0; j < 4 && 4 * g + j < count; ++j)
                out[4 * g + j] = m[j];
        }
        if (! upper)
            continue;
        // Pair 1: bins n + 4g + j. Pairs 2 and 3: the conjugates of bins 2n - 4g - j and n - 4g - j, whose
        // lane 0 in group 0 holds X[n/2] and X[3n/2] instead.
        const int first[3] = { n + 4 * g, 2 * n - 4 * g, n - 4 * g };
        const int step[3] = { 1, -1, -1 };
        const int special[3] = { -1, n / 2, 3 * n / 2 };
        for (int r = 1; r < 4; ++r)
        {
            pairMagnitudes (base + 8 * r, m);
            for (int j = 0; j < 4; ++j)
            {
                const int bin = g == 0 && j == 0 && r > 1 ? special[r - 1] : first[r - 1] + step[r - 1] * j;
                if (bin < count)
                    out[bin] = m[j];
            }
        }
    }
}

void FFTCoreConvolveAccumulate (const FFTCoreSetup* setup, const float* a, const float* b, float* ab,
                                float scaling)
{
    if (setup == nullptr || a == nullptr || b == nullptr || ab == nullptr)
        return;
#if STRUMVEX_FFT_HAS_SSE
    if (setup->useSse)
    {
        convolve<SseVec> (*setup, a, b, ab, scaling);
        return;
    }
#endif
    convolve<ScalarVec> (*setup, a, b, ab, scaling);
}

void* FFTCoreAlignedAlloc (size_t bytes)
{
    void* raw = std::malloc (bytes + 64);
    if (raw == nullptr)
        return nullptr;
    auto address = reinterpret_cast<uintptr_t> (raw);
    const uintptr_t aligned = (address + 64) & ~(uintptr_t) 63;
    reinterpret_cast<void**> (aligned)[-1] = raw;
    return reinterpret_cast<void*> (aligned);
}

void FFTCoreAlignedFree (void* p)
{
    if (p != nullptr)
        std::free (static_cast<void**> (p)[-1]);
}

int FFTCoreSimdWidth() { return 4; }

bool FFTCoreHasSse() { return STRUMVEX_FFT_HAS_SSE != 0; }

bool FFTCoreHasAvx()
{
#if STRUMVEX_FFT_HAS_AVX
    return ProcessorHasAvx();
#else
    return false;
#endif
}

namespace
{
template <class V>
void simdCheck()
{
    float f[16];
    for (int i = 0; i < 16; ++i)
        f[i] = (float) i;
    const V a0 = load<V> (f), a1 = load<V> (f + 4), a2 = load<V> (f + 8), a3 = load<V> (f + 12);
    float o[16];
    auto show = [&] (const char* name, int vectors) {
        std::printf ("%s=", name);
        for (int v = 0; v < vectors; ++v)
            std::printf ("%s[%2g %2g %2g %2g]", v > 0 ? " " : "", (double) o[4 * v], (double) o[4 * v + 1],
                         (double) o[4 * v + 2], (double) o[4 * v + 3]);
        std::printf ("\n");
    };
    vstore (o, vzero (static_cast<V*> (nullptr)));
    show ("VZERO", 1);
    vstore (o, vadd (a1, a2));
    show ("VADD(4:7,8:11)", 1);
    vstore (o, vmul (a1, a2));
    show ("VMUL(4:7,8:11)", 1);
    vstore (o, vmadd (a1, a2, a0));
    show ("VMADD(4:7,8:11,0:3)", 1);
    V x, y;
    vinterleave2 (a1, a2, x, y);
    vstore (o, x);
    vstore (o + 4, y);
    show ("INTERLEAVE2(4:7,8:11)", 2);
    vuninterleave2 (a1, a2, x, y);
    vstore (o, x);
    vstore (o + 4, y);
    show ("UNINTERLEAVE2(4:7,8:11)", 2);
    vstore (o, bcast<V> (f[15]));
    show ("LD_PS1(15)", 1);
    vstore (o, vswaphl (a1, a2));
    show ("VSWAPHL(4:7,8:11)", 1);
    V t0 = a0, t1 = a1, t2 = a2, t3 = a3;
    vtranspose4 (t0, t1, t2, t3);
    vstore (o, t0);
    vstore (o + 4, t1);
    vstore (o + 8, t2);
    vstore (o + 12, t3);
    show ("VTRANSPOSE4(0:3,4:7,8:11,12:15)", 4);
}
} // namespace

void FFTCoreSimdCheck()
{
#if STRUMVEX_FFT_HAS_SSE
    simdCheck<SseVec>();
#else
    simdCheck<ScalarVec>();
#endif
}

} // namespace strumvex
