/*
 * Turns the three spectra of a block into one scored chain of harmonics per note. ScanCandidates
 * gathers the strongest peaks of each spectrum, tries pitches across the tracking range against
 * them, and lets FindHarmonicChain4 link peaks that lie a multiple of the pitch apart. Chains with
 * neither a fundamental nor two odd harmonics are dropped, and the rest compete for the note
 * nearest to their refined frequency. The winners fill the arrays of FinalTracker3State, from
 * which the most salient notes and the notes beside them are read. The peak lists must stay in
 * ascending order with the root first, because the search only links upwards.
 */
#include "modules/trackers/FinalTracker3Candidates.h"

#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/DFTModule.h"
#include "recognition/SignalHelpers.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
// The chain search keeps its tables on the stack at this size and reads no list beyond it. The
// lists built here stay well below: at most 20 peaks and the root.
constexpr int kChainTable = 51;
constexpr int kMediumPeaks = 20, kLongPeaks = 20, kShortPeaks = 10;

// The strongest `limit` peaks plus the root entry, by ascending frequency.
void BuildList (const float* spectrum, double hzPerBin, double threshold, int limit, std::vector<SpectrumPeak>& found,
                std::vector<SpectrumPeak>& list)
{
    FindSpectralPeaksAbove (spectrum, hzPerBin, found, threshold);
    list.clear();
    for (int i = 0; i < std::min (limit, (int) found.size()); ++i)
        list.push_back (found[(size_t) i]);
    // Detected peaks start around bin 3, so this entry at 0 Hz sorts to index 0, where
    // FindHarmonicChain4 expects the starting point of every chain.
    list.push_back ({ 0.0f, 100.0f });
    std::sort (list.begin(), list.end(), [] (const SpectrumPeak& a, const SpectrumPeak& b) {
        return LessByFrequency (a, b) || (a.frequency == b.frequency && a.magnitude > b.magnitude);
    });
}

// Weighted mean pitch of f/k over the chain peaks (their levels in `weight`); only peaks whose f/k
// lies within 2 % of `within` count when it is above 0.
bool WeightedFundamental (const std::vector<SpectrumPeak>& chain, const double* weight, float reference, float within,
                          float& out)
{
    double weights = 0.0, sum = 0.0;
    for (size_t c = 0; c < chain.size(); ++c)
    {
        const auto& p = chain[c];
        // The nearest harmonic number of the peak. With a reference of 100 Hz, peaks at 201 and
        // 303 Hz become harmonics 2 and 3 and vote for 100.5 and 101 Hz. A peak below half the
        // reference rounds to 0 and has no vote, which also avoids a division by zero.
        const float k = std::floor (p.frequency / reference + 0.5f);
        if (k < 1.0f)
            continue;
        const float r = p.frequency / k;
        if (within > 0.0f && ! (std::max (r / within, within / r) < 1.02f))
            continue;
        weights += weight[c];
        // The mean is taken over pitch, not over Hz, so equal musical deviations up and down
        // cancel out.
        sum += weight[c] * (double) FrequencyToPitch (r);
    }
    if (! (weights > 0.0))
        return false;
    out = (float) PitchToFrequency (sum / weights);
    return true;
}
} // namespace

FinalTracker3State::FinalTracker3State()
{
    for (auto& c : noteChain)
        c.reserve (kChainTable);
    starts.reserve (1024);
    peakBins.reserve (1024);
    // A scan visits 2044 bins, so this holds whatever peaks one spectrum can yield without
    // growing.
    found.reserve (2048);
    mediumList.reserve (500);
    longList.reserve (500);
    shortList.reserve (500);
    // The two chains are swapped during a scan, so both need the same capacity.
    chain.reserve (kChainTable);
    bestChain.reserve (kChainTable);
}

void FindSpectralPeaksAbove (const float* s, double hzPerBin, std::vector<SpectrumPeak>& out, double threshold)
{
    out.clear();
    // The bounds leave a neighbour on either side for the parabola below.
    for (int c = 3; c <= 2046; ++c)
    {
        if (! ((double) s[c] >= threshold) || ! IsLocalMaximum (s, c))
            continue;
        const double a = s[c - 1], b = s[c], g = s[c + 1];
        // Places the vertex of a parabola through three bins, as an offset from the middle one.
        // Levels 2, 4, 3 give p = -1 / -6 = 0.17 bins towards the louder neighbour, and a height
        // of 4 + 0.17 / 4 = 4.04.
        const double p = (a - g) / (2.0 * (a - 2.0 * b + g));
        out.push_back ({ (float) (((double) c + p) * hzPerBin), (float) (b - (a - g) * p / 4.0) });
    }
    SortByAmplitude (out);
}

// Finds the best chain by dynamic programming over the peaks in ascending frequency: each peak
// extends the best earlier chain it can reach, and the strongest end is traced back to the root.
// The peaks must begin with the root entry, and levels, when given, must have been reset for this
// same list and spectrum, since it is asked by index. The chain comes out from the highest
// frequency down, without the root.
ChainFit FindHarmonicChain4 (const DFTModule& dft, const std::vector<SpectrumPeak>& peaks, const float* spectrum,
                             std::vector<SpectrumPeak>& chain, float f0, double rate, PeakListLevels* levels)
{
    chain.clear();
    ChainFit fit;
    const int m = std::min ((int) peaks.size(), kChainTable);
    if (m == 0)
        return fit;
    int predecessor[kChainTable];
    float value[kChainTable];
    std::fill_n (predecessor, kChainTable, -1);
    std::fill_n (value, kChainTable, 0.0f);
    // The root starts at 100, so a chain value above 100 means that its peaks rose further above
    // their valleys than they cost. A value of 0 marks a peak no chain has reached.
    value[0] = 100.0f;
    const double binsPerHz = 4096.0 / rate;
    const auto peakLevel = [&] (int i) {
        return levels != nullptr ? levels->Peak (i) : dft.LevelAboveNoiseFloor (peaks[(size_t) i].magnitude);
    };
    // The tolerance around each multiple grows with the pitch: at 100 Hz it is 4 Hz, so gaps of 96
    // to 104, 196 to 204, 296 to 304 and 396 to 404 Hz count as harmonic steps. A chain can
    // therefore skip up to three missing harmonics.
    const float reach = 0.03f * f0 + 1.0f;

    for (int i = 1; i < m; ++i)
    {
        int best = -1;
        for (int j = 0; j < i; ++j)
        {
            // Skips unreached peaks, and those that cannot beat the predecessor already found,
            // before the costlier spacing test. On equal values the lower peak stays.
            if (! (value[j] > 0.0f) || (best >= 0 && ! (value[j] > value[best])))
                continue;
            const float d = peaks[(size_t) i].frequency - peaks[(size_t) j].frequency;
            bool spaced = false;
            for (int k = 1; k <= 4 && ! spaced; ++k)
            {
                const float centre = (float) k * f0;
                spaced = d > centre - reach && d < centre + reach;
            }
            if (spaced)
                best = j;
        }
        if (best < 0)
            continue;
        double valley;
        if (levels != nullptr)
            valley = levels->Valley (i, best);
        else
        {
            // The spectrum halfway between the two peaks shows whether they really stand apart.
            // Between clear partials it is low and costs little, while in a broad hump it is
            // nearly as high as the peak and cancels the gain.
            const double mid = 0.5 * ((double) peaks[(size_t) i].frequency + (double) peaks[(size_t) best].frequency);
            valley = dft.LevelAboveNoiseFloor (InterpolateSpectrum (spectrum, mid * binsPerHz));
        }
        predecessor[i] = best;
        // A peak at level 30 over a valley at 10 takes the root's 100 to 120, and a next one at 25
        // over 12 takes it to 133, which is a score of 33.
        value[i] = (float) (peakLevel (i) + (double) value[best] - valley);
    }

    int end = -1;
    for (int i = 0; i < m; ++i)
        if (value[i] > 100.0f && (end < 0 || value[i] > value[end]))
            end = i;
    if (end < 0)
        return fit;
    fit.score = value[end] - 100.0f;
    double weight[kChainTable];
    // Predecessors have lower indices, so this walk ends at the root, which is left out of the
    // chain and of the weights.
    for (int i = end; i > 0; i = predecessor[i])
    {
        weight[chain.size()] = peakLevel (i);
        chain.push_back (peaks[(size_t) i]);
    }

    float f = 0.0f;
    if (! WeightedFundamental (chain, weight, f0, 0.0f, f))
        f = 0.0f;
    // The first estimate numbers the harmonics by the candidate pitch, which can be off by a few
    // percent and misnumber the high ones. The second pass numbers them by the estimate itself and
    // leaves out peaks more than 2 % away. If none remains, the first estimate stands.
    if (f > 20.0f)
    {
        float refined = f;
        if (WeightedFundamental (chain, weight, f, f, refined))
            f = refined;
    }
    fit.frequency = f;
    // The square root favours higher pitches among chains of equal score: a score of 30 is worth
    // 300 at 100 Hz and 600 at 400 Hz.
    fit.salience = f > 20.0f ? std::sqrt (f) * fit.score : 0.0f;
    return fit;
}

// Rejects a candidate an octave too low. A tone of 200 Hz read as 100 Hz shows only harmonics 2,
// 4, 6, so it has neither the fundamental nor two of the harmonics 3, 5 and 7.
bool PassesOddHarmonicTest (const std::vector<SpectrumPeak>& chain, float fundamental)
{
    if (chain.empty() || ! (fundamental > 0.0f))
        return false;
    int odd = 0;
    // The chain is stored from high to low, so the reverse walk rises in frequency and may stop
    // past harmonic 7.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        const float k = std::floor (it->frequency / fundamental + 0.5f);
        if (k == 1.0f)
            return true;
        if (k == 3.0f || k == 5.0f || k == 7.0f)
            ++odd;
        if (k > 7.0f)
            break;
    }
    return odd >= 2;
}

void ScanCandidates (FinalTracker3State& st, const DFTModule& dft, const DFTSpectra& spectra, double rate,
                     const std::atomic<int32_t>& lowestNote, const std::atomic<int32_t>& highestNote)
{
    // Step 1: region labels of the short and the medium spectrum.
    st.starts.clear();
    st.peakBins.clear();
    SegmentPeakRegions (spectra.shortSpectrum, st.starts, st.peakBins);
    LabelPeakRegions (st.starts, st.shortLabels);
    st.starts.clear();
    st.peakBins.clear();
    SegmentPeakRegions (spectra.mediumSpectrum, st.starts, st.peakBins);
    LabelPeakRegions (st.starts, st.mediumLabels);

    // Step 2: the strongest peaks 10 dB above the noise floor.
    const double threshold = dft.FloorRelativeDbToGain (10.0);
    const double hzPerBin = rate / 4096.0;
    BuildList (spectra.mediumSpectrum, hzPerBin, threshold, kMediumPeaks, st.found, st.mediumList);
    BuildList (spectra.longSpectrum, hzPerBin, threshold, kLongPeaks, st.found, st.longList);
    BuildList (spectra.shortSpectrum, hzPerBin, threshold, kShortPeaks, st.found, st.shortList);
    // The levels are bound to the finished lists and are asked by list index, so this must follow
    // the sorting and be repeated when a list changes.
    st.mediumLevels.Reset (dft, st.mediumList, spectra.mediumSpectrum, rate);
    st.longLevels.Reset (dft, st.longList, spectra.longSpectrum, rate);
    st.shortLevels.Reset (dft, st.shortList, spectra.shortSpectrum, rate);

    // Step 3: candidates in thirds of a semitone.
    std::fill (std::begin (st.noteScore), std::end (st.noteScore), 0.0f);
    std::fill (std::begin (st.noteSalience), std::end (st.noteSalience), 0.0f);
    std::fill (std::begin (st.noteFrequency), std::end (st.noteFrequency), 0.0f);
    for (auto& c : st.noteChain)
        c.clear();

    // Both limits are read anew at each step, so a changed range takes effect within a running
    // scan.
    for (float p = (float) lowestNote.load (std::memory_order_relaxed);
         p <= (float) highestNote.load (std::memory_order_relaxed); p = NextCandidatePitch (p))
    {
        const float f = (float) PitchToFrequency (p);
        ChainFit best;
        st.bestChain.clear();
        const ChainFit medium = FindHarmonicChain4 (dft, st.mediumList, spectra.mediumSpectrum, st.chain, f, rate, &st.mediumLevels);
        if (PassesOddHarmonicTest (st.chain, medium.frequency) && medium.score > 0.0f)
        {
            best = medium;
            // Swapping keeps the winning chain without copying it. What lands in the other buffer
            // does not matter, as the next search clears it.
            st.bestChain.swap (st.chain);
        }
        // Low pitches take their second opinion from the long spectrum, the others from the short
        // one. The medium chain keeps its place on equal scores.
        const bool useLong = p <= kLongWindowLimit;
        const ChainFit other = FindHarmonicChain4 (dft, useLong ? st.longList : st.shortList,
                                                   useLong ? spectra.longSpectrum : spectra.shortSpectrum, st.chain, f, rate,
                                                   useLong ? &st.longLevels : &st.shortLevels);
        if (PassesOddHarmonicTest (st.chain, other.frequency) && other.score > best.score)
        {
            best = other;
            st.bestChain.swap (st.chain);
        }
        const int n = NearestNote (best.frequency);
        // The note comes from the refined frequency, not from the pitch that was tried, so several
        // candidates can land on one note. The most salient one supplies all four entries, which
        // keeps score, frequency and chain consistent.
        if (n >= 28 && n <= 127 && best.salience > st.noteSalience[n])
        {
            st.noteScore[n] = best.score;
            st.noteSalience[n] = best.salience;
            st.noteFrequency[n] = best.frequency;
            st.noteChain[(size_t) n].assign (st.bestChain.begin(), st.bestChain.end());
        }
    }

    // Step 4: chain-length averages, the indicator and the two most salient notes.
    float largestScore = 0.0f;
    for (int n = 0; n < 128; ++n)
    {
        // Half of the old value is kept and the new length added in full, so a steady chain of 6
        // peaks gives 6, 9, 10.5 and approaches 12, twice its length.
        st.chainLengthAverage[n] = 0.5f * st.chainLengthAverage[n] + (float) st.noteChain[(size_t) n].size();
        if (n >= 1 && st.noteScore[n] > largestScore)
            largestScore = st.noteScore[n];
    }
    st.indicator.store (0.5f * largestScore, std::memory_order_relaxed);

    SalientNotes r;
    float top[3] = { 0.0f, 0.0f, 0.0f };
    int topNote[3] = { -1, -1, -1 };
    for (int n = 0; n < 128; ++n)
    {
        const float s = st.noteSalience[n];
        // Inserts the note into a descending ranking and moves the weaker ones down. Saliences of
        // 300, 500 and 400 in note order end as 500, 400, 300. A note without salience never
        // enters, and on a tie the lower note stays ahead.
        for (int place = 0; place < 3; ++place)
        {
            if (s > top[place])
            {
                for (int k = 2; k > place; --k)
                {
                    top[k] = top[k - 1];
                    topNote[k] = topNote[k - 1];
                }
                top[place] = s;
                topNote[place] = n;
                break;
            }
        }
    }
    if (topNote[0] >= 0)
    {
        r.f1 = st.noteFrequency[topNote[0]];
        r.b1 = top[0];
    }
    if (topNote[1] >= 0)
    {
        r.f2 = st.noteFrequency[topNote[1]];
        r.b2 = top[1];
    }

    // Step 5: second notes beside each salient one.
    const auto secondNotes = [&] (float reference, float& best, float& bestScore, float& second, float& secondScore) {
        const int rn = NearestNote (reference);
        if (rn < 0 || rn > 127)
            return;
        const auto& shared = st.noteChain[(size_t) rn];
        const int low = lowestNote.load (std::memory_order_relaxed);
        const int high = highestNote.load (std::memory_order_relaxed);
        for (int n = std::max (low, 0); n <= std::min (high, 127); ++n)
        {
            const auto& chain = st.noteChain[(size_t) n];
            if (! (st.noteFrequency[n] > 20.0f) || chain.empty())
                continue;
            float total = 0.0f, unshared = 0.0f;
            for (const auto& peak : chain)
            {
                const float root = std::sqrt (peak.magnitude);
                total += root;
                // A peak within 20 Hz of one in the reference note's chain could belong to that
                // note, so it adds to the total only.
                const bool near = std::any_of (shared.begin(), shared.end(), [&] (const SpectrumPeak& q) {
                    return std::abs (q.frequency - peak.frequency) < 20.0f;
                });
                if (! near)
                    unshared += root;
            }
            // Rewards a strong chain with many partials of its own. For a reference with peaks at
            // 200, 400 and 600 Hz, a 300 Hz note with peaks at 300, 600 and 900 Hz and roots 2, 1
            // and 3 scores 6 * 5 * 300 = 9000. The reference note shares all its peaks with itself
            // and scores 0.
            const float score = total * unshared * st.noteFrequency[n];
            if (score > bestScore)
            {
                second = best;
                secondScore = bestScore;
                best = st.noteFrequency[n];
                bestScore = score;
            }
            else if (score > secondScore)
            {
                second = st.noteFrequency[n];
                secondScore = score;
            }
        }
    };
    if (r.f1 > 0.0f)
        secondNotes (r.f1, r.g1, r.g1s, r.g2, r.g2s);
    if (r.f2 > 0.0f)
        secondNotes (r.f2, r.h1, r.h1s, r.h2, r.h2s);
    st.salient = r;
}
} // namespace strumvex
