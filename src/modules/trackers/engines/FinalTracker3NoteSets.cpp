/*
 * Picks, once per block, the set of notes to play from the scan's salient notes and the paths kept
 * in the state. ChooseNoteSet gathers candidate sets, scores them by the labelled peak regions
 * their harmonics reach, and lets each one extend a path of the previous block if the size,
 * chain-support and octave tests admit it. The set with the largest path value is returned and the
 * three-block history is shifted. The block's labels, chain-length averages and salient notes must
 * be filled in before the call.
 */
#include "modules/trackers/engines/FinalTracker3NoteSets.h"

#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/engines/DFTSpectra.h"
#include "modules/trackers/engines/SpectralChains.h"
#include "dsp/SignalHelpers.h"

#include <cmath>

namespace strumvex
{
namespace
{
constexpr int kNoteSetRegions = 400;
constexpr int kNoteSetHarmonics = 11;

int HarmonicCount (double f)
{
    // The limit is applied before the cast, so even a tiny f stays in int range: 440 Hz gives 11,
    // 1200 Hz gives 8, and above 10 kHz none is left.
    return (int) std::min (std::trunc (10000.0 / f), (double) kNoteSetHarmonics);
}

int RoundNote (float q)
{
    return std::clamp ((int) std::floor (q + 0.5f), 0, 127);
}

bool ChainSupported (const FinalTracker3State& st, float q)
{
    // The cast drops the fraction, so the average must reach 1. As it halves every block, a chain
    // of 4 leaves 4, 2, 1, 0.5 and supports its note for two blocks after it vanishes.
    return (int) st.chainLengthAverage[RoundNote (q)] != 0;
}

// Whether some pitch of s rounds to a note that no pitch of t rounds to (the empty s never is new).
bool IsNewAgainst (const NoteSet& s, const NoteSet& t)
{
    if (s.Empty())
        return false;
    if (t.Empty())
        return true;
    for (int i = 0; i < s.count; ++i)
    {
        // Pitches are compared by rounded note, not by distance: 59.6 and 60.4 are the same note,
        // 60.4 and 60.6 are not.
        const int n = (int) std::floor (s.pitches[(size_t) i] + 0.5f);
        bool found = false;
        for (int j = 0; j < t.count && ! found; ++j)
            found = (int) std::floor (t.pitches[(size_t) j] + 0.5f) == n;
        if (! found)
            return true;
    }
    return false;
}
} // namespace

double NoteSetSalience (const NoteSet& set, const float* spectrum, const int32_t* labels, double rate)
{
    if (set.count > 6)
        return 0.0;
    // A region keeps its largest value only, so harmonics of two pitches that fall on one peak are
    // not counted twice.
    float regionMax[kNoteSetRegions] {};
    const double binsPerHz = 4096.0 / rate;
    for (int i = 0; i < set.count; ++i)
    {
        const double f = PitchToFrequency (set.pitches[(size_t) i]);
        if (! (f > 0.0))
            continue;
        const int h = HarmonicCount (f);
        float a[kNoteSetHarmonics + 2] {};
        for (int k = 1; k <= h; ++k)
            a[k] = (float) InterpolateSpectrum (spectrum, (double) k * f * binsPerHz);
        for (int k = 1; k <= h; ++k)
        {
            const double x = (double) k * f * binsPerHz;
            const int r = LabelAt (labels, (int) std::floor (x + 0.5));
            // The label indexes regionMax, so this pitch stops at its first harmonic beyond the
            // table.
            if (r >= kNoteSetRegions)
                break;
            float v = a[k];
            // The neighbour above must have been measured: harmonic 11 stays unlimited.
            if (k >= 2 && k + 1 <= h && (double) (k + 1) * f < 10000.0)
            {
                // A harmonic that towers over its neighbours is cut down: 10 between two of 1
                // counts as 2. The five-value median reaches down to k - 3 and so needs k of at
                // least 4.
                v = std::min (v, 2.0f * Median3 (a[k], a[k - 1], a[k + 1]));
                if (k >= 4)
                    v = std::min (v, 2.0f * Median5 (a[k], a[k - 1], a[k + 1], a[k - 2], a[k - 3]));
            }
            regionMax[r] = std::max (regionMax[r], v);
        }
    }
    double sum = 0.0;
    // The root favours many explained regions over one loud one: four of magnitude 1 give 4, a
    // single one of magnitude 4 gives 2.
    for (float m : regionMax)
        if (m > 0.0f) // untouched regions add nothing
            sum += std::sqrt ((double) m);
    return sum;
}

bool PitchesSeenIn (const NoteSetPathMap& map, const NoteSet& set)
{
    for (int i = 0; i < set.count; ++i)
    {
        // The pitches of a set may be matched by different entries. The empty set passes with any
        // map, while an empty map fails every other set.
        bool seen = false;
        for (const auto& entry : map)
            for (int j = 0; j < entry.key.count && ! seen; ++j)
                seen = std::abs (entry.key.pitches[(size_t) j] - set.pitches[(size_t) i]) < 0.5f;
        if (! seen)
            return false;
    }
    return true;
}

double OddHarmonicRatio (float q, const float* medium, double rate)
{
    const double f = PitchToFrequency (q);
    const int h = HarmonicCount (f);
    double odd = 0.0, all = 0.0;
    for (int k = 1; k <= h; ++k)
    {
        const double root = std::sqrt (std::max (0.0, InterpolateSpectrum (medium, (double) k * f * 4096.0 / rate)));
        all += root;
        if (k == 1 || k == 5 || k == 7)
            odd += root;
    }
    // Near silence gives 0, which OctaveSuspect takes as suspect because it is under 0.2. Eleven
    // equal harmonics give 3/11, about 0.27, and pass that test.
    return all < 0.001 ? 0.0 : odd / all;
}

NoteSet ChooseNoteSet (FinalTracker3State& st, const DFTSpectra& spectra, double rate, uint32_t rulesOff)
{
    const auto s = [&] (const NoteSet& set) {
        return NoteSetSalience (set, spectra.mediumSpectrum, st.mediumLabels, rate);
    };
    const auto single = [&] (float q) { return s (NoteSet { q }); };
    const SalientNotes& r = st.salient;

    // Step 1: the candidate sets of this block.
    NoteSetScoreMap candidates;
    candidates.Insert ({}, 0.1f);
    int bestSingle = -1;
    float first = -1.0e30f, second = -1.0e30f; // equal values count separately
    for (int i = 0; i < st.p1.Size(); ++i)
    {
        const float v = st.p1[i].value.value;
        if (st.p1[i].key.count < 2 && v > 0.0f && (bestSingle < 0 || v > st.p1[bestSingle].value.value))
            bestSingle = i;
        if (v > first)
        {
            second = first;
            first = v;
        }
        else if (v > second)
            second = v;
    }
    // Path values 5, 5, 3 give 5 here. With fewer than two paths the limit is 0, and any positive
    // path may pass below.
    const float v2 = st.p1.Size() >= 2 ? second : 0.0f;
    if (bestSingle >= 0)
    {
        // The empty key can be the best single too, but it scores 0 and so is not inserted a
        // second time.
        const double score = s (st.p1[bestSingle].key);
        if (score > 0.0)
            candidates.Insert (st.p1[bestSingle].key, (float) score);
    }
    for (const auto& entry : st.p1)
    {
        // This limit holds back only sets carried over from the last block; the scan's notes and
        // pairs are still added afterwards.
        if (candidates.Size() >= 5)
            break;
        if (entry.value.value >= v2 && entry.value.value > 0.0f)
        {
            const double score = s (entry.key);
            if (score > 0.0)
                candidates.Insert (entry.key, (float) score);
        }
    }
    const auto insertSalient = [&] (float f, float b) {
        if (f > 110.0f)
            candidates.Insert ({ FrequencyToPitch (f) },
                               (float) NoteSetSalience ({ FrequencyToPitch (f) }, spectra.shortSpectrum, st.shortLabels, rate));
        else if (f > 0.0f && b > 0.0f)
            candidates.Insert ({ FrequencyToPitch (f) }, (float) single (FrequencyToPitch (f)));
    };
    insertSalient (r.f1, r.b1);
    insertSalient (r.f2, r.b2);
    const auto insertPairs = [&] (float f, float b, float x1, float x1s, float x2, float x2s) {
        if (! (b > 0.0f) || ! (x1s > 0.02f))
            return;
        const float p = FrequencyToPitch (f), q1 = FrequencyToPitch (x1), q2 = FrequencyToPitch (x2);
        // Two estimates of one tone under vibrato or a glide lie closer than two notes played together;
        // a note's octave lies on its harmonics and is never published beside it.
        const auto insertPair = [&] (float a, float b) {
            const double low = PitchToFrequency (std::min (a, b)), high = PitchToFrequency (std::max (a, b));
            const bool tooClose = BowedRuleOn (rulesOff, BowedRule::pairInterval) && std::abs (a - b) < kMinimumPairInterval;
            // With 220 Hz below, 445 Hz lies a ratio of about 1.011 from the octave at 440 Hz, so
            // the pair is dropped.
            const bool octave = BowedRuleOn (rulesOff, BowedRule::octavePair) && FrequencyRatio (high, 2.0 * low) < kPairOctaveRatio;
            if (! tooClose && ! octave)
                candidates.Insert ({ a, b }, (float) s ({ a, b }));
        };
        insertPair (p, q1);
        if (x2s > 0.02f)
        {
            insertPair (p, q2);
            insertPair (q1, q2);
        }
    };
    insertPairs (r.f1, r.b1, r.g1, r.g1s, r.g2, r.g2s);
    insertPairs (r.f2, r.b2, r.h1, r.h1s, r.h2, r.h2s);

    // Step 2: each candidate continues the best admissible path of the previous block.
    NoteSetPathMap next;
    for (const auto& candidate : candidates)
    {
        const NoteSet& set = candidate.key;
        const float c = candidate.value;
        const bool seen = PitchesSeenIn (st.p1, set) && PitchesSeenIn (st.p2, set) && PitchesSeenIn (st.p3, set);
        const float w = seen ? 1.0f : 2.0f;

        if (set.count >= 2)
        {
            const double whole = s (set);
            bool unsupported = false;
            for (int i = 0; i < 2 && ! unsupported; ++i)
            {
                const float q = set.pitches[(size_t) i];
                // A note without chain support sinks the pair when it alone scores more than 0.8
                // of the whole: 8.5 against 10 does, since 1.25 x 8.5 is 10.6.
                unsupported = ! ChainSupported (st, q) && 1.25 * single (q) > whole;
            }
            if (unsupported)
                continue;
        }

        bool octave = false;
        for (int i = 0; i < set.count && ! octave; ++i)
            octave = OctaveSuspect (set.pitches[(size_t) i], spectra.mediumSpectrum, rate, single);

        float best = 0.0f;
        NoteSet predecessor;
        for (const auto& entry : st.p1)
        {
            const NoteSet& t = entry.key;
            // Silence cannot turn into a pair within one block, nor a pair into silence.
            if (std::abs (set.count - t.count) >= 2)
                continue;
            // A single note follows another only within half a semitone; a larger step has to
            // continue from the empty set or from a pair.
            if (set.count == 1 && t.count == 1 && std::abs (set.pitches[0] - t.pitches[0]) > 0.5f)
                continue;
            const bool isNew = IsNewAgainst (set, t);
            bool unsupported = false;
            for (int i = 0; i < set.count && ! unsupported; ++i)
                unsupported = ! ChainSupported (st, set.pitches[(size_t) i]);
            // Only a pair that brings no new note may go on without chain support.
            if (unsupported && (isNew || set.count == 1))
                continue;
            // Octave suspicion bars entry only; a set whose notes the path already holds may
            // continue.
            if (octave && isNew)
                continue;
            const float b = isNew ? 3.0f : w;
            // Single notes always count in full, as the exponent is 0. A pair gets 1/sqrt(3),
            // about 0.58, with a new note, 0.71 when not seen in all three maps, else 1. The empty
            // set is handled apart to avoid dividing by its count of 0.
            const float factor = set.Empty() ? 1.0f : 1.0f / std::pow (b, 1.0f - 1.0f / (float) set.count);
            const float value = entry.value.value + factor * c;
            if (value >= best)
            {
                best = value;
                predecessor = t;
            }
        }
        // The empty set is kept even at 0, so the next block has an entry from which a single note
        // can start.
        if (best != 0.0f || set.Empty())
            next.Insert (set, { predecessor, best });
    }

    // Step 3: the largest path value wins, later entries on ties.
    float bestValue = 0.0f;
    int chosen = -1;
    for (int i = 0; i < next.Size(); ++i)
        if (next[i].value.value >= bestValue)
        {
            bestValue = next[i].value.value;
            chosen = i;
        }
    NoteSet result;
    // Without a positive path value the search restarts from the empty set alone, and silence is
    // returned.
    if (chosen < 0 || bestValue == 0.0f)
    {
        next.Clear();
        next.Insert ({}, { {}, 0.0f });
    }
    else
        result = next[chosen].key;

    // Step 4: history.
    st.p3 = st.p2;
    // The maps move oldest first; copying p1 before p2 had been saved would lose a block of
    // history.
    st.p2 = st.p1;
    st.p1 = next;
    return result;
}
} // namespace strumvex
