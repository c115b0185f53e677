/*
 * Finds which notes are sounding by fitting harmonic chains to the peaks of three spectra with
 * different windows. ScanCandidates gathers the peaks, tries each candidate pitch, keeps the most
 * salient fit per note, then picks the two strongest notes and looks for further notes beside
 * them. Peak finding and the odd-harmonic test serve this scan. Results and scratch lists live in
 * one state object, where only the chain-length averages are meant to carry over from scan to
 * scan.
 */
#include "modules/trackers/engines/FinalTracker3Candidates.h"

#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/engines/DFTSpectra.h"
#include "dsp/SignalHelpers.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr int kChainTable = PeakListLevels::kMaxPeaks;
constexpr int kMediumPeaks = 20, kLongPeaks = 20, kShortPeaks = 10;

// The strongest `limit` peaks plus the root entry, by ascending frequency.
void BuildList (const float* spectrum, double hzPerBin, double threshold, int limit, std::vector<SpectrumPeak>& found,
                std::vector<SpectrumPeak>& list)
{
    FindSpectralPeaksAbove (spectrum, hzPerBin, found, threshold);
    list.clear();
    // The peaks arrive sorted by amplitude, so the first entries are the strongest ones.
    for (int i = 0; i < std::min (limit, (int) found.size()); ++i)
        list.push_back (found[(size_t) i]);
    // The root entry at 0 Hz sorts ahead of the peaks, which start near bin 3. It is added after
    // the limit and so takes no peak's place.
    list.push_back ({ 0.0f, 100.0f });
    std::sort (list.begin(), list.end(), [] (const SpectrumPeak& a, const SpectrumPeak& b) {
        return LessByFrequency (a, b) || (a.frequency == b.frequency && a.magnitude > b.magnitude);
    });
}

} // namespace

FinalTracker3State::FinalTracker3State()
{
    // Capacity is reserved here so that scans need not allocate while the lists stay within it.
    // The chain and the best chain reserve the same amount, because they are swapped during the
    // scan.
    for (auto& c : noteChain)
        c.reserve (kChainTable);
    starts.reserve (1024);
    peakBins.reserve (1024);
    found.reserve (2048);
    mediumList.reserve (500);
    longList.reserve (500);
    shortList.reserve (500);
    chain.reserve (kChainTable);
    bestChain.reserve (kChainTable);
}

void FindSpectralPeaksAbove (const float* s, double hzPerBin, std::vector<SpectrumPeak>& out, double threshold)
{
    out.clear();
    for (int c = 3; c <= 2046; ++c)
    {
        // Written as a negation so that a NaN magnitude is rejected too.
        if (! ((double) s[c] >= threshold) || ! IsLocalMaximum (s, c))
            continue;
        const double a = s[c - 1], b = s[c], g = s[c + 1];
        // The vertex of the parabola through three bins: 1, 3, 2 gives p = 1/6 and a height of
        // about 3.04. The maximum test keeps the denominator from being zero.
        const double p = (a - g) / (2.0 * (a - 2.0 * b + g));
        out.push_back ({ (float) (((double) c + p) * hzPerBin), (float) (b - (a - g) * p / 4.0) });
    }
    SortByAmplitude (out);
}

ChainFit FindHarmonicChain4 (const NoiseFloorLevels& dft, const std::vector<SpectrumPeak>& peaks, const float* spectrum,
                             std::vector<SpectrumPeak>& chain, float f0, double rate, PeakListLevels* levels)
{
    const ChainSearchResult found = SearchHarmonicChain (dft, peaks, spectrum, chain, f0, ChainSpacing::upTo4, 0.0f, rate, levels);
    ChainFit fit;
    fit.frequency = found.frequency;
    fit.score = found.score;
    // The root of the frequency lifts higher notes: a score of 2 gives 20 at 100 Hz and 40 at 400
    // Hz. A fit at 20 Hz or below counts as none.
    fit.salience = found.frequency > 20.0f ? std::sqrt (found.frequency) * found.score : 0.0f;
    return fit;
}

bool PassesOddHarmonicTest (const std::vector<SpectrumPeak>& chain, float fundamental)
{
    if (chain.empty() || ! (fundamental > 0.0f))
        return false;
    int odd = 0;
    // The walk runs from the end of the chain and gives up above harmonic 7, so it relies on low
    // harmonics standing last. With a fundamental of 110 Hz, peaks at 330 and 550 pass without the
    // fundamental, while 220 and 330 alone fail.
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

void ScanCandidates (FinalTracker3State& st, const NoiseFloorLevels& dft, const DFTSpectra& spectra, double rate,
                     const std::atomic<int32_t>& lowestNote, const std::atomic<int32_t>& highestNote)
{
    // Step 1: region labels of the short and the medium spectrum.
    st.starts.clear();
    // The scratch lists are emptied before each spectrum, so that the labels of one do not mix
    // with the other's.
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
    // Each level table is set up for one list and its spectrum, so this must follow the list
    // building, and the searches below must pass the matching pair.
    st.mediumLevels.Reset (dft, st.mediumList, spectra.mediumSpectrum, rate);
    st.longLevels.Reset (dft, st.longList, spectra.longSpectrum, rate);
    st.shortLevels.Reset (dft, st.shortList, spectra.shortSpectrum, rate);

    // Step 3: candidates in thirds of a semitone.
    std::fill (std::begin (st.noteScore), std::end (st.noteScore), 0.0f);
    std::fill (std::begin (st.noteSalience), std::end (st.noteSalience), 0.0f);
    std::fill (std::begin (st.noteFrequency), std::end (st.noteFrequency), 0.0f);
    for (auto& c : st.noteChain)
        c.clear();

    // The note limits are atomics read again on each pass, so a change during the scan takes
    // effect at once.
    for (float p = (float) lowestNote.load (std::memory_order_relaxed);
         p <= (float) highestNote.load (std::memory_order_relaxed); p = NextCandidatePitch (p))
    {
        const float f = (float) PitchToFrequency (p);
        ChainFit best;
        st.bestChain.clear();
        const ChainFit medium = FindHarmonicChain4 (dft, st.mediumList, spectra.mediumSpectrum, st.chain, f, rate, &st.mediumLevels);
        // The chain is judged at the fitted frequency, not at the pitch that was tried. If it
        // fails, the best fit stays at zero for the second spectrum to beat.
        if (PassesOddHarmonicTest (st.chain, medium.frequency) && medium.score > 0.0f)
        {
            best = medium;
            st.bestChain.swap (st.chain);
        }
        // Low pitches get the long window, whose finer resolution separates close harmonics;
        // higher ones get the short window, which answers sooner.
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
        // Several candidate pitches can round to one note, and the most salient fit wins. A zero
        // salience stores nothing, so pitches without a fit drop out here.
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
        // Half of the old value is kept, so a steady chain of 6 peaks gives 6, 9, 10.5 and settles
        // towards 12.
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
        for (int place = 0; place < 3; ++place)
        {
            if (s > top[place])
            {
                // Lower places move down before the new note goes in. As only a greater salience
                // displaces an entry, ties stay with the lower note.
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
                // A peak within 20 Hz of one in the reference chain counts as shared and is left
                // out of the second sum.
                const bool near = std::any_of (shared.begin(), shared.end(), [&] (const SpectrumPeak& q) {
                    return std::abs (q.frequency - peak.frequency) < 20.0f;
                });
                if (! near)
                    unshared += root;
            }
            // Multiplying by the unshared part gives 0 to a note explained by the reference,
            // including the reference itself. A total of 3 with 1 unshared at 200 Hz scores 600.
            const float score = total * unshared * st.noteFrequency[n];
            if (score > bestScore)
            {
                // The former best moves to second place before it is overwritten.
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
    // The result is assembled in a local value and stored only when both searches are done.
    st.salient = r;
}
} // namespace strumvex
