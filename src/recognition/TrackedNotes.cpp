#include "recognition/TrackedNotes.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "recognition/ChordDecisionConstants.h"
#include "recognition/HarmonicFeatures.h"
#include "recognition/NoteHypothesis.h"
#include "dsp/ProcessorFeatures.h"
#include "dsp/STFT.h"
#include "recognition/StringAssignment.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The period search also has a four-lane double path, compiled for its function alone and chosen at run time,
// so the binary still runs on processors without AVX.
#if defined(__SSE2__) && STRUMVEX_CAN_TARGET_AVX
#include <immintrin.h>
#define STRUMVEX_PERIOD_AVX 1
#else
#define STRUMVEX_PERIOD_AVX 0
#endif

namespace strumvex
{
using namespace chord::tracking;

namespace
{
constexpr int tableNotes = PeakAnalysis::noteCount;

int roundToNote (float pitch)
{
    return (int) std::floor (pitch + 0.5f);
}

float clampPitch (float pitch)
{
    return pitch >= lowestPitch ? std::min (pitch, highestPitch) : lowestPitch; // also a not-a-number becomes the lowest
}

float clampLevel (float level)
{
    return level >= lowestLevel ? std::min (level, highestLevel) : lowestLevel;
}

/** The pitch of the refined period around a pitch; 0 when the pitch has no frequency. */
float refinedPitch (const TrackedNoteInput& in, float pitch)
{
    const double hz = PitchToFrequency (pitch);
    if (in.stft == nullptr || ! (hz > 0.0))
        return pitch;
    const float period = RefinePeriod (*in.stft, (float) (in.sampleRate / hz));
    return FrequencyToPitch ((float) (in.sampleRate / period));
}

/** A note to pitch map over every MIDI note. */
struct NoteMap
{
    bool has[128] = {};
    float pitch[128] = {};

    void set (int note, float value)
    {
        if (note >= 0 && note < 128)
        {
            has[note] = true;
            pitch[note] = value;
        }
    }
    bool contains (int note) const { return note >= 0 && note < 128 && has[note]; }
};

/** A single note slid or struck again inside the voice that follows it: a large move within the last
    frames, or a move of a step to a held pitch that the fit history shows as a new attack. */
constexpr float kReattackJump = reattackJump;

bool isReattack (const OstinelFrame::Voice& v, float t, float fit)
{
    const float d2 = std::abs (t - v.pitchHistory.Newest());
    const float d3 = t - std::floor (t + 0.5f);
    for (int i = 2; i <= reattackFramesBack; ++i)
    {
        const float q = v.pitchHistory.Older (i);
        if (std::abs (q - t) > kReattackJump)
            return true;
        if (std::abs (q - t) > reattackStep && std::abs (q - v.pitchHistory.Older (i + 1)) < heldPitch && d2 < heldPitch
            && std::abs (q - std::floor (q + 0.5f) - d3) < heldPitch)
        {
            if (i < quickReattackFrames)
                return true;
            float g = v.auxHistory.Older (1);
            for (int j = 2; j <= i - 1; ++j)
                g = std::min (g, v.auxHistory.Older (j));
            if (g / std::max (fit, v.auxHistory.Older (i)) < reattackFitFall)
                return true;
        }
    }
    return false;
}
} // namespace

PitchAndSalience PitchNearNote (const PeakAnalysis& a, float x, int offset, float tolerance)
{
    const float shifted = x + (float) offset;
    const int n = roundToNote (shifted);
    const double f = PitchToFrequency (shifted);
    auto qualifies = [&] (int m) {
        return m >= 0 && m < tableNotes && std::abs (1.0 - a.fundamentalBin[m] * a.binWidth / f) < tolerance;
    };

    int chosen = -1;
    if (qualifies (n))
        chosen = n;
    for (int m : { n + 1, n - 1 })
        if (qualifies (m) && a.salience[m] > (chosen < 0 ? 0.0f : a.salience[chosen]))
            chosen = m;

    if (chosen < 0)
        return {};
    const float h = a.fundamentalBin[chosen] * a.binWidth;
    if (h == 0.0f)
        return {};
    return { FrequencyToPitch (h) - (float) offset, a.salience[chosen] };
}

float NoteSetFit (const PeakAnalysis& a, uint64_t mask)
{
    float levels[PeakAnalysis::maxPeaks] = {};
    MaskPeakLevels (a, levels, mask);
    const int regions = (int) std::min ({ a.peaks.size(), a.leftEdges.size(), a.rightEdges.size(),
                                          (size_t) PeakAnalysis::maxPeaks });
    auto regionSum = [&] (int r, float cap) {
        float sum = 0.0f;
        const int end = std::min (a.rightEdges[(size_t) r], PeakAnalysis::binCount);
        for (int x = std::max (a.leftEdges[(size_t) r], 0); x < end; ++x)
            sum += std::min (cap, a.sqrtSpectrum[x]);
        return sum;
    };

    bool counted[PeakAnalysis::maxPeaks] = {};
    float explained = 0.0f;
    int explainedCount = 0;
    for (int r = 0; r < regions; ++r)
        if (levels[r] > 0.0f)
        {
            explained += regionSum (r, levels[r]);
            counted[r] = true;
            ++explainedCount;
        }

    // A region is near an explained one with one within six regions either side: the explained regions up to
    // each region counted once, so each region's neighbourhood is a difference of two counts.
    int explainedBefore[PeakAnalysis::maxPeaks + 1];
    explainedBefore[0] = 0;
    for (int r = 0; r < regions; ++r)
        explainedBefore[r + 1] = explainedBefore[r] + (levels[r] > 0.0f ? 1 : 0);
    float unexplained = 0.0f;
    int unexplainedCount = 0;
    for (int r = 0; r < regions; ++r)
    {
        if (counted[r])
            continue;
        const bool nearExplained = explainedBefore[std::min (regions, r + 7)] > explainedBefore[std::max (0, r - 6)];
        if (nearExplained)
        {
            unexplained += regionSum (r, HUGE_VALF);
            counted[r] = true;
            ++unexplainedCount;
        }
    }

    if (explained <= 0.0f)
        return 0.0f;
    if (unexplained <= 0.0f)
        return 1.0f;
    const float meanExplained = explained / (float) explainedCount;
    return meanExplained / (unexplained / (float) unexplainedCount + meanExplained);
}

namespace
{
// Samples compared between two looks at whether any of the sixteen sums can still come to the bound.
constexpr int boundCheckSamples = 32;

// d[j] = the sum over i in [from, to) of (x[i] - x[i - lag - j])^2 in double, added in the order of i, for j below 16
// (the lanes from counted on are the ones asked for). A sum of squares never falls as it grows, so once every
// asked-for sum is above bound none can end at or below it: the sums are then left where they stand (each above
// bound, or not a number where one was), and a caller that takes only a distance at most bound decides as it
// would on the whole sums.
#if STRUMVEX_PERIOD_AVX
// lagDistances16 four lags to a register: every lane adds the same differences' squares in the same order, with
// a multiply and an add of their own (never fused), and looks at the bound after the same samples, so each sum
// is the one the two-lane path gives.
STRUMVEX_AVX_TARGET void lagDistances16Avx (const float* x, int from, int to, int lag, double bound, int counted,
                                            double* d)
{
    // x[i - lag - 4g - 3 .. i - lag - 4g] in rising order: lane 0 holds the largest of the register's four lags.
    __m256d sums[4], asked[4];
    for (int g = 0; g < 4; ++g)
    {
        const auto lane = [counted] (int j) { return j >= counted ? -1.0 : 0.0; }; // all bits set, or none
        asked[g] = _mm256_cmp_pd (_mm256_set_pd (lane (4 * g), lane (4 * g + 1), lane (4 * g + 2), lane (4 * g + 3)),
                                  _mm256_set1_pd (-1.0), _CMP_EQ_OQ);
        sums[g] = _mm256_setzero_pd();
    }
    const __m256d limit = _mm256_set1_pd (bound);
    for (int start = from; start < to; start += boundCheckSamples)
    {
        for (int i = start, end = std::min (to, start + boundCheckSamples); i < end; ++i)
        {
            const __m256d xi = _mm256_set1_pd ((double) x[i]);
            for (int g = 0; g < 4; ++g)
            {
                const __m256d diff = _mm256_sub_pd (xi, _mm256_cvtps_pd (_mm_loadu_ps (x + i - lag - 4 * g - 3)));
                sums[g] = _mm256_add_pd (sums[g], _mm256_mul_pd (diff, diff));
            }
        }
        __m256d open = _mm256_setzero_pd();
        for (int g = 0; g < 4; ++g)
            open = _mm256_or_pd (open, _mm256_and_pd (asked[g], _mm256_cmp_pd (sums[g], limit, _CMP_LE_OS)));
        if (_mm256_movemask_pd (open) == 0)
            break;
    }
    for (int g = 0; g < 4; ++g)
    {
        double lanes[4];
        _mm256_storeu_pd (lanes, sums[g]);
        for (int j = 0; j < 4; ++j)
            d[4 * g + j] = lanes[3 - j];
    }
}
#endif

void lagDistances16 (const float* x, int from, int to, int lag, double bound, int counted, double* d,
                     PeriodSearchLanes width)
{
    (void) width; // one width only where the build has no AVX path
#if STRUMVEX_PERIOD_AVX
    if (width != PeriodSearchLanes::two && ProcessorHasAvx())
    {
        lagDistances16Avx (x, from, to, lag, bound, counted, d);
        return;
    }
#endif
#if defined(__SSE2__)
    // Four lags per load: x[i - lag - 4g - 3 .. i - lag - 4g] in rising order, so a register's low lane holds the
    // larger of its two lags.
    __m128d sums[8], asked[8];
    for (int g = 0; g < 4; ++g)
    {
        const auto lane = [counted] (int j) { return j >= counted ? -1.0 : 0.0; }; // all bits set, or none
        asked[2 * g] = _mm_cmpeq_pd (_mm_set_pd (lane (4 * g), lane (4 * g + 1)), _mm_set1_pd (-1.0));
        asked[2 * g + 1] = _mm_cmpeq_pd (_mm_set_pd (lane (4 * g + 2), lane (4 * g + 3)), _mm_set1_pd (-1.0));
    }
    for (auto& s : sums)
        s = _mm_setzero_pd();
    const __m128d limit = _mm_set1_pd (bound);
    for (int start = from; start < to; start += boundCheckSamples)
    {
        for (int i = start, end = std::min (to, start + boundCheckSamples); i < end; ++i)
        {
            const __m128d xi = _mm_set1_pd ((double) x[i]);
            for (int g = 0; g < 4; ++g)
            {
                const __m128 four = _mm_loadu_ps (x + i - lag - 4 * g - 3);
                const __m128d upper = _mm_sub_pd (xi, _mm_cvtps_pd (four));                       // lags + 3, + 2
                const __m128d lower = _mm_sub_pd (xi, _mm_cvtps_pd (_mm_movehl_ps (four, four))); // lags + 1, + 0
                sums[2 * g] = _mm_add_pd (sums[2 * g], _mm_mul_pd (lower, lower));
                sums[2 * g + 1] = _mm_add_pd (sums[2 * g + 1], _mm_mul_pd (upper, upper));
            }
        }
        __m128d open = _mm_setzero_pd();
        for (int r = 0; r < 8; ++r)
            open = _mm_or_pd (open, _mm_and_pd (asked[r], _mm_cmple_pd (sums[r], limit)));
        if (_mm_movemask_pd (open) == 0)
            break;
    }
    for (int g = 0; g < 4; ++g)
    {
        double lower[2], upper[2];
        _mm_storeu_pd (lower, sums[2 * g]);
        _mm_storeu_pd (upper, sums[2 * g + 1]);
        d[4 * g] = lower[1];
        d[4 * g + 1] = lower[0];
        d[4 * g + 2] = upper[1];
        d[4 * g + 3] = upper[0];
    }
#else
    (void) bound;
    (void) counted;
    for (int j = 0; j < 16; ++j)
    {
        d[j] = 0.0;
        for (int i = from; i < to; ++i)
        {
            const double diff = (double) x[i] - (double) x[i - lag - j];
            d[j] += diff * diff;
        }
    }
#endif
}
} // namespace

float RefinePeriod (const STFT& stft, float period, PeriodSearchLanes width)
{
    const int windowLength = (int) stft.GetWindowLength();
    if (! (period > 0.0f))
        return period;
    const int K = (int) (0.5 * windowLength / (periodSpacing * period));
    if (K <= 0)
        return period;

    const double L = K * (double) period;
    const int centre = (int) std::floor (L + 0.5);
    const int halfRange = (int) std::floor (periodSearch * L + 0.5);
    const int compared = std::min (comparedSamples, windowLength);
    const int first = std::max (centre - halfRange, 1);
    const int last = std::min (centre + halfRange, windowLength - compared); // x[i - t] stays in the window
    const float* x = stft.GetSamples();

    // Sixteen lags side by side: each sum still adds its squares in sample order, so every distance is the one a
    // lag alone gives, but sixteen chains of additions no longer wait for each other. A last group shorter than
    // sixteen lags is measured as the sixteen lags ending at the last one, where they all lie in the window, and
    // only its new lags are compared. The group around the guessed lag goes first, so that the others, further
    // off, mostly stop early against its best; the smallest distance wins and, of equal ones, the shortest lag,
    // which is what comparing the lags in rising order keeps.
    constexpr int lanes = 16;
    const int from = windowLength - compared;
    double best = 100000.0;
    int bestLag = -1;
    const auto measure = [&] (int t0) {
        const int count = std::min (lanes, last - t0 + 1);
        double d[lanes] = {};
        int group = t0;
        if (count < lanes && last - lanes + 1 >= 1)
            group = last - lanes + 1;
        const int skip = t0 - group;
        if (group + lanes - 1 <= last)
            lagDistances16 (x, from, windowLength, group, best, skip, d, width);
        else
            for (int j = 0; j < count; ++j)
                for (int i = from; i < windowLength; ++i)
                {
                    const double diff = (double) x[i] - (double) x[i - t0 - j];
                    d[j] += diff * diff;
                }
        for (int j = 0; j < count; ++j)
            if (d[skip + j] < best || (d[skip + j] == best && t0 + j < bestLag))
            {
                best = d[skip + j];
                bestLag = t0 + j;
            }
    };
    if (first > last)
        return period;
    const int centreGroup = first + std::clamp (centre - first, 0, last - first) / lanes * lanes;
    measure (centreGroup);
    for (int t0 = first; t0 <= last; t0 += lanes)
        if (t0 != centreGroup)
            measure (t0);
    return bestLag < 0 ? period : (float) bestLag / (float) K;
}

bool HarmonicFloatGreater (float a, float b)
{
    return a > b;
}

float updateTrackedNotes (OstinelFrame& frame, const TrackedNoteInput& in)
{
    const PeakAnalysis& a = *in.analysis;
    const uint64_t mask = in.mask;
    auto inMask = [&] (int note) { return (mask & NoteBit (note)) != 0; };
    // A note held on over a gap in its choice is not measured: its partials may be another note's there.
    auto isHeld = [&] (int note) { return note >= lowestMaskNote && note <= highestMaskNote && (in.held & NoteBit (note)) != 0; };
    auto ageOf = [&] (int note) { return note >= 0 && note < tableNotes ? (int) in.ages[note] : 0; };

    NoteMap C, B;
    bool flagged[128] = {};
    float fit = -5.0f;

    if (in.singleNoteTracking >= 1 && NoteCount (mask) == 1)
    {
        const int o = lowestMaskNote + __builtin_ctzll (mask);
        const OstinelFrame::Voice* v = frame.GetVoiceNearestPitch ((float) o);
        const float p2 = PitchNearNote (a, (float) o, in.offset, singleNoteSearch).pitch;
        if (v != nullptr && isHeld (o) && v->note == o)
            C.set (v->note, v->GetPitch());
        else if (v != nullptr)
        {
            const float p1 = PitchNearNote (a, v->GetPitch(), in.offset, voicePitchSearch).pitch;
            float t = std::abs (p1 - (float) o) <= refinedWithin ? refinedPitch (in, p1) : 0.0f;
            // A measured pitch further from the decided note than a re-attack's jump is not the note's (the
            // pitch wanders over the broadband frames where a note is cut off): the note goes on at its own
            // pitch.
            if (std::abs (t - (float) o) > kReattackJump)
                t = 0.0f;
            fit = NoteSetFit (a, NoteBit (roundToNote (t > 0.0f ? t : p2)));
            // The decision stepped a semitone off the voice's own note while the voice still measures that note
            // (it rings on), and the step came with an onset of its own: a new note was struck beside it.
            const int measured = t > 0.0f ? roundToNote (t) : -1;
            const bool struckStep = in.struckStepStarts && measured == v->note && roundToNote (v->GetPitch()) == v->note
                                    && std::abs (o - v->note) == 1 && a.onsetHeld[o] >= struckStepOnset
                                    && a.onsetHeld[v->note] < struckStepOnset;
            if (struckStep)
                B.set (o, p2);
            else if (ageOf (o) >= std::min (v->age, youngVoiceAge))
            {
                // A jump is a new attack only where it lands on the decided note; without a measurement there
                // is no jump to judge.
                const bool ownNote = v->note == o;
                if (t > 0.0f && roundToNote (t) == o && ! (ownNote && in.ownNoteJumpGoesOn) && isReattack (*v, t, fit))
                    B.set (o, t);
                else
                    C.set (v->note, t > 0.0f ? t : p2);
            }
            else
                B.set (o, p2);
        }
        else if (! isHeld (o))
        {
            B.set (o, p2 > 0.0f ? p2 : (float) o);
            fit = NoteSetFit (a, NoteBit (roundToNote (B.pitch[o])));
        }
    }
    else if (in.singleNoteTracking >= 1 && mask == 0)
    {
        fit = 0.0f;
    }
    else
    {
        for (int i = 0; i < frame.numVoices; ++i)
        {
            const int n = frame.voices[i].note;
            if (n >= lowestMaskNote && inMask (n) && isHeld (n))
                C.set (n, frame.voices[i].GetPitch());
            else if (n >= lowestMaskNote && inMask (n))
            {
                float pitch = PitchNearNote (a, (float) n, in.offset, voicePitchSearch).pitch;
                if (frame.numVoices == 1)
                    pitch = refinedPitch (in, pitch);
                C.set (n, pitch);
            }
        }
        for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
            if (inMask (n) && ! C.contains (n) && ! isHeld (n))
                B.set (n, PitchNearNote (a, (float) n, in.offset, voicePitchSearch).pitch);
        for (int i = 0; i < frame.numVoices; ++i)
        {
            const auto& v = frame.voices[i];
            const int k = in.pitchKeyedAges < 1 ? v.note : roundToNote (v.GetPitch());
            if (k >= lowestMaskNote && inMask (k) && ageOf (k) < std::min (v.age, youngVoiceAge) && v.note >= 0 && v.note < 128)
                flagged[v.note] = true;
        }
    }

    // Voices whose note does not continue end.
    bool changed = false;
    int ended[OstinelFrame::kMaxVoices];
    int endedCount = 0;
    for (int i = 0; i < frame.numVoices; ++i)
        if (! C.contains (frame.voices[i].note))
            ended[endedCount++] = frame.voices[i].id;
    for (int e = 0; e < endedCount; ++e)
        for (int i = 0; i < frame.numVoices; ++i)
            if (frame.voices[i].id == ended[e])
            {
                frame.RemoveVoiceAt (i);
                changed = true;
                break;
            }

    for (int i = 0; i < frame.numVoices; ++i)
    {
        auto& v = frame.voices[i];
        v.pitchHistory.Push (clampPitch (C.pitch[v.note]));
        v.auxHistory.Push (fit);
        const int n = roundToNote (v.GetPitch());
        if (n < 1 || n > tableNotes - 2)
            continue; // no neighbour on one side: the partials keep their frequencies
        int best = n;
        if (a.salience[n + 1] > a.salience[n])
            best = n + 1;
        if (a.salience[n - 1] > a.salience[n] && a.salience[n - 1] > a.salience[n + 1])
            best = n - 1;
        const double F = (double) a.fundamentalBin[best] * in.binWidth;
        for (int k = 1; k <= kNumPartials; ++k)
            v.partials[k - 1].frequency = k * F;
    }

    for (int j = lowestMaskNote; j <= highestMaskNote; ++j)
    {
        if (! B.contains (j) && ! flagged[j])
            continue;
        if (flagged[j])
            for (int i = 0; i < frame.numVoices; ++i)
                if (frame.voices[i].note == j)
                {
                    frame.RemoveVoiceAt (i);
                    changed = true;
                    break;
                }
        const int id = NextVoiceId();
        if (frame.numVoices < OstinelFrame::kMaxAddedVoices && frame.AddVoice (id, -1, j, newVoiceLevel, false))
            changed = true;
    }

    frame.AgeVoices();

    if (changed)
    {
        int notes[OstinelFrame::kMaxVoices];
        for (int i = 0; i < frame.numVoices; ++i)
            notes[i] = frame.voices[i].note;
        int32_t strings[6];
        AssignNotesToStrings (notes, frame.numVoices, strings);
        for (int i = 0; i < frame.numVoices; ++i)
            for (int s = 5; s >= 0; --s)
                if (strings[s] == frame.voices[i].note)
                {
                    frame.voices[i].stringIndex = s;
                    break;
                }
    }

    for (int i = 0; i < frame.numVoices; ++i)
    {
        auto& v = frame.voices[i];
        const int r = (in.singleNoteTracking != 0 ? roundToNote (v.GetPitch()) : v.note) + in.offset;
        if (r < 0 || r >= tableNotes)
            continue;
        float sum = 0.0f;
        for (int k = 1; k <= kNumPartials; ++k)
        {
            const float E = in.partialAmps[r][k];
            const float F = v.partials[k - 1].amplitude;
            float amp;
            if (v.age <= newestPartialAge)
                amp = E;
            else if (v.age <= risingPartialAge)
                amp = std::max (F, E);
            else
                amp = std::max (std::min (F, E), partialHold * F);
            v.partials[k - 1].amplitude = amp;
            v.partials[k - 1].smoothedAmplitude = amp;
            sum += amp;
        }
        v.levelHistory.Push (clampLevel (sum * levelScale));
        if (v.age == 1)
            v.startLevel = sum * levelScale;
    }
    return fit;
}

} // namespace strumvex
