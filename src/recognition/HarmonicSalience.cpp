#include "recognition/HarmonicSalience.h"

#include "dsp/ProcessorFeatures.h"

#include <cmath>
#include <cstdint>
#include <utility>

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
// Fractional MIDI pitch of a frequency, 0 below 1 Hz: the module framework's conversion, kept here so the
// recognition maths depends on nothing above it.
float frequencyToPitch (float hz)
{
    if (hz < 1.0f)
        return 0.0f;
    return (float) (12.0 * std::log2 ((double) hz / 6.875) - 3.0);
}

int noteOf (float x, float binWidth) { return (int) std::floor (frequencyToPitch (x * binWidth) + 0.5f); }

void add (SalienceFamily& f, float x)
{
    const int i = f.count++;
    f.position[i] = x;
    f.note[i] = (int8_t) noteOf (x, f.binWidth);
    int partials = 0;
    for (int k = 1; k <= 11; ++k)
    {
        const int b = (int) std::floor ((float) k * x + 0.5f);
        if (b > 1022)
            break;
        f.bin[i][partials++] = (int16_t) b;
    }
    f.partials[i] = (int8_t) partials;
}

// Quarter bins are counted as integers so the grid stays exact.
SalienceFamily build (float binWidth, int lowestQuarter, int topQuarter, int stopNote)
{
    SalienceFamily f;
    f.binWidth = binWidth;
    for (int q = topQuarter + 1; q < 260 * 4; ++q)
    {
        if (noteOf ((float) q * 0.25f, binWidth) == stopNote)
            break;
        add (f, (float) q * 0.25f);
    }
    for (int q = topQuarter; q > topQuarter / 2; --q)
    {
        add (f, (float) q * 0.25f);
        int lower = q;
        for (int octave = 0; octave < 4 && lower % 2 == 0; ++octave)
        {
            lower /= 2;
            if (lower < lowestQuarter)
                break;
            add (f, (float) lower * 0.25f);
        }
    }
    int placed = 0;
    for (int count = 11; count >= 0; --count)
    {
        f.countStart[count + 1] = placed;
        for (int i = 0; i < f.count; ++i)
            if (f.partials[i] == count)
                f.order[placed++] = (int16_t) i;
    }
    f.countStart[0] = placed;
    return f;
}

// The spectrum at a candidate's first count partials, added from the first.
template <int count>
float partialSum (const float* S, const int16_t* bins)
{
    float sum = 0.0f;
    for (int k = 0; k < count; ++k)
        sum += S[bins[k]];
    return sum;
}

// The candidates' bins partial by partial in visiting order by count: bin[k][r] is partial k's bin of candidate
// order[r] (0 past its partials, never read), and note[r] its note, as the 32-bit indices the gathers take,
// eight candidates a load.
struct SalienceLanes
{
    int32_t bin[11][SalienceFamily::maxCandidates];
    int32_t note[SalienceFamily::maxCandidates];
};

SalienceLanes buildLanes (const SalienceFamily& f)
{
    SalienceLanes lanes {};
    for (int r = 0; r < f.count; ++r)
    {
        const int i = f.order[r];
        for (int k = 0; k < f.partials[i]; ++k)
            lanes.bin[k][r] = f.bin[i][k];
        lanes.note[r] = f.note[i]; // NOLINT(bugprone-signed-char-misuse): a note number of the table, 0 to 127
    }
    return lanes;
}

// A candidate's sum against its note's best so far. A note takes the largest sum of its candidates, of equal
// sums the one visited first, and never a sum that is not a number: the same note as visiting them all in order
// and replacing only on a larger sum, whichever order the counts come in.
inline void take (const SalienceFamily& f, int i, float sum, PeakAnalysis& analysis, int16_t (&winner)[PeakAnalysis::noteCount])
{
    const int n = f.note[i]; // NOLINT(bugprone-signed-char-misuse): a note number of the table, 0 to 127
    if (sum > analysis.salience[n] || (sum == analysis.salience[n] && i < winner[n]))
    {
        analysis.salience[n] = sum;
        analysis.fundamentalBin[n] = f.position[i];
        winner[n] = (int16_t) i;
    }
}

// The candidates of one count of partials, order[from] up to order[to] (exclusive).
template <int count>
void runCount (const SalienceFamily& f, int from, int to, PeakAnalysis& analysis, int16_t (&winner)[PeakAnalysis::noteCount],
               const float* S)
{
    for (int r = from; r < to; ++r)
    {
        const int i = f.order[r];
        take (f, i, partialSum<count> (S, f.bin[i]), analysis, winner);
    }
}

#if STRUMVEX_CAN_TARGET_AVX
// The same, eight candidates' sums side by side: each lane adds its candidate's partials from the first, as
// partialSum does. A note's best only grows while the eight are taken, so a candidate whose sum lies below its
// note's best before them (or is not a number) takes nothing; the others are taken one by one in order. The last
// few go one at a time.
template <int count>
STRUMVEX_AVX2_TARGET void runCountGathered (const SalienceFamily& f, const SalienceLanes& lanes, int from, int to,
                                            PeakAnalysis& analysis, int16_t (&winner)[PeakAnalysis::noteCount], const float* S)
{
    int r = from;
    for (; r + 8 <= to; r += 8)
    {
        __m256 sum = _mm256_setzero_ps();
        for (int k = 0; k < count; ++k)
            sum = _mm256_add_ps (sum, _mm256_i32gather_ps (S, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (lanes.bin[k] + r)), 4));
        const __m256 best = _mm256_i32gather_ps (analysis.salience, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (lanes.note + r)), 4);
        unsigned reaching = (unsigned) _mm256_movemask_ps (_mm256_cmp_ps (sum, best, _CMP_GE_OQ));
        if (reaching == 0)
            continue;
        alignas (32) float sums[8];
        _mm256_store_ps (sums, sum);
        for (; reaching != 0; reaching &= reaching - 1)
        {
            const int j = __builtin_ctz (reaching);
            take (f, f.order[r + j], sums[j], analysis, winner);
        }
    }
    runCount<count> (f, r, to, analysis, winner, S);
}
#endif

void run (const SalienceFamily& f, const SalienceLanes& lanes, PeakAnalysis& analysis, const float* S, SumLanes width)
{
    // No candidate visited yet: one that only equals the start never takes the note.
    int16_t winner[PeakAnalysis::noteCount];
    for (int n = 0; n < PeakAnalysis::noteCount; ++n)
    {
        analysis.salience[n] = -10000.0f;
        analysis.fundamentalBin[n] = 0.0f;
        winner[n] = -1;
    }
    // Each count of partials, most first, has its sum written out: the same additions in the same order, without a
    // step and a test per partial, nor a choice per candidate.
#if STRUMVEX_CAN_TARGET_AVX
    const bool gathered = width == SumLanes::widest && ProcessorHasAvx2();
#else
    (void) lanes;
    (void) width;
#endif
    [&]<int... step> (std::integer_sequence<int, step...>)
    {
        const auto pass = [&]<int count>() {
            const int from = f.countStart[count + 1], to = f.countStart[count];
#if STRUMVEX_CAN_TARGET_AVX
            if (gathered)
                return runCountGathered<count> (f, lanes, from, to, analysis, winner, S);
#endif
            runCount<count> (f, from, to, analysis, winner, S);
        };
        (pass.template operator()<11 - step>(), ...);
    }
    (std::make_integer_sequence<int, 12> {});
}

// Built when the program loads, so the first analysed frame does not pay for them.
const SalienceFamily family44k = build (44100.0f / 8192.0f, 12 * 4, 230 * 4, 89);
const SalienceFamily family48k = build (48000.0f / 8192.0f, 11 * 4, 874, 90);
const SalienceLanes lanes44k = buildLanes (family44k);
const SalienceLanes lanes48k = buildLanes (family48k);
} // namespace

const SalienceFamily& salienceFamily44k() { return family44k; }
const SalienceFamily& salienceFamily48k() { return family48k; }

void harmonicSalience44k (PeakAnalysis& analysis, const float* S, SumLanes width)
{
    run (salienceFamily44k(), lanes44k, analysis, S, width);
}
void harmonicSalience48k (PeakAnalysis& analysis, const float* S, SumLanes width)
{
    run (salienceFamily48k(), lanes48k, analysis, S, width);
}

} // namespace strumvex
