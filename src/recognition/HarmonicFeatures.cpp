#include "recognition/HarmonicFeatures.h"
#include "dsp/ProcessorFeatures.h"
#include "dsp/SignalHelpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if STRUMVEX_CAN_TARGET_AVX
#include <immintrin.h>
#endif

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "Infinite and not-a-number results are part of these decisions: build without fast-math."
#endif

namespace strumvex
{

namespace
{
constexpr int binCount = PeakAnalysis::binCount;
constexpr int32_t noPartials[PeakAnalysis::partialCount] = {};

bool validNote (int n) { return n >= 0 && n < PeakAnalysis::noteCount; }

// The partial bins of a note; a note outside the tables has none.
const int32_t* bins (const PeakAnalysis& a, int n) { return validNote (n) ? a.harmonicBins[n] : noPartials; }

// The nearest bin, (int) floor(v + 1/2), without a library call per point: truncation moves toward zero, so a
// negative value that is not whole gets one less: the same integer for every v whose nearest bin fits an int.
int binOf (float v)
{
    const float x = v + 0.5f;
    const int t = (int) x;
    return (float) t > x ? t - 1 : t;
}

// binOf of a value of at least -1/2, or not a number: truncation is the floor there, so the correction never applies.
int binOfAtLeastMinusHalf (float v) { return (int) (v + 0.5f); } // NOLINT(bugprone-incorrect-roundings): the floor there

// S and M read outside the 1024 bins count as 0.
float readS (const PeakAnalysis& a, int b) { return (b >= 0 && b < binCount) ? a.normSpectrum[b] : 0.0f; }
float readM (const PeakAnalysis& a, int b) { return (b >= 0 && b < binCount) ? a.sqrtSpectrum[b] : 0.0f; }

int decodeSet (uint64_t set, int notes[6])
{
    int count = 0;
    for (int i = 0; i < 64 && count < 6; ++i)
        if ((set >> i) & 1u)
            notes[count++] = 28 + i;
    return count;
}

int bitCount (uint64_t set)
{
    int c = 0;
    for (; set != 0; set &= set - 1)
        ++c;
    return c;
}

// Keeps, per peak region, the largest region amplitude among the unmasked partials of note n.
void enterNote (const PeakAnalysis& a, float levels[200], int n)
{
    if (! validNote (n))
        return;
    const int32_t* pb = a.harmonicBins[n];
    for (int k = 1; k <= 11; ++k)
    {
        const int b = pb[k];
        if (b == 0)
            break;
        if (b < 0 || b >= binCount || a.masked[b] > 0.0f)
            continue;
        const int p = a.peakOfBin[b];
        if (p < 0 || p >= 200)
            continue;
        levels[p] = std::max (levels[p], a.regionAmp[n][k]);
    }
}

float sum200 (const float levels[200])
{
    float s = 0.0f;
    for (int i = 0; i < 200; ++i)
        s += levels[i];
    return s;
}

// The level around partial k of n: its neighbouring partials (partials 2 and 3 for the fundamental,
// partial 10 for the eleventh).
float dipNeighbour (const PeakAnalysis& a, const int32_t* pb, int k)
{
    if (k == 1)
        return std::min (readS (a, pb[2]), readS (a, pb[3]));
    if (k == 11)
        return readS (a, pb[10]);
    return std::min (readS (a, pb[k - 1]), readS (a, pb[k + 1]));
}

// Ratios of value at each partial of n to value at the two points around it at which the partials of a lower
// fundamental lie (median). lowerFactor(k) and upperFactor(k) give the positions of those points in bins.
// The ratios themselves, into ratios; returns their count.
template <class Value, class Lo, class Hi>
int inBetweenRatios (const PeakAnalysis& a, int n, Value value, Lo lower, Hi upper, float (&ratios)[22])
{
    // f0 is 0 or a partial's bin over its number, and every point either side of a partial lies at a non-negative
    // multiple of it (a partial number less at most one, or a fraction of one more).
    const float f0 = FundamentalBin (a, n);
    int count = 0;
    for (int k = 1; k <= 11; ++k)
    {
        const int b = binOfAtLeastMinusHalf ((float) k * f0);
        if (b < 1 || b > 1023)
            continue;
        const int lo = binOfAtLeastMinusHalf (lower (k, f0)), hi = binOfAtLeastMinusHalf (upper (k, f0));
        if (lo > 0)
            ratios[count++] = value (b) / value (lo);
        if (hi < binCount)
            ratios[count++] = value (b) / value (hi);
    }
    return count;
}

template <class Value, class Lo, class Hi>
float inBetweenRatio (const PeakAnalysis& a, int n, Value value, Lo lower, Hi upper)
{
    float ratios[22];
    const int count = inBetweenRatios (a, n, value, lower, upper, ratios);
    return Median (ratios, count);
}

// Whether the median of those ratios exceeds the level, as level < inBetweenRatio(...) would say.
template <class Value, class Lo, class Hi>
bool inBetweenRatioAbove (const PeakAnalysis& a, int n, Value value, Lo lower, Hi upper, float level)
{
    float ratios[22];
    const int count = inBetweenRatios (a, n, value, lower, upper, ratios);
    return MedianAbove (ratios, count, level);
}

// The same of sqrtSpectrum.
template <class Lo, class Hi>
float inBetweenCheck (const PeakAnalysis& a, int n, Lo lower, Hi upper)
{
    return inBetweenRatio (
        a, n, [&a] (int b) { return readM (a, b); }, lower, upper);
}

// Sum of M at the partials of n and at their half- or third-way points, for the notes whose partials own
// the bin. Returns A / B, or 10 when no partial qualified.
float ownedPart (const PeakAnalysis& a, int n, const PartialOwners& owners, float step, int multiple)
{
    float A = 0.0f, B = 0.0f;
    bool any = false;
    for (int k = 1; k <= 11; ++k)
    {
        const int lo = binOf ((float) (multiple * k - 1) * step);
        const int hi = binOf ((float) (multiple * k + 1) * step);
        const int b = binOf ((float) (multiple * k) * step);
        if (lo > 0 && hi < binCount && b >= 0 && owners.At (b) == n)
        {
            A += readM (a, b);
            B += (readM (a, lo) + readM (a, hi)) / 2.0f;
            any = true;
        }
    }
    return any ? A / B : 10.0f;
}

float upperShare (const PeakAnalysis& a, int n, int j, int multiple, float step, int lastPoint)
{
    const float f0 = FundamentalBin (a, n);
    float P = 0.0f, H = 0.0f;
    for (int k = j; k <= 11; ++k)
    {
        const int b = binOf ((float) k * f0);
        if (b <= 1023)
            P += readM (a, b);
    }
    for (int m = multiple * j - 1; m <= lastPoint; ++m)
    {
        const int b = binOf ((float) m * step);
        if (b <= 1023)
            H += readM (a, b);
    }
    const float r = multiple == 2 ? P / (0.5f * H) : P / (H / 3.0f);
    return (r <= 10.0f) ? r : 10.0f; // also 10 for a quotient that is not a number
}

float pointPeakRatio (const PeakAnalysis& a, int n, int j, int multiple)
{
    const float f0 = FundamentalBin (a, n);
    const float step = multiple == 2 ? f0 * 0.5f : f0 / 3.0f;
    float best = 0.0f;
    for (int m = j; m <= 5; ++m)
    {
        const int lo = binOf ((float) (multiple * m - 1) * step), hi = binOf ((float) (multiple * m + 1) * step);
        if (! (lo > 0 && hi < binCount))
            continue;
        const float r = readM (a, binOf ((float) m * f0)) / std::max (readM (a, lo), readM (a, hi));
        best = std::max (best, r);
    }
    return best;
}
} // namespace

float FundamentalBin (const PeakAnalysis& a, int note)
{
    const int32_t* pb = bins (a, note);
    for (int k = 11; k >= 1; --k)
        if (pb[k] > 0)
            return (float) pb[k] / (float) k;
    return 0.0f;
}

void MaskPeakLevels (const PeakAnalysis& a, float levels[200], uint64_t noteSet)
{
    if (bitCount (noteSet) > 6)
        return;
    int notes[6];
    const int count = decodeSet (noteSet, notes);
    for (int i = 0; i < count; ++i)
        enterNote (a, levels, notes[i]);
}

int ClosestPartialDistance (const PeakAnalysis& a, int e, int bin)
{
    const int32_t* pb = bins (a, e);
    int best = 1024;
    for (int k = 1; k <= 11; ++k)
        if (pb[k] != 0)
            best = std::min (best, std::abs (bin - pb[k]));
    return best;
}

float UnexplainedDipRatio (const PeakAnalysis& a, int n, uint64_t noteSet)
{
    int notes[6];
    const int count = decodeSet (noteSet, notes);
    const int32_t* pb = bins (a, n);
    int kept = 0, unexplained = 0;
    for (int k = 1; k <= 11; ++k)
    {
        if (pb[k] == 0)
            continue;
        if (! (dipNeighbour (a, pb, k) > 2.0f * readS (a, pb[k])))
        {
            ++kept;
            continue;
        }
        bool explained = false;
        for (int i = 0; i < count && ! explained; ++i)
            explained = notes[i] != n && ClosestPartialDistance (a, notes[i], pb[k]) < 10;
        if (! explained)
            ++unexplained;
    }
    return (float) kept / (2.0f * (float) unexplained);
}

float MaskPeakCoverage (const PeakAnalysis& a, uint64_t noteSet)
{
    float levels[200] = {};
    MaskPeakLevels (a, levels, noteSet);
    const float explained = sum200 (levels);
    float present = 0.0f;
    const int peakCount = std::min ((int) a.peaks.size(), 200);
    for (int j = 0; j < peakCount; ++j)
    {
        const int b = a.peaks[(size_t) j];
        if (b >= 0 && b < binCount && ! (a.masked[b] > 0.0f) && levels[j] > 0.0f)
            present += a.normSpectrum[b];
    }
    if (present == 0.0f)
        return explained > 0.0f ? 1.0f : 0.0f;
    return explained / present;
}

float AddedPeakEnergy (const PeakAnalysis& a, int n, int interval)
{
    float levels[200] = {};
    enterNote (a, levels, n - interval);
    const float e1 = sum200 (levels);
    if (! (e1 > 0.0f))
        return 1.0f;
    enterNote (a, levels, n);
    return (sum200 (levels) - e1) / e1;
}

float SemitoneBelowCheck (const PeakAnalysis& a, int n)
{
    const float f0 = FundamentalBin (a, n);
    float ratios[9];
    int count = 0;
    for (int k = 3; k <= 11; ++k)
    {
        const float x = (float) k * f0;
        const int b = binOf (x);
        const int lo = (int) std::floor ((double) x / 1.05946309436 + 0.5);
        if (b < binCount && lo > 0)
            ratios[count++] = readM (a, b) / readM (a, lo);
    }
    return Median (ratios, count);
}

float SemitoneAboveCheck (const PeakAnalysis& a, int n)
{
    const float f0 = FundamentalBin (a, n);
    float ratios[9];
    int count = 0;
    for (int k = 3; k <= 11; ++k)
    {
        const float x = (float) k * f0;
        const int b = binOf (x);
        const int hi = (int) std::floor ((double) x * 1.05946309436 + 0.5);
        if (b > 0 && hi < binCount)
            ratios[count++] = readM (a, b) / readM (a, hi);
    }
    return Median (ratios, count);
}

namespace
{
// The points of the lower octave's, twelfth's and fifth's partials either side of partial k of f0.
float octaveLower (int k, float f0) { return (float) (2 * k - 1) * f0 * 0.5f; }
float octaveUpper (int k, float f0) { return (float) (2 * k + 1) * f0 * 0.5f; }
float twelfthLower (int k, float f0) { return (float) (3 * k - 1) * (f0 / 3.0f); }
float twelfthUpper (int k, float f0) { return (float) (3 * k + 1) * (f0 / 3.0f); }
// The harmonics of 2 f0 / 3 nearest to partial k on either side: k f0 -+ g.
float fifthLower (int k, float f0) { return ((float) (3 * k) * 0.5f - 1.0f) * ((f0 + f0) / 3.0f); }
float fifthUpper (int k, float f0) { return ((float) (3 * k) * 0.5f + 1.0f) * ((f0 + f0) / 3.0f); }

// What the last three frames added at bin b; a tenth of the floor keeps a point that did not rise from
// dividing by 0.
float addedAt (const PeakAnalysis& a, int b)
{
    if (b < 0 || b >= binCount)
        return 0.0f;
    return std::max (a.sqrtSpectrum[b] - a.earlierRoot[b], 0.0f) + 0.1f * a.floor[b];
}
} // namespace

float OctaveBelowCheck (const PeakAnalysis& a, int n) { return inBetweenCheck (a, n, octaveLower, octaveUpper); }

float OctaveBelowRiseCheck (const PeakAnalysis& a, int n)
{
    if (a.earlierRoot == nullptr || ! validNote (n))
        return 0.0f;
    return inBetweenRatio (
        a, n, [&a] (int b) { return addedAt (a, b); }, octaveLower, octaveUpper);
}

float TwelfthBelowCheck (const PeakAnalysis& a, int n) { return inBetweenCheck (a, n, twelfthLower, twelfthUpper); }

bool OctaveBelowRiseReaches (const PeakAnalysis& a, int n, float level)
{
    if (a.earlierRoot == nullptr || ! validNote (n))
        return 0.0f >= level;
    float ratios[22];
    const int count = inBetweenRatios (
        a, n, [&a] (int b) { return addedAt (a, b); }, octaveLower, octaveUpper, ratios);
    return MedianAtLeast (ratios, count, level);
}

void RiseOverEarlierRoot (const PeakAnalysis& a, float* added)
{
    if (a.earlierRoot == nullptr)
        return;
    for (int b = 0; b < binCount; ++b)
        added[b] = addedAt (a, b);
}

#if defined(__SSE2__)
namespace
{
// How many of four lanes a movemask's bits set.
constexpr int8_t lanesSet[16] = { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };

#if STRUMVEX_CAN_TARGET_AVX
// The rises at four bins in one gather.
STRUMVEX_AVX2_TARGET inline __m128 gatheredRises (const float* added, const int32_t* at)
{
    return _mm_i32gather_ps (added, _mm_load_si128 (reinterpret_cast<const __m128i*> (at)), 4);
}
#endif

// OctaveBelowRiseReaches over a frame's rises for a fundamental of at least one bin, four partials at a time;
// -1 where the list of ratios is empty or holds a not-a-number, or the level is one (the median's selection
// then decides), and where the fundamental is less than a bin or over the spectrum.
//
// The points either side of partial k lie at (2k -/+ 1) f0 / 2, the same product for partial k's upper point and
// partial k + 1's lower one. With f0 of at least a bin every partial's bin is at least 1 and every lower point's
// bin at least 1, and the bins rise with k, so the partials with a bin within the spectrum are 1 .. kept, each
// with its lower point, and with its upper point all but the last, whose upper point may lie past the spectrum:
// the ratios are then the first 2 kept or 2 kept - 1 of the list. Without a not-a-number the median reaches the
// level exactly when at most half the ratios (rounded down) lie below it, in any order (MedianAtLeast).
// gathered: the rises at four bins read in one gather (AVX2), else bin by bin; the same values either way.
template <bool gathered>
STRUMVEX_BOTH_PATHS_INLINE int octaveBelowRiseReachesLanes (const float* added, float f0, float level)
{
    if (! (f0 >= 1.0f && f0 <= (float) binCount) || std::isnan (level))
        return -1;
    const __m128 f = _mm_set1_ps (f0), half = _mm_set1_ps (0.5f);
    const __m128i last = _mm_set1_epi32 (binCount - 1);
    // Lanes 0..11: partials 1..12 and the points (2k - 1) f0 / 2 below them, both as bins, no bin past the last.
    alignas (16) int32_t partial[12], point[12];
    int kept = 0;
    for (int g = 0; g < 3; ++g)
    {
        const __m128 k = _mm_setr_ps ((float) (4 * g + 1), (float) (4 * g + 2), (float) (4 * g + 3), (float) (4 * g + 4));
        const __m128 odd = _mm_sub_ps (_mm_add_ps (k, k), _mm_set1_ps (1.0f));
        const __m128i b = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (k, f), half));
        const __m128i p = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (odd, f), half), half));
        const __m128i bOver = _mm_cmpgt_epi32 (b, last), pOver = _mm_cmpgt_epi32 (p, last);
        // Partials 1..11 only: lane 3 of the last group is partial 12.
        kept += lanesSet[~_mm_movemask_ps (_mm_castsi128_ps (bOver)) & (g == 2 ? 7 : 15)];
        _mm_store_si128 (reinterpret_cast<__m128i*> (partial + 4 * g),
                         _mm_or_si128 (_mm_andnot_si128 (bOver, b), _mm_and_si128 (bOver, last)));
        _mm_store_si128 (reinterpret_cast<__m128i*> (point + 4 * g),
                         _mm_or_si128 (_mm_andnot_si128 (pOver, p), _mm_and_si128 (pOver, last)));
    }
    if (kept == 0)
        return -1;
    // The last kept partial's upper point (lane kept of the points, before they were held to the spectrum).
    const int upperCount = binOfAtLeastMinusHalf (octaveUpper (kept, f0)) < binCount ? kept : kept - 1;
    // The rises at the partials' bins and at the points, four a vector; the upper points' are the lower points'
    // one lane on (the last vector's last lane past the points, never counted).
    const auto gather = [added] (const int32_t* at) {
#if STRUMVEX_CAN_TARGET_AVX
        if constexpr (gathered)
            return gatheredRises (added, at);
#endif
        return _mm_setr_ps (added[at[0]], added[at[1]], added[at[2]], added[at[3]]);
    };
    const __m128 den[4] = { gather (point), gather (point + 4), gather (point + 8), _mm_set1_ps (1.0f) };
    const __m128 lv = _mm_set1_ps (level);
    int under = 0;
    bool nan = false;
    for (int g = 0; g < 3; ++g)
    {
        const __m128 x = gather (partial + 4 * g);
        const __m128 next = _mm_move_ss (den[g], den[g + 1]);
        const __m128 lower = _mm_div_ps (x, den[g]);
        const __m128 upper = _mm_div_ps (x, _mm_shuffle_ps (next, next, _MM_SHUFFLE (0, 3, 2, 1)));
        const int lanes = std::clamp (kept - 4 * g, 0, 4), upperLanes = std::clamp (upperCount - 4 * g, 0, 4);
        const int lowerMask = (1 << lanes) - 1, upperMask = (1 << upperLanes) - 1;
        nan |= ((_mm_movemask_ps (_mm_cmpunord_ps (lower, lower)) & lowerMask)
                | (_mm_movemask_ps (_mm_cmpunord_ps (upper, upper)) & upperMask))
               != 0;
        under += lanesSet[_mm_movemask_ps (_mm_cmplt_ps (lower, lv)) & lowerMask]
                 + lanesSet[_mm_movemask_ps (_mm_cmplt_ps (upper, lv)) & upperMask];
    }
    if (nan)
        return -1;
    const int count = kept + upperCount;
    if (count % 2 == 0 && FLT_MAX < level)
        ++under;
    return under <= count / 2 ? 1 : 0;
}

#if STRUMVEX_CAN_TARGET_AVX
STRUMVEX_AVX2_TARGET int octaveBelowRiseReachesGathered (const float* added, float f0, float level)
{
    return octaveBelowRiseReachesLanes<true> (added, f0, level);
}
#endif

int octaveBelowRiseReachesFast (const float* added, float f0, float level, SumLanes width)
{
#if STRUMVEX_CAN_TARGET_AVX
    if (width == SumLanes::widest && ProcessorHasAvx2())
        return octaveBelowRiseReachesGathered (added, f0, level);
#endif
    (void) width;
    return octaveBelowRiseReachesLanes<false> (added, f0, level);
}

// The square-root spectrum at four bins, 0 at bins outside the spectrum (as readM).
__m128 spectrumAt (const float* M, __m128i bin)
{
    const __m128i inside = _mm_and_si128 (_mm_cmpgt_epi32 (bin, _mm_set1_epi32 (-1)), _mm_cmplt_epi32 (bin, _mm_set1_epi32 (binCount)));
    alignas (16) int32_t at[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (at), _mm_and_si128 (bin, inside));
    return _mm_and_ps (_mm_setr_ps (M[at[0]], M[at[1]], M[at[2]], M[at[3]]), _mm_castsi128_ps (inside));
}

// inBetweenRatioAbove of the square-root spectrum, four partials at a time: 1 or 0, or -1 where the list of ratios
// is empty or holds a not-a-number, or the level is not a number (the median's selection then decides). Each lane works out
// partial k's bin and the points either side of it with the list's own operations, and keeps the ratios the list
// keeps (a partial with a bin from 1 to 1023; its lower point above bin 0, its upper point below the spectrum's
// end). Without a not-a-number the median exceeds the level exactly when at most half the ratios (rounded down)
// are not above it, in any order (MedianAbove), so counting them decides.
template <class Lo, class Hi>
int inBetweenRatioAboveFast (const float* M, float f0, float level, Lo lower, Hi upper)
{
    if (std::isnan (level))
        return -1;
    const __m128 f = _mm_set1_ps (f0), half = _mm_set1_ps (0.5f), lv = _mm_set1_ps (level);
    const __m128i zero = _mm_setzero_si128(), end = _mm_set1_epi32 (binCount);
    int under = 0, count = 0, nan = 0;
    for (int g = 0; g < 3; ++g)
    {
        const __m128 k = _mm_setr_ps ((float) (4 * g + 1), (float) (4 * g + 2), (float) (4 * g + 3), (float) (4 * g + 4));
        const __m128i b = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (k, f), half));
        // Partials 1..11 only: lane 3 of the last group is partial 12.
        const int partials = _mm_movemask_ps (_mm_castsi128_ps (_mm_and_si128 (_mm_cmpgt_epi32 (b, zero), _mm_cmplt_epi32 (b, end))))
                             & (g == 2 ? 7 : 15);
        if (partials == 0)
            continue;
        const __m128i lo = _mm_cvttps_epi32 (_mm_add_ps (lower (k, f0), half));
        const __m128i hi = _mm_cvttps_epi32 (_mm_add_ps (upper (k, f0), half));
        const int lowerLanes = partials & _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (lo, zero)));
        const int upperLanes = partials & _mm_movemask_ps (_mm_castsi128_ps (_mm_cmplt_epi32 (hi, end)));
        const __m128 x = spectrumAt (M, b);
        const __m128 lowerRatio = _mm_div_ps (x, spectrumAt (M, lo));
        const __m128 upperRatio = _mm_div_ps (x, spectrumAt (M, hi));
        nan |= (_mm_movemask_ps (_mm_cmpunord_ps (lowerRatio, lowerRatio)) & lowerLanes)
               | (_mm_movemask_ps (_mm_cmpunord_ps (upperRatio, upperRatio)) & upperLanes);
        under += lanesSet[_mm_movemask_ps (_mm_cmple_ps (lowerRatio, lv)) & lowerLanes]
                 + lanesSet[_mm_movemask_ps (_mm_cmple_ps (upperRatio, lv)) & upperLanes];
        count += lanesSet[lowerLanes] + lanesSet[upperLanes];
    }
    if (nan != 0 || count == 0)
        return -1;
    if (count % 2 == 0 && FLT_MAX <= level)
        ++under;
    return under <= count / 2 ? 1 : 0;
}

// The points of the lower fifth's, octave's and twelfth's partials either side of partials k (fifthLower and the
// rest, four lanes at once).
__m128 fifthLowerLanes (__m128 k, float f0)
{
    const __m128 threeK = _mm_mul_ps (_mm_set1_ps (3.0f), k);
    return _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (threeK, _mm_set1_ps (0.5f)), _mm_set1_ps (1.0f)), _mm_set1_ps ((f0 + f0) / 3.0f));
}
__m128 fifthUpperLanes (__m128 k, float f0)
{
    const __m128 threeK = _mm_mul_ps (_mm_set1_ps (3.0f), k);
    return _mm_mul_ps (_mm_add_ps (_mm_mul_ps (threeK, _mm_set1_ps (0.5f)), _mm_set1_ps (1.0f)), _mm_set1_ps ((f0 + f0) / 3.0f));
}
__m128 octaveLowerLanes (__m128 k, float f0)
{
    return _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (_mm_add_ps (k, k), _mm_set1_ps (1.0f)), _mm_set1_ps (f0)), _mm_set1_ps (0.5f));
}
__m128 octaveUpperLanes (__m128 k, float f0)
{
    return _mm_mul_ps (_mm_mul_ps (_mm_add_ps (_mm_add_ps (k, k), _mm_set1_ps (1.0f)), _mm_set1_ps (f0)), _mm_set1_ps (0.5f));
}
__m128 twelfthLowerLanes (__m128 k, float f0)
{
    return _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (_mm_set1_ps (3.0f), k), _mm_set1_ps (1.0f)), _mm_set1_ps (f0 / 3.0f));
}
__m128 twelfthUpperLanes (__m128 k, float f0)
{
    return _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (3.0f), k), _mm_set1_ps (1.0f)), _mm_set1_ps (f0 / 3.0f));
}
} // namespace
#endif

bool OctaveBelowRiseReaches (const PeakAnalysis& a, const float* added, int n, float level, SumLanes width)
{
    if (a.earlierRoot == nullptr || ! validNote (n))
        return 0.0f >= level;
#if defined(__SSE2__)
    const int fast = octaveBelowRiseReachesFast (added, FundamentalBin (a, n), level, width);
    if (fast >= 0)
        return fast == 1;
#else
    (void) width;
#endif
    float ratios[22];
    // The ratios read bins 1 to 1023 only (a partial's bin, and the points either side of it within the spectrum).
    const int count = inBetweenRatios (
        a, n, [added] (int b) { return added[b]; }, octaveLower, octaveUpper, ratios);
    return MedianAtLeast (ratios, count, level);
}

bool FifthBelowExceeds (const PeakAnalysis& a, int n, float level)
{
#if defined(__SSE2__)
    const int fast = inBetweenRatioAboveFast (a.sqrtSpectrum, FundamentalBin (a, n), level, fifthLowerLanes, fifthUpperLanes);
    if (fast >= 0)
        return fast == 1;
#endif
    return inBetweenRatioAbove (
        a, n, [&a] (int b) { return readM (a, b); }, fifthLower, fifthUpper, level);
}

bool OctaveBelowExceeds (const PeakAnalysis& a, int n, float level)
{
#if defined(__SSE2__)
    const int fast = inBetweenRatioAboveFast (a.sqrtSpectrum, FundamentalBin (a, n), level, octaveLowerLanes, octaveUpperLanes);
    if (fast >= 0)
        return fast == 1;
#endif
    return inBetweenRatioAbove (
        a, n, [&a] (int b) { return readM (a, b); }, octaveLower, octaveUpper, level);
}

bool TwelfthBelowExceeds (const PeakAnalysis& a, int n, float level)
{
#if defined(__SSE2__)
    const int fast = inBetweenRatioAboveFast (a.sqrtSpectrum, FundamentalBin (a, n), level, twelfthLowerLanes, twelfthUpperLanes);
    if (fast >= 0)
        return fast == 1;
#endif
    return inBetweenRatioAbove (
        a, n, [&a] (int b) { return readM (a, b); }, twelfthLower, twelfthUpper, level);
}

float HarmonicCombContrast (const PeakAnalysis& a, int n, int h)
{
    const float step = 1.0f / (float) h;
    return inBetweenCheck (
        a, n, [step] (int k, float f0) { return ((float) k - step) * f0; },
        [step] (int k, float f0) { return ((float) k + step) * f0; });
}

float FifthBelowCheck (const PeakAnalysis& a, int n) { return inBetweenCheck (a, n, fifthLower, fifthUpper); }

float OwnedPartialProminence (const PeakAnalysis& a, int n, const PartialOwners& owners, bool halfWayPoints)
{
    if (n < 52)
        return 10.0f;
    const float f0 = FundamentalBin (a, n);
    const float octave = halfWayPoints ? ownedPart (a, n, owners, f0 * 0.5f, 2) : 10.0f;
    const float twelfth = n >= 59 ? ownedPart (a, n, owners, f0 / 3.0f, 3) : 10.0f;
    return std::min (octave, twelfth);
}

float UpperPartialShareOctave (const PeakAnalysis& a, int n, int firstPartial)
{
    if (n < 52 || firstPartial >= 12)
        return 10.0f;
    return upperShare (a, n, std::max (firstPartial, 1), 2, FundamentalBin (a, n) * 0.5f, 22);
}

float UpperPartialShareTwelfth (const PeakAnalysis& a, int n, int firstPartial)
{
    if (n < 59 || firstPartial >= 12)
        return 10.0f;
    return upperShare (a, n, std::max (firstPartial, 1), 3, FundamentalBin (a, n) / 3.0f, 34);
}

void UpperPartialShares (const PeakAnalysis& a, int n, float (&octave)[6], float (&twelfth)[6])
{
    for (int j = 1; j <= 5; ++j)
    {
        octave[j] = UpperPartialShareOctave (a, n, j);
        twelfth[j] = UpperPartialShareTwelfth (a, n, j);
    }
}

float PartialsAboveFloor (const PeakAnalysis& a, int n, float ratio)
{
    if (! validNote (n))
        return 0.0f;
    const int32_t* pb = a.harmonicBins[n];
    float best = 0.0f;
    int above = 0, below = 0;
    for (int k = 1; k <= 11; ++k)
    {
        const int b = pb[k];
        if (b == 0)
            break;
        const float level = a.cappedAmp[n][k];
        const float f = (b > 0 && b < binCount) ? a.floor[b] : 0.0f;
        if (! (f > 0.0f))
        {
            (level > 0.0f ? above : below) += 1;
        }
        else
        {
            const float q = level / f;
            best = std::max (best, q);
            (q > ratio ? above : below) += 1;
        }
        if (best > 1.2f && above > 1 && below < above / 2)
            break;
    }
    if (! (best > 1.2f))
        return 0.0f;
    return 2.0f * (float) above / (float) (above + below);
}

float LowPartialCheck (const PeakAnalysis& a, int n)
{
    const int32_t* pb = bins (a, n);
    auto S = [&] (int k) { return readS (a, pb[k]); };
    auto M = [&] (int k) { return readM (a, pb[k]); };
    if (0.5f * std::max (S (2), S (3)) > S (1) + S (5) + S (7))
        return 0.0f;
    if (std::min (M (2), M (3)) > 2.0f * M (1) && std::min (M (6), M (8)) > 1.2f * M (7)
        && std::min (M (8), M (10)) > 1.2f * M (9))
        return 0.0f;
    return 1.0f;
}

float OctaveAboveBalance (const PeakAnalysis& a, int n)
{
    if (n >= 73)
        return 1.0f;
    const int32_t* own = bins (a, n);
    const int32_t* octave = bins (a, n + 12);
    const int32_t* twelfth = bins (a, n + 19);
    float mine = 0.0f, above = 0.0f;
    for (int k = 1; k <= 11; ++k)
        mine += readM (a, own[k]);
    for (int k = 1; k <= 8; ++k)
        above += readM (a, octave[k]);
    above += readM (a, twelfth[1]) + readM (a, twelfth[3]) + readM (a, twelfth[5]);
    return mine / above;
}

float FallingPartialFraction (const PeakAnalysis& a, int n)
{
    const int32_t* pb = bins (a, n);
    int qualifying = 0, visited = 0;
    for (int k = 1; k <= 11; ++k)
    {
        const int b = pb[k];
        if (b == 0)
            break;
        ++visited;
        if (b < 0 || b >= binCount || a.masked[b] != 0.0f)
            continue;
        // Bins beyond either end of the spectrum read as 0.
        const float s = readS (a, b), up1 = readS (a, b + 1), up2 = readS (a, b + 2);
        const float down1 = readS (a, b - 1), down2 = readS (a, b - 2);
        if ((s >= up1 && (down1 >= s || up1 >= up2)) || (down1 >= s && down2 >= down1))
            ++qualifying;
    }
    return (float) qualifying / (float) visited;
}

float PeakNeighbourWins (const PeakAnalysis& a, int n)
{
    const int32_t* pb = bins (a, n);
    const int peakCount = (int) a.peaks.size();
    int wins = 0, losses = 0;
    for (int k = 1; k <= 11; ++k)
    {
        const int b = pb[k];
        if (b == 0)
            break;
        if (b < 0 || b >= binCount)
            continue;
        const int p = a.peakOfBin[b];
        const float m = a.sqrtSpectrum[b];
        if (p + 1 < peakCount)
            (m > readM (a, a.peaks[(size_t) p + 1]) ? wins : losses) += 1;
        if (p > 0 && p - 1 < peakCount)
            (m > readM (a, a.peaks[(size_t) p - 1]) ? wins : losses) += 1;
    }
    return 2.0f * (float) wins / (float) (wins + losses);
}

//==============================================================================

bool IsPartialDip (const PeakAnalysis& a, int n, int k, float ratio)
{
    if (k < 1 || k > 11)
        return false;
    const int32_t* pb = bins (a, n);
    return dipNeighbour (a, pb, k) > ratio * readS (a, pb[k]);
}

float MaskAddedPeakEnergy (const PeakAnalysis& a, int n, uint64_t noteSet)
{
    float levels[200] = {};
    MaskPeakLevels (a, levels, noteSet);
    const float e1 = sum200 (levels);
    enterNote (a, levels, n);
    return (sum200 (levels) - e1) / e1;
}

float NeighbourPartialShare (const PeakAnalysis& a, int n, uint64_t noteSet, const int* owner)
{
    if (! validNote (n))
        return 10.0f;
    int notes[6];
    const int count = decodeSet (noteSet, notes);
    const int32_t* pb = a.harmonicBins[n];
    float A = 0.0f, B = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const int e = notes[i];
        if (std::abs (e - n) > 7 || ! validNote (e))
            continue;
        for (int k = 1; k <= 11; ++k)
        {
            const int b = pb[k];
            if (b == 0)
                break;
            if (b > 0 && b < binCount && owner[b] == n)
            {
                A += a.cappedAmp[e][k];
                B += a.cappedAmp[n][k];
            }
        }
    }
    return A == 0.0f ? 10.0f : B / A;
}

float EvenPartialBalance (const PeakAnalysis& a, int n)
{
    if (n < 47)
        return 10.0f;
    const float f0 = FundamentalBin (a, n);
    const float g = (f0 + f0) / 3.0f;
    float even = 0.0f, comb = 0.0f;
    int evenCount = 0, combCount = 0;
    for (int m = 1; m <= 5; ++m)
    {
        const int b = binOf ((float) (2 * m) * f0);
        if (b <= 1023)
        {
            even += readM (a, b);
            ++evenCount;
        }
    }
    for (int j = 1; j <= 17; ++j)
    {
        const int b = binOf ((float) j * g);
        if (b <= 1023)
        {
            comb += readM (a, b);
            ++combCount;
        }
    }
    if (combCount == 0)
        return 10.0f;
    const float evenMean = evenCount > 0 ? even / (float) evenCount : 0.0f;
    return evenMean / (comb / (float) combCount);
}

float HalfPointPeakRatio (const PeakAnalysis& a, int n, int firstPartial)
{
    if (n < 52)
        return 10.0f;
    if (firstPartial >= 6)
        return 0.0f;
    return pointPeakRatio (a, n, std::max (firstPartial, 1), 2);
}

float ThirdPointPeakRatio (const PeakAnalysis& a, int n, int firstPartial)
{
    if (n < 59)
        return 10.0f;
    if (firstPartial >= 6)
        return 0.0f;
    return pointPeakRatio (a, n, std::max (firstPartial, 1), 3);
}

float FundamentalShare (const PeakAnalysis& a, int n)
{
    const int32_t* pb = bins (a, n);
    float sum = 0.0f;
    for (int k = 1; k <= 11; ++k)
        sum += readS (a, pb[k]);
    int c = 0;
    while (c < 11 && pb[c + 1] != 0)
        ++c;
    return readS (a, pb[1]) / (sum / (float) c);
}

float NoteEnergyContrast (const PeakAnalysis& a, int n)
{
    // Neighbours outside the note table have no energy.
    auto energy = [&] (int note) { return validNote (note) ? a.score[note] : 0.0f; };
    return energy (n) / std::max (energy (n - 1), energy (n + 1));
}

} // namespace strumvex
