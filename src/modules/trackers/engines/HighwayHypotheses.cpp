#include "modules/trackers/engines/HighwayHypotheses.h"

#include "modules/framework/voice/HarmonicMeasurement.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/engines/HighwayConstants.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace strumvex
{
using namespace highway;

namespace
{
float Ratio (float x, float y)
{
    return std::max (x, y) / std::min (x, y);
}

float VoiceFrequency (const OstinelFrame::Voice& v)
{
    return (float) PitchToFrequency (v.GetPitch());
}

int RoundedNote (float frequency)
{
    return (int) std::floor (FrequencyToPitch (frequency) + 0.5f);
}

float Level (float frequency, const float* spectrum, double binsPerHz, Partial* out = nullptr)
{
    return MeasureHarmonics (frequency, spectrum, kHighwayBins, binsPerHz, 1.0, out);
}

bool Overlap (float a, float b, bool ratioRule)
{
    return std::abs (a - b) < sharedHarmonicHz || (ratioRule && Ratio (a, b) < frequencyRatio);
}
} // namespace

// Given the hypothesis, a voice it adds (age 0) takes no harmonic from a voice already followed: a string struck
// a fifth or an octave above a sounding one lands on that string's harmonics 2 to 6, and with its fundamental
// unresolved beside a neighbour the older voice found no fundamental, so the hypothesis holding the new string
// was rejected while it sounded.
void HarmonicOverlaps (const float* f, int n, bool ratioRule, int overlap[][kNumPartials + 1], const OstinelFrame* hypothesis)
{
    for (int i = 0; i < n; ++i)
    {
        for (int k = 1; k <= kNumPartials; ++k)
            overlap[i][k] = 0;
        for (int j = 0; j < n; ++j)
        {
            if (j == i || f[j] < f[i])
                continue;
            if (hypothesis != nullptr && hypothesis->voices[j].age == 0 && hypothesis->voices[i].age > 0)
                continue;
            if (! (f[i] > 0.0f && f[j] > 0.0f))
            {
                for (int k = 1; k <= kNumPartials; ++k)
                    for (int m = 1; m <= kNumPartials; ++m)
                        if (Overlap ((float) k * f[i], (float) m * f[j], ratioRule))
                            ++overlap[i][k];
                        else if ((float) m * f[j] > (float) k * f[i])
                            break; // both distances only grow with m from here
                continue;
            }
            // Of positive frequencies both series rise with the harmonic's number, and a distance and a ratio
            // only grow away from harmonic k of voice i: the harmonics of voice j near it are one run, the ones
            // below it too far under harmonic k and under every later one, the run ending at the first one too
            // far above. So each harmonic of voice j is passed over once, not once for every harmonic of voice i.
            int low = 1;
            for (int k = 1; k <= kNumPartials; ++k)
            {
                const float a = (float) k * f[i];
                while (low <= kNumPartials && (float) low * f[j] <= a && ! Overlap (a, (float) low * f[j], ratioRule))
                    ++low;
                for (int m = low; m <= kNumPartials && Overlap (a, (float) m * f[j], ratioRule); ++m)
                    ++overlap[i][k];
            }
        }
    }
}

namespace
{
// A scoring's work on one fundamental of its resolution, peak p's frequency over harmonic h, through the block's
// memo where the inputs give one and the fundamental has a place in it.
struct FundamentalWork
{
    const HypothesisInputs& in;
    int resolution;
    const std::vector<SpectralPeak>& peaks;

    float Frequency (int p, int h) const { return peaks[(size_t) p].frequency / (float) h; }
    FundamentalMemo::Entry* Kept (int p, int h) const
    {
        return in.fundamentals != nullptr ? in.fundamentals->Find (resolution, p, h) : nullptr;
    }

    float LevelOf (int p, int h) const
    {
        FundamentalMemo::Entry* kept = Kept (p, h);
        if (kept != nullptr && kept->levelOf == in.fundamentals->Block())
            return kept->level;
        const float level = Level (Frequency (p, h), in.spectra[resolution], in.binsPerHz);
        if (kept != nullptr)
        {
            kept->level = level;
            kept->levelOf = in.fundamentals->Block();
        }
        return level;
    }

    // Per harmonic k the peak nearest to it among those that round to it (the first of equals), where it lies
    // within 2 Hz or a ratio of 1.02 of the harmonic; -1 for none.
    const int16_t* MatchesOf (int p, int h, int16_t (&own)[kNumPartials]) const
    {
        FundamentalMemo::Entry* kept = Kept (p, h);
        if (kept != nullptr && kept->matchesOf == in.fundamentals->Block())
            return kept->matches;
        int16_t* matches = kept != nullptr ? kept->matches : own;
        const float f0 = Frequency (p, h);
        int nearest[kNumPartials + 1];
        std::fill (std::begin (nearest), std::end (nearest), -1);
        float distance[kNumPartials + 1] {};
        for (size_t q = 0; q < peaks.size(); ++q)
        {
            const SpectralPeak& peak = peaks[q];
            const float rounded = std::floor (peak.frequency / f0 + 0.5f);
            if (! (rounded >= 1.0f && rounded <= (float) kNumPartials))
                continue;
            const int k = (int) rounded;
            const float d = std::abs (peak.frequency / (float) k - f0);
            if (nearest[k] < 0 || d < distance[k])
            {
                nearest[k] = (int) q;
                distance[k] = d;
            }
        }
        for (int k = 1; k <= kNumPartials; ++k)
            matches[k - 1] = nearest[k] >= 0
                                     && (distance[k] < frequencyDistanceHz
                                         || Ratio (peaks[(size_t) nearest[k]].frequency, (float) k * f0) < frequencyRatio)
                                 ? (int16_t) nearest[k]
                                 : (int16_t) -1;
        if (kept != nullptr)
            kept->matchesOf = in.fundamentals->Block();
        return matches;
    }

    // What the fundamental's harmonics add to the score: per harmonic its region of the map (-1: none the score
    // counts) and its amplitude, measured at the fundamental's pitch held to the scored range.
    const FundamentalMemo::Terms& TermsOf (int p, int h, FundamentalMemo::Terms& own) const
    {
        FundamentalMemo::Entry* kept = Kept (p, h);
        if (kept != nullptr && kept->termsOf == in.fundamentals->Block())
            return kept->terms;
        FundamentalMemo::Terms& terms = kept != nullptr ? kept->terms : own;
        const float pitch = std::clamp (FrequencyToPitch (Frequency (p, h)), lowestScoredPitch, highestScoredPitch);
        Partial harmonics[kNumPartials];
        Level ((float) PitchToFrequency (pitch), in.spectra[resolution], in.binsPerHz, harmonics);
        // The highest harmonic first: a region scan found on demand then goes as far as the others need at once.
        for (int k = kNumPartials - 1; k >= 0; --k)
        {
            terms.regions[k] = -1;
            terms.amplitudes[k] = harmonics[k].amplitude;
            const double x = std::floor (harmonics[k].frequency * in.binsPerHz + 0.5);
            if (! (x >= 0.0) || x > (double) (kHighwayBins - 1))
                continue;
            const int r = in.regionMaps[resolution] != nullptr ? (*in.regionMaps[resolution])[(size_t) x]
                                                               : in.regionMapsOnDemand->RegionOf (resolution, (int) x);
            if (r >= 0 && r < scoredRegions)
                terms.regions[k] = (int16_t) r;
        }
        if (kept != nullptr)
            kept->termsOf = in.fundamentals->Block();
        return terms;
    }
};

// Step 2 and 3 of a scoring: the voice's fundamental from the peaks that bear out its partials; 0 when
// none does. chosen receives its peak and harmonic.
float EstimateFundamental (const OstinelFrame::Voice& voice, float fc, int voiceIndex, int n,
                           const int overlap[kMaxHypothesisVoices][kNumPartials + 1], const FundamentalWork& work,
                           int (&chosen)[2])
{
    struct Best
    {
        float score = initialFundamentalScore;
        bool has = false;
        int peak = -1;
        float level = 0.0f;
    } best[maxFundamentalHarmonic + 1];

    const std::vector<SpectralPeak>& peaks = work.peaks;
    const float lc = std::max (voice.GetNewestLevel(), lowestVoiceLevel);
    const float amplitudeSpread = std::pow (fundamentalAmplitudeSpread, std::sqrt ((float) n));
    int scored = 0;
    for (size_t p = 0; p < peaks.size(); ++p)
    {
        const SpectralPeak& peak = peaks[p];
        if (scored >= scoredPeaksPerVoice)
            break;
        const float h = std::floor (peak.frequency / fc + 0.5f);
        if (! (h >= 1.0f && h <= (float) maxFundamentalHarmonic))
            continue;
        const int hi = (int) h;
        if (overlap[voiceIndex][hi] != 0)
            continue;
        const float f0 = peak.frequency / h;
        if (! (Ratio (f0, fc) <= frequencyRatio))
            continue;
        const Partial& partial = voice.partials[hi - 1];
        const float pf = (float) partial.frequency;
        const float a = partial.smoothedAmplitude;
        if (pf == 0.0f || a == 0.0f)
            continue;
        if (! (std::abs (pf - peak.frequency) <= frequencyDistanceHz || Ratio (pf, peak.frequency) <= frequencyRatio))
            continue;
        // In its first blocks a voice's partials may have grown more than twofold: the plucked string is
        // still rising, or the window still filling.
        const bool risen = voice.age < risingAge && peak.amplitude > a;
        const bool plausible = voice.age >= oldVoiceAge
                                   ? (a <= oldVoiceFall * peak.amplitude && peak.amplitude <= a * amplitudeSpread)
                                   : ((risen || peak.amplitude / youngVoiceSpread <= a) && a <= youngVoiceSpread * peak.amplitude);
        if (! plausible)
            continue;
        ++scored;
        const float l0 = work.LevelOf ((int) p, hi);
        const float r = Ratio (f0, fc);
        const float score = r * r * Ratio (l0, lc);
        if (score < best[hi].score)
            best[hi] = { score, true, (int) p, l0 };
    }

    float fundamental = 0.0f, greatest = -1.0f;
    for (int h = 1; h <= chosenHarmonics; ++h)
    {
        if (voice.partials[h - 1].frequency == 0.0 || ! best[h].has)
            continue;
        const float f0 = work.Frequency (best[h].peak, h);
        const float r = Ratio (f0, fc);
        const float support = best[h].level / (r * r * Ratio (best[h].level, lc));
        if (support > greatest)
        {
            greatest = support;
            fundamental = f0;
            chosen[0] = best[h].peak;
            chosen[1] = h;
        }
    }
    return fundamental;
}

// The sum over the regions, in their order, of the square root of the largest amplitude a harmonic of the set has
// in each. A region no harmonic lies in adds the root of 0, which leaves a sum of such roots as it is, so only the
// regions the harmonics lie in are summed.
float Score (const int (&chosen)[kMaxHypothesisVoices][2], int n, const FundamentalWork& work)
{
    constexpr int kWordBits = 64;
    static_assert (scoredRegions % kWordBits == 0, "whole words of regions");
    float regionMax[scoredRegions]; // read only where touched
    uint64_t touched[scoredRegions / kWordBits] {};
    for (int i = 0; i < n; ++i)
    {
        FundamentalMemo::Terms own;
        const FundamentalMemo::Terms& terms = work.TermsOf (chosen[i][0], chosen[i][1], own);
        for (int k = 0; k < kNumPartials; ++k)
        {
            const int r = terms.regions[k];
            if (r < 0)
                continue;
            const uint64_t bit = uint64_t { 1 } << (r % kWordBits);
            if ((touched[r / kWordBits] & bit) == 0)
            {
                touched[r / kWordBits] |= bit;
                regionMax[r] = 0.0f;
            }
            regionMax[r] = std::max (regionMax[r], terms.amplitudes[k]);
        }
    }
    float score = 0.0f;
    for (int word = 0; word < scoredRegions / kWordBits; ++word)
        for (uint64_t bits = touched[word]; bits != 0; bits &= bits - 1)
            score += std::sqrt (regionMax[word * kWordBits + std::countr_zero (bits)]);
    return score;
}

bool Playable (const OstinelFrame& h)
{
    const OstinelFrame::Voice* newest = h.GetNewestVoice();
    if (newest == nullptr || newest->age != 0)
        return true;
    int below44 = 0, below49 = 0, below54 = 0;
    for (int i = 0; i < h.numVoices; ++i)
    {
        const float p = h.voices[i].GetPitch();
        below44 += p < playableBelow[0] ? 1 : 0;
        below49 += p < playableBelow[1] ? 1 : 0;
        below54 += p < playableBelow[2] ? 1 : 0;
    }
    return below44 <= 1 && below49 <= 2 && below54 <= 3;
}
} // namespace

bool ShowsOnShortSpectrum (const OstinelFrame::Voice& v, const std::vector<SpectralPeak>& shortPeaks)
{
    int matched = 0;
    bool strongest = false;
    for (const Partial& p : v.partials)
    {
        matched += p.frequency != 0.0 ? 1 : 0;
        strongest = strongest || (! shortPeaks.empty() && (float) p.frequency == shortPeaks.front().frequency);
    }
    return matched >= loneVoiceMatches || strongest;
}

bool IsNewNoteCandidate (double sampleRate, float frequency, const float* shortSpectrum, const float* sustainLevels,
                         const NoiseFloorLevels& floor)
{
    const double binsPerHz = kHighwaySpectrumLength / sampleRate;
    Partial partials[kNumPartials];
    const float level = Level (frequency, shortSpectrum, binsPerHz, partials);
    const double floorGain = floor.FloorGain();
    if (floorGain > partials[0].amplitude && floorGain > partials[1].amplitude && floorGain > partials[2].amplitude)
        return false;
    const float pitch = FrequencyToPitch (frequency);
    if (! (pitch >= -0.5f && pitch < 127.5f))
        return false; // no note of the sustain table
    return level > newNoteOverSustain * sustainLevels[(int) std::floor (pitch + 0.5f)];
}

float ScoreAtResolution (const OstinelFrame& hypothesis, int resolution, const HypothesisInputs& in,
                         HypothesisEstimate& out)
{
    out = HypothesisEstimate();
    const int n = std::min (hypothesis.numVoices, kMaxHypothesisVoices);
    if (n == 0)
        return 0.0f;
    const std::vector<SpectralPeak>& peaks = in.peaks[resolution] != nullptr ? *in.peaks[resolution]
                                                                             : in.peaksOnDemand->Get (resolution);
    const FundamentalWork work { in, resolution, peaks };

    float f[kMaxHypothesisVoices] {};
    for (int i = 0; i < n; ++i)
        f[i] = VoiceFrequency (hypothesis.voices[i]);
    int overlap[kMaxHypothesisVoices][kNumPartials + 1] {};
    HarmonicOverlaps (f, n, true, overlap, &hypothesis);

    float* fundamental = out.fundamental;
    int chosen[kMaxHypothesisVoices][2] {};
    for (int c = 0; c < n; ++c)
    {
        fundamental[c] = EstimateFundamental (hypothesis.voices[c], f[c], c, n, overlap, work, chosen[c]);
        if (fundamental[c] == 0.0f)
        {
            out.rejectedBy = c;
            return 0.0f;
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (RoundedNote (fundamental[i]) == RoundedNote (fundamental[j]))
                return 0.0f;

    int overlap2[kMaxHypothesisVoices][kNumPartials + 1] {};
    HarmonicOverlaps (fundamental, n, false, overlap2);
    for (int i = 0; i < n; ++i)
    {
        bool matched = false;
        int16_t own[kNumPartials];
        const int16_t* matches = work.MatchesOf (chosen[i][0], chosen[i][1], own);
        for (int k = 1; k <= kNumPartials; ++k)
            if (matches[k - 1] >= 0 && overlap2[i][k] == 0)
            {
                out.matches[i][k - 1] = peaks[(size_t) matches[k - 1]];
                matched = true;
            }
        if (! matched)
        {
            out.rejectedBy = i;
            return 0.0f;
        }
    }

    const float goodLimit = std::pow (goodMatchBase, std::sqrt ((float) n));
    const int youngUntil = resolution == kLongResolution ? youngAgeLong : youngAge;
    for (int i = 0; i < n; ++i)
    {
        const OstinelFrame::Voice& voice = hypothesis.voices[i];
        int tested = 0, good = 0;
        for (int k = 1; k <= kNumPartials; ++k)
        {
            const SpectralPeak& match = out.matches[i][k - 1];
            const Partial& partial = voice.partials[k - 1];
            const float a = match.amplitude, held = partial.smoothedAmplitude;
            if (a == 0.0f || held == 0.0f)
                continue;
            const float harmonic = (float) k * fundamental[i];
            bool shared = false;
            for (int j = 0; j < n && ! shared; ++j)
                if (j != i && fundamental[j] >= fundamental[i])
                    for (int m = 1; m <= sharedHarmonics; ++m)
                        shared = shared || std::abs (harmonic - (float) m * fundamental[j]) < sharedHarmonicHz;
            if (shared)
                continue;
            ++tested;
            const float pf = (float) partial.frequency;
            const float fr = pf == 0.0f || match.frequency == 0.0f ? FLT_MAX : Ratio (pf, match.frequency);
            const float r = voice.age < youngUntil && held < a ? a : held;
            const float ar = r == 0.0f ? FLT_MAX : Ratio (r, a);
            if (fr * ar < goodLimit)
                ++good;
        }
        int required = (int) std::floor (requiredGoodShare * (float) tested + 0.5f);
        if (required < 2)
            required = 1;
        if (good < required)
        {
            out.rejectedBy = i;
            return 0.0f;
        }
    }

    return Score (chosen, n, work);
}

HypothesisResult EvaluateHypothesis (OstinelFrame& h, const HypothesisInputs& in)
{
    const int n = h.numVoices;
    if (n > 0 && ! Playable (h))
        return {};

    HypothesisEstimate estimates[3];
    float scores[3] {};
    int winner = -1;
    const int previous = in.previousResolution;

    const bool shortTried = n == 1 && h.voices[0].age <= maxOnsetAge
                            && PitchToFrequency (std::max (0.0f, h.voices[0].GetPitch())) > loneVoiceShortAboveHz;
    if (shortTried)
    {
        scores[kShortResolution] = ScoreAtResolution (h, kShortResolution, in, estimates[kShortResolution]);
        if (scores[kShortResolution] > 0.0f)
            winner = kShortResolution;
    }
    // Voices that all start in this block (a chord from silence) are scored where two voices are: the
    // long window does not yet hold them.
    bool allNew = n >= 2;
    for (int i = 0; i < n && allNew; ++i)
        allNew = h.voices[i].age == 0;
    // A new voice beside voices followed on the long window is not there yet either: the set is also scored
    // on the medium window, and the long one wins only where it scores more. Deciding alone, it kept a new
    // note out for the five blocks its window took to hold the note (a melody note over a bass note, 25 ms
    // late).
    bool anyNew = false;
    for (int i = 0; i < n; ++i)
        anyNew = anyNew || h.voices[i].age == 0;
    const bool longNotYet = previous == kLongResolution && anyNew;
    if (previous == kMediumResolution || n == 2 || (n == 1 && (! shortTried || previous > 0)) || allNew || longNotYet)
    {
        scores[kMediumResolution] = ScoreAtResolution (h, kMediumResolution, in, estimates[kMediumResolution]);
        if (scores[kMediumResolution] > scores[kShortResolution])
            winner = kMediumResolution;
    }
    if (previous == kLongResolution)
    {
        scores[kLongResolution] = ScoreAtResolution (h, kLongResolution, in, estimates[kLongResolution]);
        if (! longNotYet || winner < 0 || scores[kLongResolution] > scores[winner])
            winner = kLongResolution;
    }
    else if (winner < 0 && n >= 2)
    {
        scores[kLongResolution] = ScoreAtResolution (h, kLongResolution, in, estimates[kLongResolution]);
        if (scores[kLongResolution] > 0.0f)
            winner = kLongResolution;
    }
    if (winner < 0 || ! (scores[winner] > 0.0f))
    {
        HypothesisResult rejected;
        rejected.rejectedBy = estimates[kMediumResolution].rejectedBy >= 0 ? estimates[kMediumResolution].rejectedBy
                                                                           : estimates[kLongResolution].rejectedBy;
        return rejected;
    }

    const HypothesisEstimate& e = estimates[winner];
    if (n == 1 && RoundedNote (e.fundamental[0]) != (int) std::round (h.voices[0].GetPitch())
        && (in.stabilityOnDemand != nullptr ? in.stabilityOnDemand->Stability() : in.stability) < stableAbove)
        return {};

    const float* s = in.spectra[winner];
    for (int i = 0; i < std::min (n, kMaxHypothesisVoices); ++i)
    {
        OstinelFrame::Voice& voice = h.voices[i];
        const float f0 = e.fundamental[i];
        UpdateVoiceFromSpectrum (voice, FrequencyToPitch (f0), s, kHighwayBins, (float) in.binsPerHz, 1.0f, riseFactor);
        for (int k = 1; k <= kNumPartials; ++k)
        {
            const SpectralPeak& match = e.matches[i][k - 1];
            Partial& p = voice.partials[k - 1];
            p.frequency = match.frequency;
            p.smoothedAmplitude = match.amplitude;
            const double harmonic = (double) k * f0;
            float raw = 0.0f;
            if (harmonic <= highestHarmonicHz)
                for (const float* spectrum : in.spectra)
                    raw = std::max (raw, InterpolatedMagnitude (spectrum, harmonic, in.binsPerHz));
            p.amplitude = raw;
        }
        voice.SetBrightness (voice.GetBrightness());
    }
    return { scores[winner], winner };
}

bool AddNewVoice (OstinelFrame& frame, float frequency, int32_t id, const HypothesisInputs& in, int partialsFrom)
{
    const float p = FrequencyToPitch (frequency);
    const float level = Level (frequency, in.spectra[kShortResolution], in.binsPerHz);
    const int note = (int) std::floor (p + 0.5f);
    if (! (level <= highestVoiceLevel && note >= lowestVoiceNote && note <= highestVoiceNote && frame.numVoices < kMaxHypothesisVoices))
        return false;
    if (! frame.AddVoice (id, -1, note, level, false))
        return false;
    OstinelFrame::Voice& added = frame.voices[frame.numVoices - 1];
    UpdateVoiceFromSpectrum (added, p, in.spectra[partialsFrom], kHighwayBins, (float) in.binsPerHz, 1.0f, riseFactor);
    added.age = 0;
    return true;
}

HypothesisResult ExtendHypothesis (const OstinelFrame& base, const float* candidates, int count,
                                   const HypothesisInputs& in, OstinelFrame& work, OstinelFrame& out,
                                   ExtensionChoice* choice, const int32_t* yielding, int yieldingCount)
{
    HypothesisResult best;
    const float* shortSpectrum = in.spectra[kShortResolution];
    for (int c = 0; c < count; ++c)
    {
        const float f = candidates[c];
        if (! (f < highestCandidateHz))
            continue;
        const float p = FrequencyToPitch (f);
        const float level = Level (f, shortSpectrum, in.binsPerHz);
        if (level < lowestCandidateLevel)
            continue;
        if (const OstinelFrame::Voice* near = base.GetVoiceNearestPitch (p))
            if (std::abs (near->GetPitch() - p) < nearVoiceSemitones)
                continue;

        // A lone voice is first scored on the short spectrum (above the short limit) and reads its partials
        // there: the longer windows do not yet hold the pluck at full strength, so their partials would not
        // match the short spectrum's peaks for a block or more.
        const bool lone = base.numVoices == 0 && f > loneVoiceShortAboveHz;
        work.AssignLiveVoices (base);
        const int32_t id = NextVoiceId(); // taken also when the extension loses or cannot be made
        if (! AddNewVoice (work, f, id, in, lone ? kShortResolution : kMediumResolution))
            continue;

        HypothesisResult result = EvaluateHypothesis (work, in);
        const int32_t rejected = result.rejectedBy;
        if (! (result.score > 0.0f) && rejected >= 0 && rejected < work.numVoices - 1 && yielding != nullptr
            && std::find (yielding, yielding + yieldingCount, work.voices[rejected].id) != yielding + yieldingCount)
        {
            work.RemoveVoiceAt (rejected);
            result = EvaluateHypothesis (work, in);
        }
        if (result.score > 0.0f && result.score > best.score)
        {
            out.AssignLiveVoices (work);
            best = result;
            if (choice != nullptr)
                *choice = { c, id };
        }
    }
    return best;
}
} // namespace strumvex
