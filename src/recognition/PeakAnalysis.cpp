#include "recognition/PeakAnalysis.h"

#include "recognition/HarmonicFeatures.h"
#include "recognition/HarmonicSalience.h"
#include "dsp/ProcessorFeatures.h"
#include "dsp/SignalHelpers.h"
#include "recognition/StableSort.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

PeakAnalysis::PeakAnalysis()
{
    std::fill (std::begin (candidateScore), std::end (candidateScore), 0.0f);
    std::fill (std::begin (partialSum), std::end (partialSum), 0.0f);
    std::fill (std::begin (onsetHeld), std::end (onsetHeld), 0.0f);
    std::fill (std::begin (recentRise), std::end (recentRise), 0.0f);
    peaks.reserve (maxPeaks);
    leftEdges.reserve (maxPeaks);
    rightEdges.reserve (maxPeaks);
}

namespace
{
constexpr int bins = PeakAnalysis::binCount;
constexpr int lowestNote = 28, highestNote = 91;
// The frames an octave string's rise out of its lower octave counts for: the one it rose in and the next two,
// long enough for a note to be judged in its hypothesis's first frames.
constexpr uint8_t octaveRiseFrames = 3;

void findRegions (PeakAnalysis& a)
{
    a.peaks.clear();
    a.leftEdges.clear();
    a.rightEdges.clear();
    // Only the first maxPeaks regions are looked for: the last one kept ends where the next begins, and
    // regions past that are never read, so the scan ends there (and the lists stay within what they reserve).
    FindPeakRegions (a.sqrtSpectrum, bins, a.leftEdges, a.peaks, PeakAnalysis::maxPeaks);
    RegionEnds (a.leftEdges, bins, a.rightEdges);
    if (a.peaks.size() >= (size_t) PeakAnalysis::maxPeaks)
    {
        const size_t kept = PeakAnalysis::maxPeaks - 1;
        a.peaks.resize (kept);
        a.leftEdges.resize (kept);
        a.rightEdges.resize (kept);
    }
}

// The region map, the side-lobe mask and (sharpened) the divisors are written bin by bin once the regions' values
// are known, in one pass where there are divisors: bins outside every region (below the first region and above the
// last kept one) get region 0, no mask and a divisor of 1.
void fillRegionTables (PeakAnalysis& a, const float (&regionMask)[PeakAnalysis::maxPeaks], const float* top, float* divisor)
{
    const int regions = (int) a.peaks.size();
    if (divisor != nullptr)
    {
        FillRegionMapAndValues (a.leftEdges.data(), a.rightEdges.data(), regions, a.peakOfBin, regionMask, 0.0f, a.masked,
                                top, 1.0f, divisor, bins);
        return;
    }
    FillRegionMap (a.leftEdges.data(), a.rightEdges.data(), regions, a.peakOfBin, bins);
    FillRegionValues (a.leftEdges.data(), a.rightEdges.data(), regions, regionMask, 0.0f, a.masked, bins);
}

// A peak masks the regions of up to two peaks either side that it outshines by distance: regionMask 1 for a
// masked region, else 0.
void markSideLobes (PeakAnalysis& a, float (&regionMask)[PeakAnalysis::maxPeaks])
{
    const int count = (int) a.peaks.size();
    const int* peak = a.peaks.data();
    // The regions to mask first, then every bin written once: the regions follow one another from the first's
    // start to the last's end, and the bins outside them are 0.
    uint8_t maskedRegion[PeakAnalysis::maxPeaks] = {};
    const auto mask = [&maskedRegion] (int other) { maskedRegion[other] = 1; };
    const auto plain = [&] (int k) {
        const float level = a.sqrtSpectrum[peak[k]];
        for (int other : { k + 1, k - 1, k + 2, k - 2 })
        {
            if (other < 1 || other >= count)
                continue;
            const int distance = std::abs (peak[other] - peak[k]);
            if (4.0f * level / (float) distance > a.sqrtSpectrum[peak[other]])
                mask (other);
        }
    };
    // Peaks 3 up to the third highest have all four neighbours that may be masked.
    constexpr int firstWithAll = 3;
    int lastWithAll = firstWithAll;
#if defined(__SSE2__)
    // Each quotient rounded as alone; a neighbour's region is masked whole, so the order of the masking does not
    // matter. Four peaks k to k + 3 a step, one neighbour side a division: their distances and levels are the
    // lists' entries one or two places on, the levels read once per peak.
    lastWithAll = std::max (firstWithAll, count - 2);
    float level[PeakAnalysis::maxPeaks];
    for (int k = 0; k < count; ++k)
        level[k] = a.sqrtSpectrum[peak[k]];
    // The four bytes of the mask a movemask's four bits set.
    static constexpr uint32_t maskBytes[16] = { 0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001,
                                                0x00010100, 0x00010101, 0x01000000, 0x01000001, 0x01000100, 0x01000101,
                                                0x01010000, 0x01010001, 0x01010100, 0x01010101 };
    const auto maskFour = [&maskedRegion] (int first, int lanes) {
        uint32_t bytes;
        std::memcpy (&bytes, maskedRegion + first, sizeof bytes);
        bytes |= maskBytes[lanes];
        std::memcpy (maskedRegion + first, &bytes, sizeof bytes);
    };
    const auto peaksAt = [peak] (int at) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (peak + at)); };
    int k = firstWithAll;
    for (; k + 4 <= lastWithAll; k += 4)
    {
        const __m128i p = peaksAt (k);
        const __m128 four = _mm_mul_ps (_mm_set1_ps (4.0f), _mm_loadu_ps (level + k));
        for (const int side : { 1, -1, 2, -2 })
        {
            const __m128i distance = side > 0 ? _mm_sub_epi32 (peaksAt (k + side), p) : _mm_sub_epi32 (p, peaksAt (k + side));
            const __m128 outshines = _mm_cmpgt_ps (_mm_div_ps (four, _mm_cvtepi32_ps (distance)), _mm_loadu_ps (level + k + side));
            maskFour (k + side, _mm_movemask_ps (outshines));
        }
    }
    for (; k < lastWithAll; ++k)
    {
        const int p = peak[k];
        const __m128 four = _mm_set1_ps (4.0f * level[k]);
        const __m128 distance = _mm_set_ps ((float) (p - peak[k - 2]), (float) (peak[k + 2] - p),
                                            (float) (p - peak[k - 1]), (float) (peak[k + 1] - p));
        const __m128 other = _mm_set_ps (level[k - 2], level[k + 2], level[k - 1], level[k + 1]);
        const int outshone = _mm_movemask_ps (_mm_cmpgt_ps (_mm_div_ps (four, distance), other));
        const int others[4] = { k + 1, k - 1, k + 2, k - 2 };
        for (int j = 0; j < 4; ++j)
            if (((outshone >> j) & 1) != 0)
                mask (others[j]);
    }
#endif
    for (int first = 0; first < std::min (firstWithAll, count); ++first)
        plain (first);
    for (int last = lastWithAll; last < count; ++last)
        plain (last);
    for (int r = 0; r < count; ++r)
        regionMask[r] = maskedRegion[r] != 0 ? 1.0f : 0.0f;
}

// Whether values[i] <= bounds[i] for from <= i < to (false at a not-a-number), four bins a comparison.
bool allAtMostOf (const float* values, const float* bounds, int from, int to)
{
    int i = from;
#if defined(__SSE2__)
    __m128 held = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (; i + 4 <= to; i += 4)
        held = _mm_and_ps (held, _mm_cmple_ps (_mm_loadu_ps (values + i), _mm_loadu_ps (bounds + i)));
    if (_mm_movemask_ps (held) != 15)
        return false;
#endif
    for (; i < to; ++i)
        if (! (values[i] <= bounds[i]))
            return false;
    return true;
}

#if STRUMVEX_CAN_TARGET_AVX
// The same, eight bins a comparison.
STRUMVEX_AVX_TARGET bool allAtMostAvx (const float* values, const float* bounds, int from, int to)
{
    int i = from;
    __m256 held = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));
    for (; i + 8 <= to; i += 8)
        held = _mm256_and_ps (held, _mm256_cmp_ps (_mm256_loadu_ps (values + i), _mm256_loadu_ps (bounds + i), _CMP_LE_OQ));
    return _mm256_movemask_ps (held) == 255 && allAtMostOf (values, bounds, i, to);
}
#endif

// widest: eight bins a comparison where the processor has AVX, else four (the same answer either way).
bool allAtMost (const float* values, const float* bounds, int from, int to, SumLanes width)
{
#if STRUMVEX_CAN_TARGET_AVX
    if (width == SumLanes::widest && ProcessorHasAvx())
        return allAtMostAvx (values, bounds, from, to);
#endif
    (void) width;
    return allAtMostOf (values, bounds, from, to);
}

// top[r] = values[peaks[r]] for from <= r < to; whether each of those peaks lies in its own region (so none of them
// is empty) and has a value other than zero.
bool peakTopsOf (const float* values, const int32_t* starts, const int32_t* ends, const int32_t* peaks, int from, int to,
                 float* top)
{
    bool inside = true;
    for (int r = from; r < to; ++r)
    {
        top[r] = values[peaks[r]];
        inside = inside && starts[r] <= peaks[r] && peaks[r] < ends[r] && top[r] != 0.0f;
    }
    return inside;
}

#if STRUMVEX_CAN_TARGET_AVX
// The same, eight regions a gather.
STRUMVEX_AVX2_TARGET bool peakTopsGathered (const float* values, const int32_t* starts, const int32_t* ends,
                                            const int32_t* peaks, int from, int to, float* top)
{
    __m256i outside = _mm256_setzero_si256();
    int r = from;
    for (; r + 8 <= to; r += 8)
    {
        const __m256i peak = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (peaks + r));
        const __m256i start = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (starts + r));
        const __m256i end = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (ends + r));
        const __m256 value = _mm256_i32gather_ps (values, peak, 4);
        _mm256_storeu_ps (top + r, value);
        outside = _mm256_or_si256 (outside, _mm256_cmpgt_epi32 (start, peak));
        outside = _mm256_or_si256 (outside, _mm256_cmpeq_epi32 (_mm256_max_epi32 (peak, end), peak));
        outside = _mm256_or_si256 (outside, _mm256_castps_si256 (_mm256_cmp_ps (value, _mm256_setzero_ps(), _CMP_EQ_OQ)));
    }
    return _mm256_testz_si256 (outside, outside) != 0 && peakTopsOf (values, starts, ends, peaks, r, to, top);
}
#endif

// widest: eight regions a gather where the processor has AVX2, else one by one (the same tops either way).
bool peakTops (const float* values, const int32_t* starts, const int32_t* ends, const int32_t* peaks, int from, int to,
               float* top, SumLanes width)
{
#if STRUMVEX_CAN_TARGET_AVX
    if (width == SumLanes::widest && ProcessorHasAvx2())
        return peakTopsGathered (values, starts, ends, peaks, from, to, top);
#endif
    (void) width;
    return peakTopsOf (values, starts, ends, peaks, from, to, top);
}

// Each region scaled to a top of 1, raised to the exponent and weighted by the magnitude again; the region tables
// written on the way. Returns false, leaving top untouched, where nothing is sharpened (exponent below 1); otherwise
// top holds each region's top (1 for an empty region). width: see peakTops.
bool sharpen (PeakAnalysis& a, int exponent, const float (&regionMask)[PeakAnalysis::maxPeaks], float (&top)[PeakAnalysis::maxPeaks],
              SumLanes width)
{
    if (exponent < 1)
    {
        fillRegionTables (a, regionMask, nullptr, nullptr);
        std::copy (a.sqrtSpectrum, a.sqrtSpectrum + bins, a.normSpectrum);
        return false;
    }
    // Each region's top, the first of its largest values (1 for an empty region); every bin is then divided by its
    // region's top, and a bin outside every region by 1, which leaves it as it is. Between the first region, which
    // starts at bin 0, and the last, which may run on past its peak's fall, a region rises to its peak and falls to
    // the valley before the next one starts, so its top is mostly its peak's value: that is tried first, and holds
    // where each peak lies in its own region and no bin of those regions exceeds its region's peak value (a
    // not-a-number bin fails the check). The largest value is then the peak's, and so is the first of the largest,
    // as equal values have one form each but zero; a peak of zero (never: it is above its lower neighbour) would
    // take the scan too.
    const int regions = (int) a.peaks.size();
    const auto scanned = [&a] (int r) {
        const int from = a.leftEdges[(size_t) r], to = a.rightEdges[(size_t) r];
        float t = from < to ? a.sqrtSpectrum[from] : 1.0f;
        for (int i = from + 1; i < to; ++i)
            t = t < a.sqrtSpectrum[i] ? a.sqrtSpectrum[i] : t;
        return t;
    };
    const bool peaksInside = regions <= 2
                             || peakTops (a.sqrtSpectrum, a.leftEdges.data(), a.rightEdges.data(), a.peaks.data(), 1,
                                          regions - 1, top, width);
    if (regions > 0)
        top[0] = scanned (0);
    if (regions > 1)
        top[regions - 1] = scanned (regions - 1);
    // The divisors first, then each bin's quotient raised and weighted by the magnitude again, several bins at a
    // time. The regions follow one another from the first's start to the last's end, so each region's span takes
    // its top. Raised by squaring in double and rounded to float, the quotient equals float(std::pow(q, n)) at the
    // recognisers' exponents 8 and 18 (compared over all floats), at a fraction of the cost.
    float divisor[bins];
    fillRegionTables (a, regionMask, top, divisor);
    if (regions > 2
        && ! (peaksInside && allAtMost (a.sqrtSpectrum, divisor, a.leftEdges[1], a.rightEdges[(size_t) regions - 2], width)))
    {
        // Each region's bins scanned for its top, without a branch per bin.
        for (int r = 1; r + 1 < regions; ++r)
            top[r] = scanned (r);
        fillRegionTables (a, regionMask, top, divisor);
    }
    SharpenedValues (a.sqrtSpectrum, divisor, bins, exponent, a.normSpectrum);
    return true;
}

#if STRUMVEX_CAN_TARGET_AVX
// Four bins' values in one gather; the bins lie within the spectrum (0 for a partial without one).
STRUMVEX_AVX2_TARGET inline __m128 gatheredAt (const float* values, const int32_t* at)
{
    return _mm_i32gather_ps (values, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (at)), 4);
}
STRUMVEX_AVX2_TARGET inline __m128i gatheredAt (const int32_t* values, const int32_t* at)
{
    return _mm_i32gather_epi32 (values, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (at)), 4);
}
#endif

#if defined(__SSE2__)
// The values at four bins (floats, or region numbers): in one gather where gathered (AVX2), else bin by bin.
template <bool gathered, typename Value>
STRUMVEX_BOTH_PATHS_INLINE auto fourAt (const Value* values, const int32_t* at)
{
#if STRUMVEX_CAN_TARGET_AVX
    if constexpr (gathered)
        return gatheredAt (values, at);
#endif
    if constexpr (std::is_same_v<Value, float>)
        return _mm_setr_ps (values[at[0]], values[at[1]], values[at[2]], values[at[3]]);
    else
        return _mm_setr_epi32 (values[at[0]], values[at[1]], values[at[2]], values[at[3]]);
}
#endif

// gathered: four partials' values read in one gather (AVX2), else bin by bin; the same tables either way.
template <bool gathered>
STRUMVEX_BOTH_PATHS_INLINE void partialTablesLanes (PeakAnalysis& a, float capShareOfStrongest)
{
    // The tables hold 0 wherever the frame writes nothing: the rows outside the note range are cleared whole,
    // each row in the range as far as it is not written below.
    for (int n = 0; n < PeakAnalysis::noteCount; ++n)
        if (n < lowestNote || n > highestNote)
            for (int k = 0; k < PeakAnalysis::partialCount; ++k)
            {
                a.harmonicBins[n][k] = 0;
                a.partialAmp[n][k] = a.cappedAmp[n][k] = 0.0f;
            }
    std::fill (std::begin (a.score), std::end (a.score), 0.0f);

    for (int n = lowestNote; n <= highestNote; ++n)
    {
        int32_t* bin = a.harmonicBins[n];
        float* amp = a.partialAmp[n];
        float* capped = a.cappedAmp[n];
        std::fill (a.regionAmp[n], a.regionAmp[n] + PeakAnalysis::partialCount, 0.0f);
#if defined(__SSE2__)
        // The salience's fundamentals are 0 or on the positive quarter-bin grid, where truncating is the floor.
        // Partials 0 to 11 four a vector (partial 0's bin is 0 either way).
        const __m128 f0 = _mm_set1_ps (a.fundamentalBin[n]);
        const __m128i last = _mm_set1_epi32 (bins - 1);
        for (int g = 0; g < 3; ++g)
        {
            const __m128 k = _mm_setr_ps ((float) (4 * g), (float) (4 * g + 1), (float) (4 * g + 2), (float) (4 * g + 3));
            const __m128i b = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (k, f0), _mm_set1_ps (0.5f)));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (bin + 4 * g), _mm_andnot_si128 (_mm_cmpgt_epi32 (b, last), b));
        }
        bin[0] = 0;
#else
        bin[0] = 0;
        // The salience's fundamentals are 0 or on the positive quarter-bin grid, where truncating is the floor
        // (without a call to the library's floor per partial).
        for (int k = 1; k <= 11; ++k)
        {
            const int b = (int) ((float) k * a.fundamentalBin[n] + 0.5f); // NOLINT(bugprone-incorrect-roundings): a bin, never negative
            bin[k] = b <= bins - 1 ? b : 0;
        }
#endif
        std::fill (capped, capped + PeakAnalysis::partialCount, 0.0f);
        amp[0] = 0.0f;
        // Each note's partial sum: partials without a bin add nothing. A sum that starts at +0 is never -0, so
        // adding a +0 leaves it as it is, and the sum over the table's amplitudes (+0 where there is no bin) is
        // the sum over the bins.
        if (! (a.salience[n] > 0.0f))
        {
            std::fill (amp, amp + PeakAnalysis::partialCount, 0.0f);
            float sum = 0.0f;
            for (int k = 1; k <= 11; ++k)
                if (bin[k] != 0)
                    sum += a.normSpectrum[bin[k]];
            a.partialSum[n] = sum;
            continue;
        }

#if defined(__SSE2__)
        // Bins 0 to 11 four a vector: a partial without a bin (0) reads +0, and so does partial 0.
        for (int g = 0; g < 3; ++g)
        {
            const int* b = bin + 4 * g;
            const __m128i none = _mm_cmpeq_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (b)), _mm_setzero_si128());
            const __m128 at = fourAt<gathered> (a.normSpectrum, b);
            _mm_storeu_ps (amp + 4 * g, _mm_andnot_ps (_mm_castsi128_ps (none), at));
        }
#else
        for (int k = 1; k <= 11; ++k)
            amp[k] = bin[k] != 0 ? a.normSpectrum[bin[k]] : 0.0f;
#endif
        float sum = 0.0f;
        for (int k = 1; k <= 11; ++k)
            sum += amp[k];
        a.partialSum[n] = sum;
        float cap = std::min (std::max (amp[1], amp[2]), Median3 (a.normSpectrum[bin[1]], a.normSpectrum[bin[2]],
                                                                  a.normSpectrum[bin[3]]));
        // A string just struck among louder ones may have its lowest partials still on their peaks' flanks:
        // its upper partials keep a share of the strongest rather than nothing.
        if (capShareOfStrongest > 0.0f)
            cap = std::max (cap, capShareOfStrongest * *std::max_element (amp + 1, amp + 12));
#if defined(__SSE2__)
        // min(cap, amp) is amp where amp < cap, else cap: the vector minimum's choice with amp first. Partial 0 and
        // partials without a bin keep 0.
        const __m128 capLanes = _mm_set1_ps (cap);
        for (int g = 0; g < 3; ++g)
        {
            const __m128i none = _mm_cmpeq_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (bin + 4 * g)), _mm_setzero_si128());
            _mm_storeu_ps (capped + 4 * g, _mm_andnot_ps (_mm_castsi128_ps (none), _mm_min_ps (_mm_loadu_ps (amp + 4 * g), capLanes)));
        }
#else
        for (int k = 1; k <= 11; ++k)
            if (bin[k] != 0)
                capped[k] = std::min (cap, amp[k]);
#endif
        if (amp[1] > amp[2] && amp[1] > amp[3])
        {
            capped[1] = amp[1];
            if (amp[2] > amp[3])
                capped[2] = amp[2];
        }

        // A later partial in the same region overwrites an earlier one. Only the regions of the note's own
        // partials are read, each after it was written, so the table starts uncleared. Partials without a bin
        // write to a place of their own past the regions, set to +0 before it is read: their entries stay +0,
        // without a branch per partial.
        float regionLevel[PeakAnalysis::maxPeaks + 1];
        int32_t region[PeakAnalysis::partialCount];
#if defined(__SSE2__)
        // Partials 0 to 11's regions four a vector (partial 0's is never read).
        for (int g = 0; g < 3; ++g)
        {
            const int* b = bin + 4 * g;
            const __m128i none = _mm_cmpeq_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (b)), _mm_setzero_si128());
            const __m128i at = fourAt<gathered> (a.peakOfBin, b);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (region + 4 * g),
                              _mm_or_si128 (_mm_andnot_si128 (none, at), _mm_and_si128 (none, _mm_set1_epi32 (PeakAnalysis::maxPeaks))));
        }
#else
        for (int k = 1; k <= 11; ++k)
            region[k] = bin[k] != 0 ? a.peakOfBin[bin[k]] : PeakAnalysis::maxPeaks;
#endif
        for (int k = 1; k <= 11; ++k)
            regionLevel[region[k]] = capped[k];
        regionLevel[PeakAnalysis::maxPeaks] = 0.0f;
        for (int k = 1; k <= 11; ++k)
            a.regionAmp[n][k] = regionLevel[region[k]];

        float score = 0.0f;
        for (int k = 1; k <= 11 && bin[k] != 0; ++k)
            score += a.regionAmp[n][k];
        a.score[n] = score;
    }
}

#if STRUMVEX_CAN_TARGET_AVX
STRUMVEX_AVX2_TARGET void partialTablesGathered (PeakAnalysis& a, float capShareOfStrongest)
{
    partialTablesLanes<true> (a, capShareOfStrongest);
}
#endif

void partialTables (PeakAnalysis& a, float capShareOfStrongest, SumLanes width)
{
#if STRUMVEX_CAN_TARGET_AVX
    if (width == SumLanes::widest && ProcessorHasAvx2())
        return partialTablesGathered (a, capShareOfStrongest);
#endif
    (void) width;
    partialTablesLanes<false> (a, capShareOfStrongest);
}

constexpr int allUpperPartialSteps[] = { 12, 19, 24, 28, 31, 34, 36, 38, 40 }; // harmonics 2 to 10
constexpr int nonOctaveUpperPartialSteps[] = { 19, 28, 31, 34, 36, 38, 40 };

template <size_t count>
bool soundsAsUpperPartialOfAccepted (const PeakAnalysis& a, int note, const int (&steps)[count])
{
    for (const auto& accepted : a.accepted)
        for (const int step : steps)
            if (note - accepted.second == step)
                return true;
    return false;
}

bool isOctaveBelowAccepted (const PeakAnalysis& a, int note)
{
    for (const auto& accepted : a.accepted)
        if (accepted.second - note == 12)
            return true;
    return false;
}

// Accepted notes that are no upper partial of another accepted note.
int acceptedStrings (const PeakAnalysis& a)
{
    int strings = 0;
    for (const auto& accepted : a.accepted)
        strings += soundsAsUpperPartialOfAccepted (a, accepted.second, allUpperPartialSteps) ? 0 : 1;
    return strings;
}

void rankCandidates (PeakAnalysis& a, float acceptThreshold)
{
    std::pair<float, int32_t> order[highestNote - lowestNote + 1];
    for (int n = lowestNote; n <= highestNote; ++n)
        order[n - lowestNote] = { a.score[n], n };
    SortByScoreDescending (order, highestNote - lowestNote + 1);

    a.candidates.clear();
    a.accepted.clear();
    std::fill (std::begin (a.candidateScore), std::end (a.candidateScore), 0.0f);
    for (const auto& entry : order)
        if (entry.first >= 0.0f)
        {
            a.candidates.push_back (entry);
            a.candidateScore[entry.second] = entry.first;
        }
    if (a.candidates.empty())
        a.candidates.emplace_back (0.0f, 40);

    // Acceptance looks at eleven candidates, but not counting those that sound as upper partials of notes
    // already accepted: in a strum the first strings' partials fill the top ranks while the last string
    // struck is still rising. Past the eleventh place only a just-risen string is taken, and only while
    // three strings are accepted (in a single note's ranks, partials share its rise), neither as a note's
    // partial other than its octaves nor as the octave below a note.
    size_t counted = 0;
    for (size_t i = 0; i < a.candidates.size() && counted < 11; ++i)
    {
        const auto [s, note] = a.candidates[i];
        if (! soundsAsUpperPartialOfAccepted (a, note, allUpperPartialSteps))
            ++counted;
        // clang-format off
        if (i >= 11 && ! (HasJustRisen(a, note) && acceptedStrings(a) >= 3
                          && ! soundsAsUpperPartialOfAccepted(a, note, nonOctaveUpperPartialSteps)
                          && ! isOctaveBelowAccepted(a, note)))
            // clang-format on
            continue;
        const double hz = 6.875 * std::pow (2.0, ((double) note + 3.0) / 12.0);
        const int partialsBelow5k = std::min (11, (int) (5000.0 / hz));
        const float weighted = s * (0.7f + 0.3f * (float) (note - 40) / 47.0f) * 11.0f / (float) partialsBelow5k;
        bool accept;
        if (i < 3 && a.firstSupportedNote == 0)
        {
            accept = IsCandidatePlausible (a, note, 1.0f);
            if (accept)
                a.firstSupportedNote = note;
            accept = accept && weighted >= acceptThreshold;
        }
        else
            accept = weighted >= acceptThreshold && IsCandidatePlausible (a, note, 1.0f);
        if (accept)
            a.accepted.emplace_back (s, note);
    }
}
} // namespace

const float* analysePeaks (PeakAnalysis& a, const float* spectrum, int familyRate, int exponent, float acceptThreshold,
                           float capShareOfStrongest, SumLanes width)
{
    for (auto& work : a.supportWork)
        std::fill (std::begin (work), std::end (work), 0.0f);
    a.firstSupportedNote = 0;

    SquareRoots (spectrum, bins, a.sqrtSpectrum);

    float m19[bins], m70[bins];
    RunningMeansMix3 (a.sqrtSpectrum, bins, { 19, 70, 150 }, { 0.5f, 0.25f, 0.25f }, { m19, m70, a.floor });

    findRegions (a);
    float regionMask[PeakAnalysis::maxPeaks];
    markSideLobes (a, regionMask);
    float top[PeakAnalysis::maxPeaks];
    const bool sharpened = sharpen (a, exponent, regionMask, top, width);

    if (std::abs (familyRate - 48000) <= 199)
    {
        a.binWidth = 5.859375f;
        harmonicSalience48k (a, a.normSpectrum, width);
    }
    else
    {
        a.binWidth = 5.38330078125f;
        harmonicSalience44k (a, a.normSpectrum, width);
    }

    partialTables (a, capShareOfStrongest, width);
    // An octave string's partials rise out of its lower octave's odd partials only for a frame or two, while
    // the lower string still fills its level contrasts: it is remembered for three frames. The rise itself is
    // the onset asked for: the onset classes rarely count such a string as just risen, since its lower octave's
    // partials rise with it.
    float added[bins];
    RiseOverEarlierRoot (a, added);
    for (int n = lowestNote; n <= highestNote; ++n)
    {
        uint8_t& left = a.octaveRoseFrames[n];
        left = left > 0 ? left - 1 : 0;
        if (OctaveBelowRiseReaches (a, added, n, 2.0f, width))
            left = octaveRiseFrames;
    }
    rankCandidates (a, acceptThreshold);

    // Only the bins of each region's own span count: bins outside every region (below the first region, or
    // above the last one kept) were not normalised by sharpening and hold the magnitude raised to exponent + 1.
    // A region is masked whole. Sharpened, an unmasked region's largest value is its top: a bin of magnitude
    // s <= top becomes s (s / top)^n <= s, every rounding of a value up to 1 staying at most 1, and the top's
    // own bin top x 1 (not-a-number bins are passed over by the maximum, and the top by its search unless it
    // is the first). Only an infinite or not-a-number top leaves the bins to be searched.
    float total = 0.0f;
    bool summed = sharpened;
    for (size_t r = 0; summed && r < a.peaks.size(); ++r)
    {
        if (a.leftEdges[r] >= a.rightEdges[r] || a.masked[a.leftEdges[r]] != 0.0f)
            continue;
        summed = top[r] <= FLT_MAX;
        total += top[r];
    }
    if (! summed)
    {
        total = 0.0f;
        for (size_t r = 0; r < a.peaks.size(); ++r)
        {
            float regionTop = 0.0f;
            // A masked bin offers +0, which never replaces a top that starts at +0 and only grows: the same top
            // without a branch per bin.
            for (int i = a.leftEdges[r]; i < a.rightEdges[r]; ++i)
                regionTop = std::max (regionTop, a.masked[i] == 0.0f ? a.normSpectrum[i] : 0.0f);
            total += regionTop;
        }
    }
    a.unmaskedPeakTotal = total;
    return a.normSpectrum;
}

bool IsCandidatePlausible (const PeakAnalysis& a, int n, float limit)
{
    if (n < lowestNote || n > highestNote)
        return false;
    return (HasJustRisen (a, n) || PartialsAboveFloor (a, n, 1.05f) > 0.7f) && FifthBelowExceeds (a, n, limit)
           && (HasRisenOverItsLowerOctave (a, n) || OctaveBelowExceeds (a, n, limit))
           && TwelfthBelowExceeds (a, n, limit) && LowPartialCheck (a, n) >= 0.5f && OctaveAboveBalance (a, n) > 0.9f;
}

} // namespace strumvex
