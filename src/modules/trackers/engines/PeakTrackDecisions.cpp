/*
 * Turns one block's spectral peaks into at most two pitches and carries voices along them. Peaks
 * first update tracks that live across blocks; the live tracks are linked into harmonic chains,
 * whose estimates compete for one score per MIDI note. The best notes become single and pair
 * hypotheses, gain support from the previous block's hypotheses, and the winner's pitches continue
 * existing voices or start one. The comb, gate and level measurements read the shared spectrum
 * directly, so it must already hold the block whose peaks are passed in. Tracks, decayed
 * hypotheses and the output frame are the state that one block leaves for the next.
 */
#include "modules/trackers/engines/PeakTrackDecisions.h"

#include "modules/framework/voice/HarmonicMeasurement.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
// One entry more than the peaks, for the root at 0 Hz from which the harmonic chains start.
constexpr int kChainEntries = PeakTrackDecisions::kMaxPeaks + 1;

float pitchToHz (double pitch) { return (float) PitchToFrequency (pitch); }

int roundHalfAway (float x) { return (int) std::lround (x); }

int nearestNote (float pitch) { return (int) std::floor (pitch + 0.5f); }

// One step of two combs walked upward together: comb a advances when comb b's next tooth lies strictly
// higher, otherwise comb b; returns the tooth reached.
float nextTooth (float& ta, float fa, float& tb, float fb)
{
    // With combs of 100 and 150 Hz the walk gives 100, 150, 200, 300, 300: a tooth that both combs
    // share is reached twice, first by comb b.
    if (tb + fb > ta + fa)
        return ta += fa;
    return tb += fb;
}
} // namespace

PeakTrackDecisions::PeakTrackDecisions (Spectrum& s, int lowest, int poly)
    : spectrum (s), lowestNote (lowest), polyphony (poly)
{
}

float PeakTrackDecisions::Decibels (float v)
{
    // The negated test sends NaN to the bottom of the scale together with zero and negative
    // values, so no logarithm is taken of them.
    if (! (v > 0.0f))
        return -100.0f;
    return std::max (20.0f * std::log10 (v), -100.0f);
}

float PeakTrackDecisions::Level (float v) const
{
    // The floor must be negative because its magnitude is the divisor; other settings fall back to
    // -78 dB. With a floor of -80 dB, an amplitude of 0.01 (-40 dB) gives (-40 + 80) / 80 = 0.5.
    const float floorDb = noiseFloor < 0.0f ? noiseFloor : -78.0f;
    return std::clamp ((Decibels (v) - floorDb) / -floorDb, 0.0f, 1.0f);
}

void PeakTrackDecisions::SetTrackingSettings (int strictness, float confidenceValue, bool wide, float offset,
                                              float gain, float floorDb)
{
    // A strictness outside 0..2 leaves the tolerance, spacing and decay as they were, while the
    // settings below still apply. Strictness 2 gives a tolerance of 5 Hz and a spacing factor of
    // 0.95.
    if (strictness >= 0 && strictness <= 2)
    {
        harmonicTolerance = strictness + 3;
        spacingFactor = 0.97f - 0.01f * (float) strictness;
        scoreDecay = 0.5f;
    }
    confidence = confidenceValue;
    // One switch sets both modes: wide turns the octave check on and scores pairs by
    // IntervalPairScore, otherwise PairScore uses its own walk and no octave check runs.
    octaveCheck = wide;
    orderedPairScoring = ! wide;
    gateOffset = offset;
    levelGain = gain;
    noiseFloor = floorDb;
}

// Sums the gained magnitudes at the harmonics of f and returns 200 times the root of the sum, so a
// sum of 0.25 reads as 100. A null out asks for the level alone, as the neighbour comparison in
// continueVoices does.
float PeakTrackDecisions::MeasurePartials (float f, Partial* out)
{
    float sum = 0.0f;
    for (int k = 1; k <= kNumPartials; ++k)
    {
        const float v = levelGain * spectrum.SpectrumAt ((float) k * f);
        sum += v;
        if (out != nullptr)
        {
            out[k - 1].frequency = (double) ((float) k * f);
            out[k - 1].amplitude = v;
            out[k - 1].smoothedAmplitude = v;
        }
    }
    return 200.0f * std::sqrt (std::max (sum, 0.0f));
}

// Adds the levels at the first n harmonics and takes off w times those halfway below each. For f =
// 200 Hz the valleys lie at 100, 300, 500 Hz, so a true note at 100 Hz fills them and pulls down
// the score of its octave. As a level lies in 0..1, the score cannot exceed n.
float PeakTrackDecisions::CombScore (float f, int n, float w)
{
    if (n <= 0)
        return 0.0f;
    float teeth = 0.0f;
    for (int i = 1; i <= n; ++i)
        teeth += Level (spectrum.SpectrumAt ((float) i * f));
    if (w > 0.0f)
    {
        float valleys = 0.0f;
        for (int j = 1; j <= n; ++j)
            valleys += Level (spectrum.SpectrumAt ((float) (((double) j - 0.5) * (double) f)));
        teeth -= w * valleys;
    }
    return teeth;
}

float PeakTrackDecisions::PairScore (float fa, float fb, int n, float w)
{
    if (! orderedPairScoring)
        return IntervalPairScore (fa, fb, n, w);
    // Frequency 0 marks an empty rank in TrackPeaks. The 0 returned for it, or for two notes less
    // than 5 % apart, keeps the pair out of the hypotheses, which take positive scores only.
    if (fa == 0.0f || fb == 0.0f)
        return 0.0f;
    const float lo = std::min (fa, fb), hi = std::max (fa, fb);
    if (hi / lo < 1.05f)
        return 0.0f;
    float tl = 0.0f, th = 0.0f, score = 0.0f;
    for (int step = 0; step < n; ++step)
    {
        const float probe = nextTooth (tl, lo, th, hi);
        // The valley is the midpoint of the two combs' current positions, not of successive teeth:
        // for 100 and 150 Hz the first three steps probe 100, 150 and 200 Hz against valleys at
        // 50, 125 and 175 Hz.
        score += Level (spectrum.SpectrumAt (probe)) - w * Level (spectrum.SpectrumAt ((tl + th) * 0.5f));
    }
    return score;
}

float PeakTrackDecisions::IntervalPairScore (float fa, float fb, int n, float w)
{
    if (fa == 0.0f || fb == 0.0f)
        return 0.0f;
    const int interval = (int) std::floor (std::fabs (FrequencyToPitch (fa) - FrequencyToPitch (fb)) + 0.5f);
    // At a unison, fifth, octave, twelfth or double octave the two combs share many teeth, so the
    // upper note's partials could be the lower note's own; such pairs score nothing.
    if (interval == 0 || interval == 7 || interval == 12 || interval == 19 || interval == 24)
        return 0.0f;
    float ta = 0.0f, tb = 0.0f, previous = 0.0f, score = 0.0f;
    for (int step = 0; step < n; ++step)
    {
        const float probe = nextTooth (ta, fa, tb, fb);
        // Here the valley lies between successive teeth. For 100 and 125 Hz the eighth and ninth
        // steps both reach 500 Hz, so the ninth has its valley on the tooth itself and adds
        // nothing at w = 1.
        const float valley = (previous + probe) * 0.5f;
        score += Level (spectrum.SpectrumAt (probe)) - w * Level (spectrum.SpectrumAt (valley));
        previous = probe;
    }
    return score;
}

bool PeakTrackDecisions::IsAboveGate (float f)
{
    // An offset above 0.49 opens the gate for any frequency. Otherwise the strongest harmonic must
    // come within the offset of the latest block's strongest peak: with that peak at level 0.8 and
    // an offset of 0.3, it must exceed 0.5. levelGain enters neither side.
    if (gateOffset > 0.49f)
        return true;
    float a = 0.0f;
    for (int k = 1; k <= kNumPartials; ++k)
        a = std::max (a, spectrum.SpectrumAt ((float) k * f));
    return Level (a) > Level (strongestPeak.amplitude) - gateOffset;
}

// Peaks pick tracks in the order given, so an earlier peak wins a track that two could follow.
// Peaks that follow none wait for a second pass over the free tracks, and are dropped when none is
// left.
void PeakTrackDecisions::followPeaks (const Peak* peaks, int count)
{
    std::array<bool, kNumTracks> claimed {};
    std::array<Peak, kMaxPeaks> setAside {};
    int numSetAside = 0;
    for (int p = 0; p < count; ++p)
    {
        const float f = peaks[p].frequency;
        int best = -1;
        float bestDistance = 0.0f;
        for (int t = 0; t < kNumTracks; ++t)
        {
            const Peak& track = tracks[(size_t) t];
            if (claimed[(size_t) t] || ! (track.amplitude > 0.0f) || ! (track.frequency > 0.0f))
                continue;
            const float ratio = std::max (f / track.frequency, track.frequency / f);
            const float distance = std::fabs (f - track.frequency);
            // The two limits meet at 1000 Hz: below it the 20 Hz span is the wider one, above it
            // the 2 %. A track at 100 Hz takes peaks between 80 and 120 Hz.
            if (! (ratio < 1.02f || distance < 20.0f))
                continue;
            if (best < 0 || distance < bestDistance)
            {
                best = t;
                bestDistance = distance;
            }
        }
        if (best >= 0)
        {
            tracks[(size_t) best] = peaks[p];
            claimed[(size_t) best] = true;
        }
        else if (f < 20000.0f)
            setAside[(size_t) numSetAside++] = peaks[p];
    }
    for (int p = 0; p < numSetAside; ++p)
    {
        const float f = setAside[(size_t) p].frequency;
        int best = -1;
        float bestDistance = 0.0f;
        for (int t = 0; t < kNumTracks; ++t)
        {
            const Peak& track = tracks[(size_t) t];
            if (claimed[(size_t) t] || track.amplitude != 0.0f)
                continue;
            // A free track still remembers its last frequency, so a returning partial tends to get
            // its old track back.
            const float distance = std::fabs (f - track.frequency);
            if (best < 0 || distance < bestDistance)
            {
                best = t;
                bestDistance = distance;
            }
        }
        if (best >= 0)
        {
            tracks[(size_t) best] = setAside[(size_t) p];
            claimed[(size_t) best] = true;
        }
    }
    // Only the amplitude is cleared, which frees the track from the next block on; its frequency
    // stays for the nearest-track search above.
    for (int t = 0; t < kNumTracks; ++t)
        if (! claimed[(size_t) t])
            tracks[(size_t) t].amplitude = 0.0f;
}

// Finds the best chain of peaks spaced by one to three times f0 and returns the fundamental its
// members agree on, 0 for none. It needs the list sorted by frequency with the root at index 0.
// Each entry links to its best-scoring lower entry, and since only the root starts with a score,
// each chain leads back to it.
float PeakTrackDecisions::chainEstimate (const Peak* list, const float* levels, int listSize, float f0, int& chainLength)
{
    struct Link
    {
        int from = -1;
        float score = 0.0f;
    };
    std::array<Link, kChainEntries> chain {};
    // A link changes the score by at most 1, so the large start keeps penalised chains positive,
    // and 0 can mark an entry that no chain reaches.
    chain[0].score = 100.0f;
    const float tol = (float) harmonicTolerance;
    const float s = spacingFactor;
    // Only spacings up to about three times f0 link; the list is sorted by frequency, so the spacing
    // grows as the earlier entry moves down and the search stops once it is too wide.
    const float widest = (3.0f + 1.0f - s) * f0 + tol;
    for (int m = 1; m < listSize; ++m)
    {
        int winner = -1;
        float winnerScore = 0.0f;
        for (int a = m - 1; a >= 0; --a)
        {
            const float d = list[m].frequency - list[a].frequency;
            if (d - tol >= widest)
                break;
            if (! (chain[(size_t) a].score > 0.0f))
                continue;
            bool linkable = false;
            // With f0 = 100 Hz, a tolerance of 3 Hz and a spacing factor of 0.97, spacings of
            // 94..106, 194..206 and 294..306 Hz link, so a chain can bridge two missing partials.
            for (int k = 1; k <= 3 && ! linkable; ++k)
                linkable = d + tol > ((float) k - 1.0f + s) * f0 && d - tol < ((float) k + 1.0f - s) * f0;
            // Walking downwards, an equal score moves the winner to the earlier entry.
            if (linkable && chain[(size_t) a].score >= winnerScore)
            {
                winner = a;
                winnerScore = chain[(size_t) a].score;
            }
        }
        if (winner >= 0)
        {
            const float d = list[m].frequency - list[winner].frequency;
            chain[(size_t) m].from = winner;
            chain[(size_t) m].score = winnerScore + levels[m] - Level (spectrum.SpectrumAt (list[winner].frequency - d * 0.5f));
        }
    }
    int end = -1;
    // A chain has to beat the bare root's 100; links that lose as much as they gain give no
    // estimate.
    float endScore = 100.0f;
    for (int m = 0; m < listSize; ++m)
        if (chain[(size_t) m].score > endScore)
        {
            end = m;
            endScore = chain[(size_t) m].score;
        }
    chainLength = 0;
    if (end < 0)
        return 0.0f;
    std::array<int, kChainEntries> members {};
    // The walk stops before the root, so chainLength counts real peaks only, stored from the
    // highest frequency down.
    for (int m = end; m > 0 && chainLength < kChainEntries; m = chain[(size_t) m].from)
        members[(size_t) chainLength++] = m;

    double sum = 0.0, weights = 0.0;
    for (int i = 0; i < std::min (chainLength, 107); ++i)
    {
        const Peak& peak = list[members[(size_t) i]];
        // Each peak votes for the fundamental it implies, in semitones and weighted by its level:
        // near f0 = 100 Hz a peak at 202 Hz is harmonic 2 and votes for 101 Hz. Peaks at the noise
        // floor weigh nothing, and if no weight remains there is no estimate.
        const double h = std::floor (peak.frequency / f0 + 0.5f);
        if (h > 0.0)
        {
            const double weight = levels[members[(size_t) i]];
            sum += weight * FrequencyToPitch ((float) (peak.frequency / h));
            weights += weight;
        }
    }
    if (! (weights > 0.0))
        return 0.0f;
    float w = pitchToHz (sum / weights);
    // The second pass numbers the harmonics again from the first estimate, because an error in f0
    // grows with the harmonic. A peak at 1352 Hz is harmonic 14 of 100 Hz but 13 of 104 Hz. Peaks
    // implying a fundamental 2 % or more away are left out; if none remains, the first estimate
    // stands.
    if (w > 20.0f)
    {
        sum = 0.0;
        weights = 0.0;
        for (int i = 0; i < std::min (chainLength, 105); ++i)
        {
            const Peak& peak = list[members[(size_t) i]];
            const double h = std::floor (peak.frequency / w + 0.5f);
            if (h <= 0.0)
                continue;
            const float q = (float) (peak.frequency / h);
            if (! (std::max (q / w, w / q) < 1.02f))
                continue;
            const double weight = levels[members[(size_t) i]];
            sum += weight * FrequencyToPitch (q);
            weights += weight;
        }
        if (weights > 0.0)
            w = pitchToHz (sum / weights);
    }
    return w;
}

void PeakTrackDecisions::findCandidates()
{
    std::array<Peak, kChainEntries> list {};
    int listSize = 0;
    list[(size_t) listSize++] = { 0.0f, 100.0f };
    for (const Peak& track : tracks)
        if (track.amplitude > 0.0f && listSize < kChainEntries)
            list[(size_t) listSize++] = track;
    // The sort starts after the root, which has to stay at index 0 for chainEstimate.
    std::sort (list.begin() + 1, list.begin() + listSize,
               [] (const Peak& a, const Peak& b) { return a.frequency < b.frequency; });

    std::array<float, kChainEntries> levels {};
    for (int m = 0; m < listSize; ++m)
        levels[(size_t) m] = Level (list[(size_t) m].amplitude);

    // Neighbouring grid points mostly find the same chain and so the same estimate: its comb score is
    // kept rather than measured again.
    float lastW = -1.0f, lastScore = 0.0f;
    // The grid covers two octaves with a margin of a third of a semitone at both ends: for
    // lowestNote 40 it runs from 39.67 to 64.17 in sixths of a semitone, 148 points.
    const double top = lowestNote + 24.33;
    for (double p = lowestNote - 0.33; p <= top; p += 1.0 / 6.0)
    {
        const float f0 = pitchToHz ((float) p);
        int chainLength = 0;
        const float w = chainEstimate (list.data(), levels.data(), listSize, f0, chainLength);
        if (! (w > 0.0f))
            continue;
        if (w != lastW)
        {
            lastW = w;
            lastScore = CombScore (w, 11, 1.0f);
        }
        const float score = lastScore;
        const int n = nearestNote (FrequencyToPitch (w));
        // The score is filed under the note of the estimate, not of the grid point, so several
        // points can compete for one note. Score, frequency and chain size are replaced together,
        // and a frequency above 0 therefore means a positive score.
        if (n >= 28 && n <= 127 && score > bestScores[(size_t) n])
        {
            bestScores[(size_t) n] = score;
            bestFrequencies[(size_t) n] = w;
            chainSizes[(size_t) n] = chainLength;
        }
    }
}

// Runs one block from peaks to voices. The peaks must come strongest first, since peaks[0] becomes
// the gate's reference, and a null list counts as no peaks. The frame returned is the tracker's
// own and the next call changes it.
OstinelFrame& PeakTrackDecisions::TrackPeaks (const Peak* peaks, int count, float frameDurationMs)
{
    count = peaks == nullptr ? 0 : std::clamp (count, 0, kMaxPeaks);

    // 1. Totals.
    totalPeakAmplitude = 0.0f;
    for (int i = 0; i < count; ++i)
        totalPeakAmplitude += peaks[i].amplitude;
    strongestPeak = count > 0 ? peaks[0] : Peak {};

    // 2, 3. Peak tracks and the block's arrays.
    followPeaks (peaks, count);
    previousChainSizes = chainSizes;
    chainSizes.fill (0);
    bestScores.fill (0.0f);
    bestFrequencies.fill (0.0f);

    // 4, 5. Harmonic chains on the candidate grid.
    findCandidates();

    // 6. Octave check: a note whose even and high partials dominate gives way to its octave.
    if (octaveCheck)
        for (int n = 127; n >= 28; --n)
        {
            const float f = bestFrequencies[(size_t) n];
            if (! (f > 0.0f))
                continue;
            // Weighs partials 1, 5 and 7 against the even ones and 9 and 11; the third counts on
            // neither side. With a = 0.01, b must exceed 0.34 for the note to give way.
            const float a = spectrum.SpectrumAt (f) + spectrum.SpectrumAt (5.0f * f) + spectrum.SpectrumAt (7.0f * f);
            float b = 0.0f;
            for (int k : { 2, 4, 6, 8, 9, 10, 11 })
                b += spectrum.SpectrumAt ((float) k * f);
            // The loop runs downwards, so the octave and twelfth have already been through this
            // check and a note yields only to one still standing. The limits 115 and 108 keep the
            // indices within 127.
            const bool octaveUp = n <= 115 && bestFrequencies[(size_t) n + 12] > 0.0f;
            const bool twelfthUp = n <= 108 && bestFrequencies[(size_t) n + 19] > 0.0f;
            if (n <= 115 && b > 34.0f * a && (octaveUp || twelfthUp))
            {
                bestScores[(size_t) n] = 0.0f;
                bestFrequencies[(size_t) n] = 0.0f;
                chainSizes[(size_t) n] = 0;
            }
        }

    // 7. The four best notes, lower note first on equal scores.
    std::array<float, 4> topScores {};
    // Ranks left empty keep frequency 0, for which PairScore returns 0.
    std::array<float, 4> topFrequencies {};
    for (int n = 0; n < 128; ++n)
    {
        const float s = bestScores[(size_t) n];
        if (! (s > 0.0f))
            continue;
        for (int r = 0; r < 4; ++r)
            if (s > topScores[(size_t) r])
            {
                for (int q = 3; q > r; --q)
                {
                    topScores[(size_t) q] = topScores[(size_t) q - 1];
                    topFrequencies[(size_t) q] = topFrequencies[(size_t) q - 1];
                }
                topScores[(size_t) r] = s;
                topFrequencies[(size_t) r] = bestFrequencies[(size_t) n];
                break;
            }
    }

    // 8. Hypotheses.
    CandidateMap hypotheses;
    // The fourth note enters only as part of a pair.
    for (int r = 0; r < 3; ++r)
        if (topScores[(size_t) r] > 0.0f)
            hypotheses.Insert (NoteSet { FrequencyToPitch (topFrequencies[(size_t) r]) }, topScores[(size_t) r]);
    if (polyphony >= 2)
    {
        static constexpr int kPairs[6][2] { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 } };
        for (const auto& pair : kPairs)
        {
            // The higher-ranked note goes first into the set, and the map keeps that order, so
            // pitches[0] of a winning pair is its stronger note.
            const float fa = topFrequencies[(size_t) pair[0]], fb = topFrequencies[(size_t) pair[1]];
            const float q = PairScore (fa, fb, 11, 1.0f);
            if (q > 0.0f)
                hypotheses.Insert (NoteSet { FrequencyToPitch (fa), FrequencyToPitch (fb) }, q);
        }
    }

    // 9. Support from the previous block's hypotheses.
    for (int h = 0; h < hypotheses.Size(); ++h)
    {
        const NoteSet& r = hypotheses[h].key;
        float best = -1000.0f;
        for (const auto& previous : previousHypotheses)
        {
            if (! (previous.value > best))
                continue;
            const NoteSet& p = previous.key;
            // Sets match when both have the same size and their pitches pair up within a semitone.
            // {60} against {60, 67} finds one match, equal to the first count but not to the
            // second, and gets no support.
            int matches = 0;
            for (int i = 0; i < r.count; ++i)
                for (int j = 0; j < p.count; ++j)
                    if (std::fabs (r.pitches[(size_t) i] - p.pitches[(size_t) j]) < 1.0f)
                        ++matches;
            best = matches == r.count && matches == p.count ? previous.value : 0.0f;
        }
        hypotheses[h].value += best;
    }

    // 10. Winner.
    int winner = -1;
    // Only a positive total can win, and on equal totals the earlier set in key order, the one
    // with the lower sum, stays.
    for (int h = 0; h < hypotheses.Size(); ++h)
        if (hypotheses[h].value > 0.0f && (winner < 0 || hypotheses[h].value > hypotheses[winner].value))
            winner = h;
    bestPitch = winner >= 0 && hypotheses[winner].key.count > 0 ? hypotheses[winner].key.pitches[0] : 0.0f;
    secondPitch = winner >= 0 && hypotheses[winner].key.count > 1 ? hypotheses[winner].key.pitches[1] : 0.0f;

    // 11. Carry-over.
    previousHypotheses.Clear();
    // The empty set keeps the list from being empty. Without an entry the support would stay at
    // -1000, far more than a comb score of at most 11 can make up, and no hypothesis could win.
    previousHypotheses.Insert (NoteSet {}, 0.0f);
    // The decay bounds what a steady note can build up: scoring 4 a block with a decay of 0.5 and
    // full support, it totals 4, 6, 7, 7.5 and approaches 8.
    for (const auto& h : hypotheses)
        if (h.value * scoreDecay > 0.0f)
            previousHypotheses.Insert (h.key, h.value * scoreDecay);

    // 12 - 14. Voices.
    outputFrame.durationInMs = frameDurationMs;
    bool bestUsed = false;
    // Existing voices go first: they may claim the best pitch, and those that end make room in the
    // frame. The second pitch can only continue a voice, never start one.
    continueVoices (bestUsed);

    // 15. A new voice on an unclaimed best pitch. A full frame makes none: overwriting its last voice
    // would end a sounding note under another's id.
    if (! bestUsed && bestPitch > 0.0f)
    {
        Partial partials[kNumPartials];
        const float f = pitchToHz (bestPitch);
        const float level = MeasurePartials (f, partials);
        const float brightness = BrightnessOfPartials (partials);
        const int id = NextVoiceId();
        const int n = nearestNote (bestPitch);
        // The level limit of 10000 corresponds to a partial sum of 2500; a silent or out-of-range
        // start is skipped and may be tried again in a later block.
        if (level > 0.0f && level <= 10000.0f && n >= 2 && n <= 127
            && outputFrame.numVoices < OstinelFrame::kMaxAddedVoices)
        {
            OstinelFrame::Voice& voice = outputFrame.voices[outputFrame.numVoices++];
            voice = OstinelFrame::Voice (id, n, (float) n, level, 0.5f, false, -1);
            voice.age -= 1;
            voice.Update (bestPitch, bestPitch, level, brightness);
            voice.SetPartials (partials);
        }
    }
    return outputFrame;
}

// Tries each voice against the best pitch and then the second, and removes those that match
// neither. Without a winner both pitches are 0, so sounding voices at ordinary pitches end.
void PeakTrackDecisions::continueVoices (bool& bestUsed)
{
    std::array<int32_t, OstinelFrame::kMaxVoices> kept {};
    int numKept = 0;
    const int bestNote = nearestNote (bestPitch);
    const int secondNote = nearestNote (secondPitch);
    for (int v = 0; v < outputFrame.numVoices; ++v)
    {
        OstinelFrame::Voice& voice = outputFrame.voices[v];
        const float q = voice.GetPitch();
        const float fq = pitchToHz (q);
        // A factor of 1.04 is about 0.7 semitone: the voice counts as still present if its
        // harmonics are stronger at its own pitch than just above it.
        const bool peakHere = MeasurePartials (fq, nullptr) > MeasurePartials (1.04f * fq, nullptr);
        const int rounded = roundHalfAway (q);
        float x = 0.0f;
        float sourcePitch = 0.0f;
        bool continues = true;
        // With hold on and at most one peak behind the best note, the estimate is too thin to move
        // a voice, so a voice there keeps its own pitch and still claims the best one.
        if (hold != 0 && bestNote >= 0 && bestNote < 128 && chainSizes[(size_t) bestNote] <= 1
            && (std::fabs (q - bestPitch) < 0.2f || (peakHere && rounded == bestNote)))
        {
            x = q;
            sourcePitch = voice.sourcePitch;
            bestUsed = true;
        }
        else if (std::fabs (q - bestPitch) < 0.2f || ((peakHere || voice.age <= 9) && rounded == bestNote))
        {
            // A voice at 60.3 with the best pitch at 59.8 is more than 0.2 away but rounds to the
            // same note 60: it moves to 59.8 if its harmonics still stand out or its age is at
            // most 9.
            x = sourcePitch = bestPitch;
            bestUsed = true;
        }
        else if (std::fabs (q - secondPitch) < 0.2f || ((peakHere || voice.age <= 9) && rounded == secondNote))
            x = sourcePitch = secondPitch;
        else
            continues = false;
        if (! continues)
            continue;
        Partial partials[kNumPartials];
        // Measured at the pitch the voice continues on, so a held voice's level still follows the
        // spectrum.
        const float level = MeasurePartials (pitchToHz (x), partials);
        voice.Update (sourcePitch, x, level, BrightnessOfPartials (partials));
        voice.SetPartials (partials);
        kept[(size_t) numKept++] = voice.id;
    }
    // Removal waits until the loop above is done and runs from the end, so it does not disturb
    // indices still to be visited.
    for (int v = outputFrame.numVoices - 1; v >= 0; --v)
        if (std::find (kept.begin(), kept.begin() + numKept, outputFrame.voices[v].id) == kept.begin() + numKept)
            outputFrame.RemoveVoiceAt (v);
}
} // namespace strumvex
