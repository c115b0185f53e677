#include "dsp/SignalHelpers.h"

#include "dsp/ProcessorFeatures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if STRUMVEX_CAN_TARGET_AVX
#include <immintrin.h>
#endif

namespace strumvex
{

// The vector paths round every operation as the plain ones do (no fused multiply-add), so both give the
// same bits; the plain square root only also sets errno for negative values, which nothing reads.
#if STRUMVEX_CAN_TARGET_AVX
namespace
{
STRUMVEX_AVX_TARGET int avxSquareRoots (const float* values, int count, float* out)
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps (out + i, _mm256_sqrt_ps (_mm256_loadu_ps (values + i)));
    return i;
}
} // namespace
#endif

void SquareRoots (const float* values, int count, float* out, SumLanes width)
{
    int i = 0;
#if STRUMVEX_CAN_TARGET_AVX
    if (width == SumLanes::widest && ProcessorHasAvx())
        i = avxSquareRoots (values, count, out);
#endif
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (out + i, _mm_sqrt_ps (_mm_loadu_ps (values + i)));
#endif
    for (; i < count; ++i)
        out[i] = std::sqrt (values[i]);
}

void TwiceMagnitudes (const float* spectrum, int count, float* out)
{
    int k = 0;
#if defined(__SSE2__)
    const __m128 two = _mm_set1_ps (2.0f);
    for (; k + 4 <= count; k += 4)
    {
        const __m128 a = _mm_loadu_ps (spectrum + 2 * k), b = _mm_loadu_ps (spectrum + 2 * k + 4);
        const __m128 re = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)), im = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        _mm_storeu_ps (out + k, _mm_mul_ps (two, _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (re, re), _mm_mul_ps (im, im)))));
    }
#endif
    for (; k < count; ++k)
    {
        const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        out[k] = 2.0f * std::sqrt (re * re + im * im);
    }
}

namespace
{
// The eight lanes' sum of AlternatingSum, the float sum of the magnitudes, and (where asked) whether no partial
// sum can round.
struct AlternatingLanes
{
    double sum;
    float magnitudes;
    bool exact;
};

#if STRUMVEX_CAN_TARGET_AVX
// The eight lanes' sums and magnitudes of the whole steps of eight values, on AVX: each lane the same additions in
// the same order as the four-at-a-time form, so the same sums. Returns the values taken.
STRUMVEX_AVX_TARGET int avxAlternatingLanes (const float* values, int count, double (&sums)[8], float (&magnitudes)[8])
{
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    __m256 magnitude = _mm256_setzero_ps();
    const __m256 magnitudeBits = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    int c = 0;
    for (; c + 8 <= count; c += 8)
    {
        const __m256 x = _mm256_loadu_ps (values + c);
        low = _mm256_add_pd (low, _mm256_cvtps_pd (_mm256_castps256_ps128 (x)));
        high = _mm256_add_pd (high, _mm256_cvtps_pd (_mm256_extractf128_ps (x, 1)));
        magnitude = _mm256_add_ps (magnitude, _mm256_and_ps (x, magnitudeBits));
    }
    _mm256_storeu_pd (sums, low);
    _mm256_storeu_pd (sums + 4, high);
    _mm256_storeu_ps (magnitudes, magnitude);
    return c;
}
#endif

template <bool askExact>
AlternatingLanes alternatingLanes (const float* values, int count, SumLanes width = SumLanes::four)
{
    // Every value is a whole multiple of the last-bit unit of the smallest one other than zero, so while their
    // magnitudes add up to less than 2^53 such units every partial sum is a double, in whichever order. Eight
    // sums side by side (even lanes add, odd lanes subtract); the magnitudes are added in float, within a few
    // thousandths of a per cent for the counts here, which the limit of 2^52 units leaves room for.
    constexpr int lanes = 8;
    double sums[lanes] = {};
    float magnitudes[lanes] = {}, smallest[lanes];
    std::fill (smallest, smallest + lanes, FLT_MAX);
    const auto add = [&] (int lane, float v) {
        const float a = std::fabs (v);
        sums[lane] += (double) v;
        magnitudes[lane] += a;
        if constexpr (askExact)
            smallest[lane] = std::min (smallest[lane], a != 0.0f ? a : FLT_MAX);
    };
    int c = 0;
    [[maybe_unused]] bool wide = false;
#if STRUMVEX_CAN_TARGET_AVX
    if constexpr (! askExact)
        if (width == SumLanes::widest && ProcessorHasAvx())
        {
            c = avxAlternatingLanes (values, count, sums, magnitudes);
            wide = true;
        }
#endif
#if defined(__SSE2__)
    // The same lanes four at a time: the widening to double is exact, the float sums and minima are the
    // lanes' own operations (a magnitude of zero offers the largest float, which its bits or-ed in give).
    if (! wide)
    {
        __m128d sum01 = _mm_setzero_pd(), sum23 = _mm_setzero_pd(), sum45 = _mm_setzero_pd(), sum67 = _mm_setzero_pd();
        __m128 magnitude0 = _mm_setzero_ps(), magnitude4 = _mm_setzero_ps();
        __m128 smallest0 = _mm_set1_ps (FLT_MAX), smallest4 = _mm_set1_ps (FLT_MAX);
        const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        [[maybe_unused]] const __m128 largest = _mm_set1_ps (FLT_MAX), zero = _mm_setzero_ps();
        for (; c + lanes <= count; c += lanes)
        {
            const __m128 x = _mm_loadu_ps (values + c), y = _mm_loadu_ps (values + c + 4);
            sum01 = _mm_add_pd (sum01, _mm_cvtps_pd (x));
            sum23 = _mm_add_pd (sum23, _mm_cvtps_pd (_mm_movehl_ps (x, x)));
            sum45 = _mm_add_pd (sum45, _mm_cvtps_pd (y));
            sum67 = _mm_add_pd (sum67, _mm_cvtps_pd (_mm_movehl_ps (y, y)));
            const __m128 ax = _mm_and_ps (x, magnitudeBits), ay = _mm_and_ps (y, magnitudeBits);
            magnitude0 = _mm_add_ps (magnitude0, ax);
            magnitude4 = _mm_add_ps (magnitude4, ay);
            if constexpr (askExact)
            {
                smallest0 = _mm_min_ps (_mm_or_ps (ax, _mm_and_ps (_mm_cmpeq_ps (ax, zero), largest)), smallest0);
                smallest4 = _mm_min_ps (_mm_or_ps (ay, _mm_and_ps (_mm_cmpeq_ps (ay, zero), largest)), smallest4);
            }
        }
        _mm_storeu_pd (sums, sum01);
        _mm_storeu_pd (sums + 2, sum23);
        _mm_storeu_pd (sums + 4, sum45);
        _mm_storeu_pd (sums + 6, sum67);
        _mm_storeu_ps (magnitudes, magnitude0);
        _mm_storeu_ps (magnitudes + 4, magnitude4);
        _mm_storeu_ps (smallest, smallest0);
        _mm_storeu_ps (smallest + 4, smallest4);
    }
#endif
    for (; c + lanes <= count; c += lanes)
        for (int j = 0; j < lanes; ++j)
            add (j, values[c + j]);
    for (; c < count; ++c)
        add (c % lanes, values[c]);
    double even = 0.0, odd = 0.0;
    float total = 0.0f, least = FLT_MAX;
    for (int j = 0; j < lanes; ++j)
    {
        (j % 2 == 0 ? even : odd) += sums[j];
        total += magnitudes[j];
        least = std::min (least, smallest[j]);
    }
    if constexpr (! askExact)
        return { even - odd, total, false };
    const int exponentField = std::max ((int) (std::bit_cast<uint32_t> (least) >> 23), 1);
    return { even - odd, total, (double) total <= std::ldexp (1.0, exponentField - 150 + 52) };
}
} // namespace

double AlternatingSum (const float* values, int count)
{
    const AlternatingLanes lanes = alternatingLanes<true> (values, count);
    if (lanes.exact)
        return lanes.sum;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (i & 1) == 0 ? (double) values[i] : -(double) values[i];
    return sum;
}

AlternatingSumSpan AlternatingSumWithin (const float* values, int count, SumLanes width)
{
    // Each order's sum lies within count x 2^-53 of the magnitudes' sum of the exact one; the float sum of the
    // magnitudes is within a few thousandths of a per cent of theirs for the counts here. Whether the lanes are
    // exact is not asked: the spread is given in every case.
    const AlternatingLanes lanes = alternatingLanes<false> (values, count, width);
    return { lanes.sum, (double) lanes.magnitudes * ((double) count * 0x1p-50) };
}

namespace
{
#if defined(__SSE2__)
// The squares of Rms's whole steps of eight values summed in eight lanes, four values a register, and the lanes
// combined; taken is the values summed.
double squaresInLanes (const float* values, int count, int& taken)
{
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128 x = _mm_loadu_ps (values + i), y = _mm_loadu_ps (values + i + 4);
        const __m128 qx = _mm_mul_ps (x, x), qy = _mm_mul_ps (y, y);
        s0 = _mm_add_pd (s0, _mm_cvtps_pd (qx));
        s1 = _mm_add_pd (s1, _mm_cvtps_pd (_mm_movehl_ps (qx, qx)));
        s2 = _mm_add_pd (s2, _mm_cvtps_pd (qy));
        s3 = _mm_add_pd (s3, _mm_cvtps_pd (_mm_movehl_ps (qy, qy)));
    }
    taken = i;
    const __m128d pairs = _mm_add_pd (_mm_add_pd (s0, s1), _mm_add_pd (s2, s3));
    return _mm_cvtsd_f64 (_mm_add_sd (pairs, _mm_unpackhi_pd (pairs, pairs)));
}
#endif

#if STRUMVEX_CAN_TARGET_AVX
// The same eight values a register on AVX: each lane the same additions in the same order, the lanes combined as
// there, so the same sum.
STRUMVEX_AVX_TARGET double avxSquaresInLanes (const float* values, int count, int& taken)
{
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (values + i);
        const __m256 q = _mm256_mul_ps (x, x);
        low = _mm256_add_pd (low, _mm256_cvtps_pd (_mm256_castps256_ps128 (q)));
        high = _mm256_add_pd (high, _mm256_cvtps_pd (_mm256_extractf128_ps (q, 1)));
    }
    taken = i;
    const __m128d pairs = _mm_add_pd (_mm_add_pd (_mm256_castpd256_pd128 (low), _mm256_extractf128_pd (low, 1)),
                                      _mm_add_pd (_mm256_castpd256_pd128 (high), _mm256_extractf128_pd (high, 1)));
    return _mm_cvtsd_f64 (_mm_add_sd (pairs, _mm_unpackhi_pd (pairs, pairs)));
}
#endif
} // namespace

namespace
{
// x^n for n >= 0 by squaring in double.
STRUMVEX_BOTH_PATHS_INLINE double powerBySquaring (double x, int n)
{
    double result = 1.0;
    for (double square = x; n > 0; n >>= 1, square *= square)
        if ((n & 1) != 0)
            result *= square;
    return result;
}

// The recognisers' exponents as constants: the squarings unroll and the values run several at a time, through the
// same multiplications in the same order.
STRUMVEX_BOTH_PATHS_INLINE void sharpenedValues (const float* values, const float* divisors, int count, int exponent, float* out)
{
    const auto raise = [=] (auto power) {
        for (int i = 0; i < count; ++i)
            out[i] = values[i] * (float) powerBySquaring ((double) (values[i] / divisors[i]), power());
    };
    if (exponent == 8)
        raise ([] { return 8; });
    else if (exponent == 18)
        raise ([] { return 18; });
    else
        raise ([exponent] { return exponent; });
}

#if STRUMVEX_CAN_TARGET_AVX
STRUMVEX_AVX_TARGET void avxSharpenedValues (const float* values, const float* divisors, int count, int exponent, float* out)
{
    sharpenedValues (values, divisors, count, exponent, out);
}
#endif
} // namespace

void SharpenedValues (const float* values, const float* divisors, int count, int exponent, float* out, SumLanes width)
{
#if STRUMVEX_CAN_TARGET_AVX
    if (width == SumLanes::widest && ProcessorHasAvx())
        return avxSharpenedValues (values, divisors, count, exponent, out);
#endif
    sharpenedValues (values, divisors, count, exponent, out);
}

#if STRUMVEX_CAN_TARGET_AVX
namespace
{
// Four values a step: the products and squares of a step (exact in double) interleaved as pairs, each pair added
// to the two sums in the values' order, so each sum takes the same additions as one after another.
STRUMVEX_AVX_TARGET ProductAndSquareSum avxProductAndSquareSums (const float* a, const float* b, int count, int& taken)
{
    __m128d sums = _mm_setzero_pd();
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (a + i));
        const __m256d products = _mm256_mul_pd (x, _mm256_cvtps_pd (_mm_loadu_ps (b + i)));
        const __m256d squares = _mm256_mul_pd (x, x);
        const __m256d even = _mm256_unpacklo_pd (products, squares), odd = _mm256_unpackhi_pd (products, squares);
        sums = _mm_add_pd (sums, _mm256_castpd256_pd128 (even));
        sums = _mm_add_pd (sums, _mm256_castpd256_pd128 (odd));
        sums = _mm_add_pd (sums, _mm256_extractf128_pd (even, 1));
        sums = _mm_add_pd (sums, _mm256_extractf128_pd (odd, 1));
    }
    taken = i;
    return { _mm_cvtsd_f64 (sums), _mm_cvtsd_f64 (_mm_unpackhi_pd (sums, sums)) };
}
} // namespace
#endif

ProductAndSquareSum ProductAndSquareSums (const float* a, const float* b, int count, SumLanes width)
{
    ProductAndSquareSum sum;
    int i = 0;
#if STRUMVEX_CAN_TARGET_AVX
    if (width == SumLanes::widest && ProcessorHasAvx())
        sum = avxProductAndSquareSums (a, b, count, i);
#endif
    for (; i < count; ++i)
    {
        sum.products += (double) a[i] * b[i];
        sum.squares += (double) a[i] * a[i];
    }
    return sum;
}

float Rms (const float* values, int count, SumLanes width)
{
    if (count < 1)
        return 0.0f;
    const auto level = [count] (double sum) { return (float) std::sqrt (sum / (double) count); };
#if defined(__SSE2__)
    // The level is that of the squares (each rounded to float) summed in order. Summed in eight lanes instead,
    // and summed in order, each sum lies within count x 2^-53 of the exact one (relative: no term is negative),
    // so the sum in order lies within count x 2^-50 of the lanes' sum. The level only rises with the sum: where
    // both ends of that span give one level, the sum in order gives it too. Otherwise (a level on a rounding
    // edge, or a sum that is not finite) the squares are summed in order.
    if (count >= 16)
    {
        int i = 0;
        double sum = 0.0;
#if STRUMVEX_CAN_TARGET_AVX
        if (width == SumLanes::widest && ProcessorHasAvx())
            sum = avxSquaresInLanes (values, count, i);
        else
#endif
            sum = squaresInLanes (values, count, i);
        for (; i < count; ++i)
            sum += (double) (values[i] * values[i]);
        if (std::isfinite (sum))
        {
            const double margin = sum * ((double) count * 0x1p-50);
            const float low = level (sum - margin);
            if (low == level (sum + margin))
                return low;
        }
    }
#endif
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) (values[i] * values[i]);
    return level (sum);
}

void NormalizeL1 (float* values, int count, float total)
{
    float s = 0.0f;
    for (int i = 0; i < count; ++i)
        s += std::fabs (values[i]);
    if (! (s > 0.0f))
        return;
    for (int i = 0; i < count; ++i)
        values[i] = values[i] * total / s;
}

float Median5 (float a, float b, float c, float d, float e)
{
    const float maxAB = std::max (a, b), maxCD = std::max (c, d);
    const bool abIsP = maxAB >= maxCD;
    const float minP = abIsP ? std::min (a, b) : std::min (c, d);
    const float maxQ = abIsP ? maxCD : maxAB;
    const float minQ = abIsP ? std::min (c, d) : std::min (a, b);
    const float x = std::max (e, minP);
    if (x > maxQ)
        return std::max (maxQ, std::min (minP, e));
    return std::max (x, minQ);
}

float Median (const float* values, int count)
{
    if (count < 1)
        return 0.0f;
    if (count == 1)
        return values[0];
    if (count == 3)
        return Median3 (values[0], values[1], values[2]);
    if (count == 5)
        return Median5 (values[0], values[1], values[2], values[3], values[4]);
    // An even count gets the largest finite float as one more value, so the upper middle value is taken.
    const int padded = count + (count % 2 == 0 ? 1 : 0);
    constexpr int stackLimit = 129;
    float local[stackLimit];
    std::vector<float> large;
    float* copy = local;
    if (padded > stackLimit)
    {
        large.resize ((size_t) padded);
        copy = large.data();
    }
    std::copy (values, values + count, copy);
    if (padded > count)
        copy[count] = FLT_MAX;
    if (padded <= shortMedianLimit)
    {
        // Short lists of numbers other than zero: the value of rank (count - 1) / 2 straight from the counts
        // of smaller values, without branches on the data. Equal numbers other than zero have the same bits,
        // so any of them is the one the selection returns; a not-a-number, or zeros of either sign, leave
        // the result to the selection's own order.
        bool ranked = true;
        for (int i = 0; i < padded; ++i)
            ranked &= copy[i] == copy[i] && copy[i] != 0.0f;
        if (ranked)
            return MiddleByRank (copy, padded);
    }
    return SelectMiddle (copy, padded);
}

float MiddleByRank (const float* a, int count)
{
    const int k = (count - 1) / 2;
    for (int i = 0; i < count; ++i)
    {
        const float x = a[i];
        int below = 0, equal = 0;
        for (int j = 0; j < count; ++j)
        {
            below += a[j] < x ? 1 : 0;
            equal += a[j] == x ? 1 : 0;
        }
        if (below <= k && k < below + equal)
            return x;
    }
    return a[k];
}

namespace
{
// How many of the values Median takes lie below the level (strict) or not above it; -1 when a value or the
// level is not a number, which leaves the median to the selection's order.
int countUnderLevel (const float* values, int count, float level, bool orEqual)
{
    if (std::isnan (level))
        return -1;
    bool numbers = true;
    int under = 0;
    for (int i = 0; i < count; ++i)
    {
        numbers &= values[i] == values[i];
        under += (orEqual ? values[i] <= level : values[i] < level) ? 1 : 0;
    }
    if (count % 2 == 0)
        under += (orEqual ? FLT_MAX <= level : FLT_MAX < level) ? 1 : 0;
    return numbers ? under : -1;
}
} // namespace

bool MedianAtLeast (const float* values, int count, float level)
{
    const int under = count >= 1 ? countUnderLevel (values, count, level, false) : -1;
    if (under < 0)
        return Median (values, count) >= level;
    // The median's rank, (m - 1) / 2, is count / 2 for either parity.
    return under <= count / 2;
}

bool MedianAbove (const float* values, int count, float level)
{
    const int under = count >= 1 ? countUnderLevel (values, count, level, true) : -1;
    if (under < 0)
        return level < Median (values, count);
    return under <= count / 2;
}

float SelectMiddle (float* a, int count)
{
    if (count < 1)
        return 0.0f;
    const int k = (count - 1) / 2;
    int l = 0, r = count - 1;
    while (r - l > 1)
    {
        const int mid = l + (r - l) / 2;
        if (a[mid] < a[l])
            std::swap (a[mid], a[l]);
        if (a[r] < a[mid])
            std::swap (a[r], a[mid]);
        if (a[mid] < a[l])
            std::swap (a[mid], a[l]);
        // a[l] <= a[mid] <= a[r]: the median of the three becomes the pivot at l, the smallest sits next to
        // it and, with the largest at r, bounds both scans.
        std::swap (a[l], a[mid]);
        std::swap (a[mid], a[l + 1]);
        const float pivot = a[l];
        int i = l + 1, j = r + 1;
        for (;;)
        {
            do
                ++i;
            while (a[i] < pivot);
            do
                --j;
            while (a[j] > pivot);
            if (i >= j)
                break;
            std::swap (a[i], a[j]);
        }
        std::swap (a[l], a[j]);
        if (j == k)
            return a[k];
        if (j < k)
            l = j + 1;
        else
            r = j - 1;
    }
    if (r == l + 1 && a[r] < a[l])
        std::swap (a[l], a[r]);
    return a[k];
}

void RunningMean (const float* values, int count, int width, float* out)
{
    const int h = width >= 2 ? width / 2 : 0;
    float sum = 0.0f;
    for (int i = 0; i < h && i < count; ++i)
        sum += values[i];
    int n = std::min (h, count), next = n;
    for (int j = 0; j < count; ++j)
    {
        if (next < count)
        {
            sum += values[next];
            ++n;
            ++next;
        }
        if (n > width)
        {
            sum -= values[next - width - 1];
            --n;
        }
        out[j] = n > 0 ? sum / (float) n : 0.0f;
    }
}

namespace
{
// One span of RunningMean: its sum, the values in it and the next value to take in.
struct MeanSpan
{
    int width = 0;
    float sum = 0.0f;
    int n = 0, next = 0;
    float* out = nullptr;
};

// A step of RunningMean: the next value in while there is one, the oldest out once the span is over-full.
STRUMVEX_BOTH_PATHS_INLINE void meanStep (MeanSpan& s, const float* values, int count, int j)
{
    if (s.next < count)
    {
        s.sum += values[s.next];
        ++s.n;
        ++s.next;
    }
    if (s.n > s.width)
    {
        s.sum -= values[s.next - s.width - 1];
        --s.n;
    }
    s.out[j] = s.n > 0 ? s.sum / (float) s.n : 0.0f;
}

// The steps from..to of a full span with values ahead: one value in, the oldest out. Writes the sums; the caller
// divides them by the width.
STRUMVEX_BOTH_PATHS_INLINE void fullSpanSums (MeanSpan& s, const float* values, int from, int to)
{
    const int lead = s.next - from;
    const float* in = values + lead;
    const float* old = in - s.width;
    float sum = s.sum;
    for (int j = from; j < to; ++j)
    {
        sum += in[j];
        sum -= old[j];
        s.out[j] = sum;
    }
    s.sum = sum;
    s.next += to - from;
}
} // namespace

namespace
{
// RunningMeans3, and with weights the weighted sum of the three means into out[2] (see RunningMeansMix3). Where the
// processor has AVX the same function runs compiled for it: the same operations on each value, the divisions and
// weights of the mixed pass eight bins at a time instead of four.
STRUMVEX_BOTH_PATHS_INLINE void runningMeans3Of (const float* values, int count, const int (&widths)[3],
                                                 float* const (&out)[3], const float* weights)
{
    MeanSpan span[3];
    int full[3], fullEnd[3];
    for (int k = 0; k < 3; ++k)
    {
        MeanSpan& s = span[k];
        s.width = widths[k];
        s.out = out[k];
        const int h = s.width >= 2 ? s.width / 2 : 0;
        for (int i = 0; i < h && i < count; ++i)
            s.sum += values[i];
        s.n = s.next = std::min (h, count);
        // Each span alone, step by step, until it is full with values ahead: from then on each step takes one
        // value in and the oldest out and divides by the width, up to the step that finds no value ahead.
        int j = 0;
        for (; j < count && ! (s.width >= 1 && s.n == s.width && s.next < count); ++j)
            meanStep (s, values, count, j);
        full[k] = j;
        fullEnd[k] = j < count ? count - (s.next - j) : count;
    }
    // The full steps: where all three spans are full they run side by side (the same operations in the same
    // order for each span), the rest of each span alone.
    const int together = std::max ({ full[0], full[1], full[2] });
    const int togetherEnd = std::min ({ fullEnd[0], fullEnd[1], fullEnd[2] });
    // With weights, the steps where all three spans hold sums are divided and weighted in one pass.
    const int mixedEnd = weights != nullptr ? std::max (together, togetherEnd) : together;
    if (together < togetherEnd)
    {
        for (int k = 0; k < 3; ++k)
            fullSpanSums (span[k], values, full[k], together);
        const float* in0 = values + (span[0].next - together);
        const float* in1 = values + (span[1].next - together);
        const float* in2 = values + (span[2].next - together);
        const float* old0 = in0 - span[0].width;
        const float* old1 = in1 - span[1].width;
        const float* old2 = in2 - span[2].width;
        float* o0 = span[0].out;
        float* o1 = span[1].out;
        float* o2 = span[2].out;
        float s0 = span[0].sum, s1 = span[1].sum, s2 = span[2].sum;
        const auto step = [&] (ptrdiff_t j) {
            s0 += in0[j];
            s0 -= old0[j];
            o0[j] = s0;
            s1 += in1[j];
            s1 -= old1[j];
            o1[j] = s1;
            s2 += in2[j];
            s2 -= old2[j];
            o2[j] = s2;
        };
        // Four steps a pass of the loop, one after another as alone: each sum depends on the step before.
        ptrdiff_t j = together;
        for (; j + 4 <= (ptrdiff_t) togetherEnd; j += 4)
        {
            step (j);
            step (j + 1);
            step (j + 2);
            step (j + 3);
        }
        for (; j < togetherEnd; ++j)
            step (j);
        span[0].sum = s0;
        span[1].sum = s1;
        span[2].sum = s2;
        for (int k = 0; k < 3; ++k)
        {
            span[k].next += togetherEnd - together;
            fullSpanSums (span[k], values, togetherEnd, fullEnd[k]);
        }
    }
    else
        for (int k = 0; k < 3; ++k)
            if (full[k] < count)
                fullSpanSums (span[k], values, full[k], fullEnd[k]);
    // The full steps' sums divided by the width, several at a time; past the last value a step changes
    // neither the sum nor the count, so every later mean is the same quotient.
    for (int k = 0; k < 3; ++k)
    {
        if (full[k] >= count)
            continue;
        const MeanSpan& s = span[k];
        const float w = (float) s.width;
        for (int j = full[k]; j < std::min (fullEnd[k], together); ++j)
            s.out[j] = s.out[j] / w;
        for (int j = std::max (full[k], mixedEnd); j < fullEnd[k]; ++j)
            s.out[j] = s.out[j] / w;
        std::fill (s.out + fullEnd[k], s.out + count, s.sum / w);
    }
    if (weights == nullptr)
        return;
    const float g0 = weights[0], g1 = weights[1], g2 = weights[2];
    const float w0 = (float) widths[0], w1 = (float) widths[1], w2 = (float) widths[2];
    float* m0 = out[0];
    float* m1 = out[1];
    float* m2 = out[2];
    for (int j = 0; j < together; ++j)
        m2[j] = g0 * m0[j] + g1 * m1[j] + g2 * m2[j];
    for (int j = together; j < mixedEnd; ++j)
        m2[j] = g0 * (m0[j] / w0) + g1 * (m1[j] / w1) + g2 * (m2[j] / w2);
    for (int j = mixedEnd; j < count; ++j)
        m2[j] = g0 * m0[j] + g1 * m1[j] + g2 * m2[j];
}

#if STRUMVEX_CAN_TARGET_AVX
STRUMVEX_AVX_TARGET void runningMeans3Avx (const float* values, int count, const int (&widths)[3],
                                           float* const (&out)[3], const float* weights)
{
    runningMeans3Of (values, count, widths, out, weights);
}
#endif

void runningMeans3 (const float* values, int count, const int (&widths)[3], float* const (&out)[3], const float* weights)
{
#if STRUMVEX_CAN_TARGET_AVX
    if (ProcessorHasAvx())
        return runningMeans3Avx (values, count, widths, out, weights);
#endif
    runningMeans3Of (values, count, widths, out, weights);
}
} // namespace

void RunningMeans3 (const float* values, int count, const int (&widths)[3], float* const (&out)[3])
{
    runningMeans3 (values, count, widths, out, nullptr);
}

void RunningMeansMix3 (const float* values, int count, const int (&widths)[3], const float (&weights)[3],
                       float* const (&out)[3])
{
    runningMeans3 (values, count, widths, out, weights);
}

#if defined(__SSE2__)
namespace
{
// What four bins' valleys and peaks (bit j: bin j of the four) do to the region starts: for each peak in
// order its bin and the bin after the last valley before it among the four (0: none, the start carried
// in), and the bin after the last valley of all four (0: none). The bin after a peak is never one (it would
// have to exceed the peak that is at least its equal), so four bins hold at most two peaks; patterns of
// more, which the comparisons never give, keep their first two.
struct PeakGroup
{
    int8_t count = 0;
    int8_t peak[2] = {};
    int8_t start[2] = {};
    int8_t nextStart = 0;
};

constexpr std::array<PeakGroup, 256> makePeakGroups()
{
    std::array<PeakGroup, 256> groups {};
    for (int bits = 0; bits < 256; ++bits)
    {
        const int valleys = bits >> 4, peaks = bits & 15;
        PeakGroup& g = groups[(size_t) bits];
        for (int j = 0; j < 4; ++j)
        {
            if (((valleys >> j) & 1) != 0)
                g.nextStart = (int8_t) (j + 1);
            if (((peaks >> j) & 1) != 0 && g.count < 2)
            {
                g.peak[g.count] = (int8_t) j;
                g.start[g.count] = g.nextStart;
                ++g.count;
            }
        }
    }
    return groups;
}

constexpr std::array<PeakGroup, 256> peakGroups = makePeakGroups();

#if STRUMVEX_CAN_TARGET_AVX
// The same patterns as lanes: the two peaks' starts, then their bins, as offsets from the group's first bin, and
// the start the group passes on. Where that start is the one carried in (no valley before the peak, or none in
// the group) the offset is the least int, whose sign bit selects the carried start.
struct alignas (16) PeakGroupLanes
{
    int32_t lane[4];
};

struct PeakGroupTables
{
    PeakGroupLanes found[256];
    int32_t nextStart[256];
    int8_t count[256];
};

constexpr PeakGroupTables makePeakGroupTables()
{
    constexpr int32_t carried = std::numeric_limits<int32_t>::min();
    PeakGroupTables t {};
    for (size_t bits = 0; bits < 256; ++bits)
    {
        const PeakGroup& g = peakGroups[bits];
        t.found[bits].lane[0] = g.start[0] != 0 ? g.start[0] : carried;
        t.found[bits].lane[1] = g.start[1] != 0 ? g.start[1] : carried;
        t.found[bits].lane[2] = (uint8_t) g.peak[0]; // a bin of the group: 0 to 3
        t.found[bits].lane[3] = (uint8_t) g.peak[1];
        t.nextStart[bits] = g.nextStart != 0 ? g.nextStart : carried;
        t.count[bits] = g.count;
    }
    return t;
}

constexpr PeakGroupTables peakGroupTables = makePeakGroupTables();

// One group of four bins' pattern: both peaks' starts and bins written in two stores, the start carried on
// in every lane of a register.
STRUMVEX_AVX_TARGET inline void avxTakePeakGroup (int bits, int first, __m128i& start, int& found, int* foundStarts, int* foundPeaks)
{
    const __m128i base = _mm_set1_epi32 (first);
    const __m128i entry = _mm_load_si128 (reinterpret_cast<const __m128i*> (peakGroupTables.found[bits].lane));
    const __m128i lanes = _mm_castps_si128 (_mm_blendv_ps (_mm_castsi128_ps (_mm_add_epi32 (base, entry)),
                                                           _mm_castsi128_ps (start), _mm_castsi128_ps (entry)));
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (foundStarts + found), lanes);
    _mm_storeh_pd (reinterpret_cast<double*> (foundPeaks + found), _mm_castsi128_pd (lanes));
    found += peakGroupTables.count[bits];
    const __m128i next = _mm_set1_epi32 (peakGroupTables.nextStart[bits]);
    start = _mm_castps_si128 (_mm_blendv_ps (_mm_castsi128_ps (_mm_add_epi32 (base, next)), _mm_castsi128_ps (start),
                                             _mm_castsi128_ps (next)));
}

struct PeakScan
{
    int bin, start, found;
};

// The comparisons of eight bins at once, then each group of four through the lane tables, until moveAt
// regions are found or fewer than eight bins are left before stop; two groups may write up to three entries past
// moveAt.
STRUMVEX_AVX_TARGET void avxScanPeakRegions (const float* values, int stop, int moveAt, PeakScan& scan, int* foundStarts, int* foundPeaks)
{
    int i = scan.bin, found = scan.found;
    __m128i start = _mm_set1_epi32 (scan.start);
    for (; i + 7 < stop && found < moveAt; i += 8)
    {
        const __m256 before = _mm256_loadu_ps (values + i - 1), v = _mm256_loadu_ps (values + i);
        const __m256 after = _mm256_loadu_ps (values + i + 1), next = _mm256_loadu_ps (values + i + 2);
        const int valleys = _mm256_movemask_ps (_mm256_and_ps (_mm256_cmp_ps (before, v, _CMP_GE_OQ), _mm256_cmp_ps (after, v, _CMP_GT_OQ)));
        const int peakBits = _mm256_movemask_ps (_mm256_and_ps (
            _mm256_cmp_ps (v, before, _CMP_GT_OQ),
            _mm256_or_ps (_mm256_cmp_ps (v, after, _CMP_GT_OQ),
                          _mm256_and_ps (_mm256_cmp_ps (v, after, _CMP_EQ_OQ), _mm256_cmp_ps (v, next, _CMP_GT_OQ)))));
        avxTakePeakGroup (((valleys & 15) << 4) | (peakBits & 15), i, start, found, foundStarts, foundPeaks);
        avxTakePeakGroup ((valleys & 0xf0) | (peakBits >> 4), i + 4, start, found, foundStarts, foundPeaks);
    }
    scan = { i, _mm_cvtsi128_si32 (start), found };
}
#endif
} // namespace
#endif

void FindPeakRegions (const float* values, int count, std::vector<int>& starts, std::vector<int>& peaks)
{
    FindPeakRegions (values, count, starts, peaks, std::numeric_limits<int>::max());
}

void FindPeakRegions (const float* values, int count, std::vector<int>& starts, std::vector<int>& peaks, int maxRegions, SumLanes width)
{
    PeakRegionScan scan;
    scan.Start (values, count, maxRegions);
    scan.ScanAll (starts, peaks, width);
}

void PeakRegionScan::Start (const float* scanned, int count, int maxRegions)
{
    values = scanned;
    end = count - 2;
    next = 1;
    start = 0;
    left = count < 4 ? 0 : std::max (maxRegions, 0);
}

void PeakRegionScan::scanOn (int bin, std::vector<int>& starts, std::vector<int>& peaks, SumLanes width)
{
    // On in whole steps of eight to a little past the bin, and on again while no valley has come at or after it.
    constexpr int step = 8, ahead = 8;
    while (start <= bin && ! Finished())
    {
        const int64_t wanted = std::max<int64_t> ((int64_t) bin + 1 + ahead - next, step);
        scanTo (next + (int) std::min<int64_t> (end - next, (wanted + step - 1) / step * step), starts, peaks, width);
    }
}

void PeakRegionScan::scanTo (int stop, std::vector<int>& starts, std::vector<int>& peaks, SumLanes width)
{
    // Without branches: on a spectrum the comparisons go either way at random. Every bin writes its
    // region start and index, and only a peak advances the count; found entries are moved in chunks, or
    // as soon as they make up the regions wanted, which ends the scan.
    constexpr int chunk = 256;
    int foundStarts[chunk + 4], foundPeaks[chunk + 4];
    int found = 0;
    int moveAt = (int) std::min<int64_t> (chunk, left);
    const auto flush = [&] {
        const int kept = (int) std::min<int64_t> (found, left);
        starts.insert (starts.end(), foundStarts, foundStarts + kept);
        peaks.insert (peaks.end(), foundPeaks, foundPeaks + kept);
        left -= kept;
        moveAt = (int) std::min<int64_t> (chunk, left);
        found = 0;
        return left == 0;
    };
    int i = next, carried = start;
#if STRUMVEX_CAN_TARGET_AVX && defined(__SSE2__)
    // Eight bins' comparisons at once, moving the found entries whenever they reach moveAt (the buffers hold
    // the three a double group may write past it).
    if (width == SumLanes::widest && ProcessorHasAvx())
        for (;;)
        {
            PeakScan scan { i, carried, found };
            avxScanPeakRegions (values, stop, moveAt, scan, foundStarts, foundPeaks);
            i = scan.bin;
            carried = scan.start;
            found = scan.found;
            if (found < moveAt)
                break;
            if (flush())
                return;
        }
#endif
#if defined(__SSE2__)
    // The comparisons of four bins at once (the same ordered comparisons: false with a not-a-number); the
    // region starts and the count then advance bin by bin as below.
    for (; i + 3 < stop; i += 4)
    {
        const __m128 before = _mm_loadu_ps (values + i - 1), v = _mm_loadu_ps (values + i);
        const __m128 after = _mm_loadu_ps (values + i + 1), twoOn = _mm_loadu_ps (values + i + 2);
        const int valleys = _mm_movemask_ps (_mm_and_ps (_mm_cmpge_ps (before, v), _mm_cmpgt_ps (after, v)));
        const int peakBits = _mm_movemask_ps (_mm_and_ps (
            _mm_cmpgt_ps (v, before),
            _mm_or_ps (_mm_cmpgt_ps (v, after), _mm_and_ps (_mm_cmpeq_ps (v, after), _mm_cmpgt_ps (v, twoOn)))));
        // The four bins' starts and peaks from a table of every pattern, without a step per bin; a bin is
        // never both a valley and a peak, and the entries past the peaks found are written but not counted.
        const PeakGroup& g = peakGroups[(size_t) ((valleys << 4) | peakBits)];
        foundStarts[found] = g.start[0] != 0 ? i + g.start[0] : carried;
        foundPeaks[found] = i + g.peak[0];
        foundStarts[found + 1] = g.start[1] != 0 ? i + g.start[1] : carried;
        foundPeaks[found + 1] = i + g.peak[1];
        found += g.count;
        carried = g.nextStart != 0 ? i + g.nextStart : carried;
        if (found >= moveAt && flush())
            return;
    }
#endif
    for (; i < stop; ++i)
    {
        const float before = values[i - 1], v = values[i], after = values[i + 1];
        carried = ((before >= v) & (after > v)) ? i + 1 : carried;
        const bool peak = (v > before) & ((v > after) | ((v == after) & (v > values[i + 2])));
        foundStarts[found] = carried;
        foundPeaks[found] = i;
        found += peak ? 1 : 0;
        if (found >= moveAt && flush())
            return;
    }
    flush();
    next = i;
    start = carried;
}

void RegionEnds (const std::vector<int>& starts, int count, std::vector<int>& ends)
{
    if (starts.empty())
        return;
    ends.insert (ends.end(), starts.begin() + 1, starts.end());
    if (ends.empty() || ends.back() != count)
        ends.push_back (count);
}

namespace
{
// The regions' values written several bins at a time (see FillRegionMap); value(r) gives region r's.
template <class T, class Value>
void fillRegions (const int* starts, const int* ends, int regions, Value value, T outside, T* out, int count)
{
    static_assert (sizeof (T) == 4);
    if (regions < 1)
    {
        std::fill (out, out + count, outside);
        return;
    }
    std::fill (out, out + std::clamp (starts[0], 0, count), outside);
    for (int r = 0; r < regions; ++r)
    {
        int b = std::max (starts[r], 0);
        const int end = std::min (ends[r], count);
        const T v = value (r);
#if defined(__SSE2__)
        // Most regions are eight bins or fewer: their first eight are written without asking how many there are.
        const __m128i four = _mm_set1_epi32 (std::bit_cast<int32_t> (v));
        if (b < end && b + 8 <= count)
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + b), four);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + b + 4), four);
            b += 8;
        }
        for (; b < end && b + 4 <= count; b += 4)
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + b), four);
#endif
        for (; b < end; ++b)
            out[b] = v;
    }
    std::fill (out + std::clamp (ends[regions - 1], 0, count), out + count, outside);
}
} // namespace

void FillRegionMap (const int* starts, const int* ends, int regions, int32_t* map, int count)
{
    fillRegions (
        starts, ends, regions, [] (int r) { return (int32_t) r; }, int32_t { 0 }, map, count);
}

void FillRegionValues (const int* starts, const int* ends, int regions, const float* values, float outside,
                       float* out, int count)
{
    fillRegions (
        starts, ends, regions, [values] (int r) { return values[r]; }, outside, out, count);
}

void FillRegionMapAndValues (const int* starts, const int* ends, int regions, int32_t* map, const float* first,
                             float firstOutside, float* firstOut, const float* second, float secondOutside,
                             float* secondOut, int count)
{
    const auto outside = [&] (int from, int to) {
        std::fill (map + from, map + to, 0);
        std::fill (firstOut + from, firstOut + to, firstOutside);
        std::fill (secondOut + from, secondOut + to, secondOutside);
    };
    if (regions < 1)
    {
        outside (0, count);
        return;
    }
    outside (0, std::clamp (starts[0], 0, count));
    for (int r = 0; r < regions; ++r)
    {
        int b = std::max (starts[r], 0);
        const int end = std::min (ends[r], count);
        const float u = first[r], v = second[r];
#if defined(__SSE2__)
        // As fillRegions: the first eight bins of a region written without asking how many there are.
        const __m128i m4 = _mm_set1_epi32 (r), u4 = _mm_set1_epi32 (std::bit_cast<int32_t> (u)), v4 = _mm_set1_epi32 (std::bit_cast<int32_t> (v));
        const auto four = [&] (int at) {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (map + at), m4);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (firstOut + at), u4);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (secondOut + at), v4);
        };
        if (b < end && b + 8 <= count)
        {
            four (b);
            four (b + 4);
            b += 8;
        }
        for (; b < end && b + 4 <= count; b += 4)
            four (b);
#endif
        for (; b < end; ++b)
        {
            map[b] = r;
            firstOut[b] = u;
            secondOut[b] = v;
        }
    }
    outside (std::clamp (ends[regions - 1], 0, count), count);
}

//==============================================================================

float RootEnergyDb (const float* values, int count, float gain)
{
    if (count < 1)
        return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += gain * values[i] * values[i];
    return 20.0f * std::log10 (std::sqrt (sum) / (float) count);
}

double Rms (const double* values, int count)
{
    if (count < 1)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += values[i] * values[i];
    return std::sqrt (sum / (double) count);
}

void NormalizeL1 (const float* src, int count, float total, float* dst)
{
    if (count < 1)
        return;
    float s = 0.0f;
    for (int i = 0; i < count; ++i)
        s += std::fabs (src[i]);
    if (! (s > 0.0f))
    {
        std::copy (src, src + count, dst);
        return;
    }
    for (int i = 0; i < count; ++i)
        dst[i] = src[i] * total / s;
}

void Autocorrelation (const float* values, int count, float* out)
{
    for (int lag = 0; lag < count; ++lag)
    {
        float sum = 0.0f;
        for (int k = 0; k + lag < count; ++k)
            sum += values[k] * values[k + lag];
        out[lag] = sum / (float) (count - lag);
    }
}

void SmoothInverseDistance (const float* values, int count, int width, float* out)
{
    if (width < 2)
        return;
    const int h = width / 2;
    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (int j = -h; j < h; ++j)
            if (i + j >= 0 && i + j < count)
                sum += values[i + j] / (float) (std::abs (j) + 1);
        out[i] += sum;
    }
}

float Mean (const float* values, int count)
{
    if (count < 1)
        return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += values[i];
    return sum / (float) count;
}

float Variance (const float* values, int count)
{
    if (count < 1)
        return 0.0f;
    const float m = Mean (values, count);
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += (values[i] - m) * (values[i] - m);
    return sum / (float) count;
}

float DispersionIndex (const float* values, int count) { return Variance (values, count) / Mean (values, count); }

void SubtractMeanAbs (float* values, int count)
{
    if (count < 1)
        return;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += std::fabs (values[i]);
    const float m = sum / (float) count;
    for (int i = 0; i < count; ++i)
        values[i] -= m;
}

bool IsLocalMaximumOrEqual (const float* v, int i) { return v[i] >= v[i + 1] && v[i] >= v[i - 1]; }
bool IsLocalMaximumOrEqual (const double* v, int i) { return v[i] >= v[i + 1] && v[i] >= v[i - 1]; }
bool IsLocalMaximum (const double* v, int i) { return v[i] > v[i - 1] && v[i] > v[i + 1]; }
bool IsLocalMinimum (const float* v, int i) { return v[i - 1] > v[i] && v[i] < v[i + 1]; }

void FindLocalMaxima (const float* values, int count, std::vector<std::pair<int, float>>& peaks,
                      bool keepStrongerHalf)
{
    if (count < 4)
        return;
    for (int i = 1; i < count - 2; ++i)
        if (values[i] > values[i - 1] && values[i] > values[i + 1])
            peaks.emplace_back (i, values[i]);
    if (! keepStrongerHalf)
        return;
    const size_t keep = peaks.size() / 2;
    std::nth_element (peaks.begin(), peaks.begin() + (std::ptrdiff_t) keep, peaks.end(),
                      [] (const auto& a, const auto& b) { return a.second > b.second; });
    peaks.resize (keep);
    std::sort (peaks.begin(), peaks.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
}

namespace
{
float parabolaVertex (const float* v, int i)
{
    return (float) i + (v[i - 1] - v[i + 1]) / (2.0f * v[i - 1] - 4.0f * v[i] + 2.0f * v[i + 1]);
}
} // namespace

int PickPeaks (const float* v, int count, std::vector<float>& positions, float threshold, float factor)
{
    for (int i = 3; i < count - 3; ++i)
    {
        if (! (v[i] > threshold && v[i] > v[i - 1] && v[i] > v[i + 1]))
            continue;
        bool accept = v[i - 1] < v[i] * factor && v[i + 1] < v[i] * factor;
        if (! accept && v[i - 1] > v[i - 2] && v[i + 1] > v[i + 2])
        {
            if (v[i - 2] < v[i - 1] * factor && v[i + 2] < v[i + 1] * factor)
                accept = true;
            else
                accept = v[i] * factor > v[i - 3] && v[i] * factor > v[i + 3];
        }
        if (accept)
            positions.push_back (parabolaVertex (v, i));
    }
    return (int) positions.size();
}

int FindSharpPeaks (const float* v, int count, uint8_t kind, std::map<float, float>& peaks)
{
    if (kind != 5)
        return 0;
    if (count >= 7)
        for (int i = 3; i <= count - 4; ++i)
            if (v[i - 2] > 1.1f * v[i - 3] && v[i - 1] > 1.1f * v[i - 2] && v[i] > 1.01f * v[i - 1]
                && v[i] > 1.01f * v[i + 1] && v[i + 1] > 1.1f * v[i + 2] && v[i + 2] > 1.1f * v[i + 3])
                peaks[parabolaVertex (v, i)] = v[i];
    return (int) peaks.size();
}

void PeakMapTrend (const std::map<float, float>& peaks, float& slope, float& offset)
{
    if (peaks.empty())
        return;
    if (peaks.size() == 1)
    {
        slope = 1.0f;
        offset = peaks.begin()->second;
        return;
    }
    float sum = 0.0f;
    for (const auto& [key, value] : peaks)
        sum += value;
    const float mean = sum / (float) peaks.size();
    const float kf = peaks.begin()->first, vf = peaks.begin()->second;
    const float kl = peaks.rbegin()->first, vl = peaks.rbegin()->second;
    const float mid = kf + (kl - kf) * 0.5f;
    slope = std::clamp (((mean - vf) / (mid - kf) + (mean - vl) / (mid - kl)) * 0.5f, -0.33f, 0.33f);
    offset = mean - (mid - kf) * slope;
}

double Factorial (int n)
{
    static const double exact[33] = {
        1.0,
        1.0,
        2.0,
        6.0,
        24.0,
        120.0,
        720.0,
        5040.0,
        40320.0,
        362880.0,
        3628800.0,
        39916800.0,
        479001600.0,
        6227020800.0,
        87178291200.0,
        1307674368000.0,
        20922789888000.0,
        355687428096000.0,
        6402373705728000.0,
        121645100408832000.0,
        2432902008176640000.0,
        51090942171709440000.0,
        1124000727777607680000.0,
        25852016738884976640000.0,
        620448401733239439360000.0,
        15511210043330985984000000.0,
        403291461126605635584000000.0,
        10888869450418352160768000000.0,
        304888344611713860501504000000.0,
        8841761993739701954543616000000.0,
        265252859812191058636308480000000.0,
        8222838654177922817725562880000000.0,
        263130836933693530167218012160000000.0

    };
    if (n < 0)
        return 0.0;
    if (n <= 32)
        return exact[n];
    return std::tgamma ((double) n + 1.0);
}

double BinomialCoefficient (int n, int k) { return Factorial (n) / (Factorial (k) * Factorial (n - k)); }

double BernsteinBasis (int n, int i, double t)
{
    const double ti = (i == 0 && t == 0.0) ? 1.0 : std::pow (t, i);
    const double rest = (i == n && t == 1.0) ? 1.0 : std::pow (1.0 - t, n - i);
    return BinomialCoefficient (n, i) * ti * rest;
}

void EvaluateBezier (const double* points, int pointCount, int sampleCount, float* out)
{
    if (sampleCount < 1 || pointCount < 1)
        return;
    const double step = sampleCount > 1 ? 1.0 / (double) (sampleCount - 1) : 0.0;
    double t = 0.0;
    for (int i = 0; i < sampleCount; ++i, t += step)
    {
        const double tt = (1.0 - t < 5e-6) ? 1.0 : t;
        float sum = 0.0f;
        for (int j = 0; j < pointCount; ++j)
            sum += (float) (BernsteinBasis (pointCount - 1, j, tt) * points[2 * j + 1]);
        out[i] = sum;
    }
}

double Kurtosis (const double* values, int count)
{
    if (count < 1)
        return 0.0;
    double mean = 0.0;
    for (int i = 0; i < count; ++i)
        mean += values[i];
    mean /= (double) count;
    double m2 = 0.0, m4 = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double d = values[i] - mean;
        m2 += d * d;
        m4 += d * d * d * d;
    }
    return (double) count * m4 / (m2 * m2);
}

} // namespace strumvex
