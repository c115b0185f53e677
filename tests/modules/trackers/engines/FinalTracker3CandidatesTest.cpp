// The bowed-string stage's candidate scan on spectra made by hand: candidate pitches in float thirds
// of a semitone, harmonic chains, the odd-harmonic test and the indicator.
#include "modules/trackers/engines/FinalTracker3Candidates.h"
#include "modules/trackers/SyntheticSpectra.h"
#include "modules/trackers/TrackerTestSupport.h"

#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace strumvex
{
// The regions and their labels are the walk over bins 1..2045 and the labelling region by region, on spectra
// with ties, plateaus, zeros and not-a-numbers; the labels also for start lists with empty regions, starts
// outside the bins and starts out of order.
TEST (FinalTracker3Candidates, PeakRegionsAndLabelsAreTheWalkBinByBin)
{
    // The reference that SegmentPeakRegions is held to, written as one plain loop. It stops at bin
    // 2045 because the peak condition reads two bins ahead, which is bin 2047, the last of the
    // 2048.
    const auto walk = [] (const std::vector<float>& s, std::vector<int>& starts, std::vector<int>& peaks) {
        int start = 0;
        for (size_t i = 1; i <= 2045; ++i)
        {
            // A valley bin closes the region on its left, and the next region starts one bin
            // later. On a flat floor only its last bin qualifies, since the right side must rise
            // strictly. A not-a-number makes every comparison false, so no region starts next to
            // one.
            if (s[i] <= s[i - 1] && s[i] < s[i + 1])
                start = (int) i + 1;
            // A peak may be at most two equal bins wide and is reported at the first: 1, 3, 3, 2
            // gives the first 3, while 1, 3, 3, 3, 2 gives none.
            if (s[i - 1] < s[i] && (s[i + 1] < s[i] || (s[i + 1] == s[i] && s[i + 2] < s[i])))
            {
                // Starts are recorded per peak, not per valley. Two peaks separated by a
                // not-a-number can have no valley between them and then record the same start
                // twice, which makes the earlier region empty.
                starts.push_back (start);
                peaks.push_back ((int) i);
            }
        }
    };
    const auto label = [] (const std::vector<int>& starts) {
        std::vector<int32_t> labels (2048, 0);
        for (size_t u = 0; u < starts.size() && u < 2048; ++u)
        {
            // A region ends where the next start lies, so a next start at or below its own leaves
            // it empty: with 10, 5, 30 region 0 gets no bins, region 1 gets 5 to 29 and region 2
            // the rest. Bins below the first start keep label 0.
            const int end = u + 1 < starts.size() ? starts[u + 1] : 2048;
            for (int b = std::max (0, starts[u]); b < std::min (end, 2048); ++b)
                labels[(size_t) b] = (int32_t) u;
        }
        return labels;
    };
    std::mt19937 rng (81);
    for (int trial = 0; trial < 60; ++trial)
    {
        // Three levels give many ties and plateaus, twelve give fewer, and 100000 make almost all
        // bins distinct.
        const int levels = trial % 3 == 0 ? 3 : trial % 3 == 1 ? 12
                                                               : 100000;
        std::uniform_int_distribution<int> level (0, levels - 1), odd (0, 60);
        std::vector<float> s (2048);
        for (auto& x : s)
        {
            const int pick = odd (rng);
            x = pick == 0 ? NAN : pick == 1 ? 0.0f
                                            : (float) level (rng);
        }
        std::vector<int> starts, peaks, expectedStarts, expectedPeaks;
        SegmentPeakRegions (s.data(), starts, peaks);
        walk (s, expectedStarts, expectedPeaks);
        ASSERT_EQ (peaks, expectedPeaks) << "trial " << trial;
        ASSERT_EQ (starts, expectedStarts) << "trial " << trial;
        // The fill of -7 is no valid label, so a bin that LabelPeakRegions leaves unwritten fails
        // the comparison.
        std::vector<int32_t> labels (2048, -7);
        LabelPeakRegions (starts, labels.data());
        ASSERT_EQ (labels, label (starts)) << "trial " << trial;
    }
    const std::vector<int> lists[] = { {}, { 0 }, { 5 }, { 3, 3, 3, 4, 20, 20, 2047 }, { -4, 1, 2, 9, 2040, 2046 }, { 0, 10, 2048, 3000 }, { 10, 5, 30 }, { 0, 2047, 2047 }, { 1500, 1501, 1502, 1503 } };
    for (const auto& starts : lists)
    {
        std::vector<int32_t> labels (2048, -7);
        LabelPeakRegions (starts, labels.data());
        EXPECT_EQ (labels, label (starts)) << starts.size() << " starts from " << (starts.empty() ? 0 : starts[0]);
    }
}

TEST (FinalTracker3Candidates, CandidatePitchesAccumulateInFloatThirdsOfASemitone)
{
    struct Case
    {
        int lowest, highest, count;
    };
    // Each count is three per semitone without the extra one for the upper limit: 28 to 83 is 55
    // semitones, 165 candidates. Rounding has drifted upwards by then, so the step after 82.66669
    // lands just above 83 and is left out.
    const Case cases[] = { { 28, 83, 165 }, { 36, 91, 165 }, { 48, 100, 156 }, { 55, 100, 135 } };
    for (const auto& c : cases)
    {
        int count = 0;
        float last = 0.0f;
        for (float p = (float) c.lowest; p <= (float) c.highest; p = NextCandidatePitch (p))
        {
            ++count;
            last = p;
        }
        EXPECT_EQ (count, c.count) << c.lowest << ".." << c.highest;
        if (c.lowest == 28)
            EXPECT_NEAR (last, 82.66669f, 2e-5f);
    }

    // From 28 the candidate nearest 40 lands just below it and takes the long window; the next the short.
    float p = 28.0f;
    while (NextCandidatePitch (p) <= kLongWindowLimit)
        p = NextCandidatePitch (p);
    EXPECT_NEAR (p, 39.99998f, 1e-5f);
    EXPECT_LE (p, kLongWindowLimit);
    EXPECT_NEAR (NextCandidatePitch (p), 40.33331f, 1e-5f);
}

TEST (FinalTracker3Candidates, OddHarmonicTestOnChainsOfKnownHarmonics)
{
    const float f0 = 100.0f;
    struct Case
    {
        std::vector<int> harmonics;
        bool accepted;
    };
    // The 3 in { 2, 3, 9, 11 } is its only odd harmonic below 9 and the chain is refused, while {
    // 9, 3, 5 } has two and passes.
    const Case cases[] = {
        { {}, false },
        { { 1 }, true },
        { { 3, 5 }, true }, // no fundamental needed
        { { 3 }, false },
        { { 2, 4, 6 }, false },
        { { 5, 7 }, true },
        { { 9, 3, 5 }, true },
        { { 8, 9 }, false },
        { { 2, 3, 9, 11 }, false },
    };
    for (const auto& c : cases)
    {
        std::vector<SpectrumPeak> chain;
        for (int k : c.harmonics)
            chain.push_back ({ k * f0, 0.1f });
        // The harmonics may be listed in any order; the chain goes in with the highest frequency
        // first.
        std::sort (chain.begin(), chain.end(), [] (auto& a, auto& b) { return a.frequency > b.frequency; });
        EXPECT_EQ (PassesOddHarmonicTest (chain, f0), c.accepted) << ::testing::PrintToString (c.harmonics);
    }
}

TEST (FinalTracker3Candidates, EvenHarmonicsFailTheirOwnFundamentalButPassAnOctaveUp)
{
    const NoiseFloorLevels dft;
    test::SyntheticSpectra s (44100.0);
    s.AddHarmonics (110.0, { 2, 4, 6 }, 0.1f);
    // The first entry is the root at 0 Hz that chains start from; it is not counted in the chain's
    // length.
    std::vector<SpectrumPeak> peaks { { 0.0f, 100.0f }, { 220.0f, 0.1f }, { 440.0f, 0.1f }, { 660.0f, 0.1f } };
    std::vector<SpectrumPeak> chain;

    const ChainFit low = FindHarmonicChain4 (dft, peaks, s.medium.data(), chain, 110.0f, 44100.0);
    EXPECT_EQ (chain.size(), 3u);
    EXPECT_NEAR (low.frequency, 110.0f, 0.5f);
    EXPECT_FALSE (PassesOddHarmonicTest (chain, low.frequency));

    // The same three peaks are harmonics 1, 2 and 3 of 220 Hz. The chain still holds the earlier
    // result, so a size of 3 also shows that the call replaces it instead of appending.
    const ChainFit high = FindHarmonicChain4 (dft, peaks, s.medium.data(), chain, 220.0f, 44100.0);
    EXPECT_EQ (chain.size(), 3u);
    EXPECT_NEAR (high.frequency, 220.0f, 0.5f);
    EXPECT_TRUE (PassesOddHarmonicTest (chain, high.frequency));
}

TEST (FinalTracker3Candidates, PeaksUpToFourFundamentalsApartLink)
{
    const NoiseFloorLevels dft;
    test::SyntheticSpectra s (44100.0);
    const float f0 = 110.0f;
    // (gap in fundamentals, chain length): the root links to f0, f0 to the peak `gap` fundamentals up.
    const std::pair<int, size_t> cases[] = { { 3, 2 }, { 4, 2 }, { 5, 1 } };
    for (const auto& [gap, length] : cases)
    {
        // A gap of 4 puts the upper peak at 550 Hz and it still links; a gap of 5 puts it at 660
        // Hz, leaving only f0 in the chain.
        std::vector<SpectrumPeak> peaks { { 0.0f, 100.0f }, { f0, 0.1f }, { (1 + gap) * f0, 0.2f } };
        std::vector<SpectrumPeak> chain;
        const ChainFit fit = FindHarmonicChain4 (dft, peaks, s.medium.data(), chain, f0, 44100.0);
        EXPECT_EQ (chain.size(), length) << gap;
        EXPECT_GT (fit.score, 0.0f) << gap;
    }
}

TEST (FinalTracker3Candidates, HarmonicsOfA2FillNote45AndTheIndicatorIsHalfItsChainScore)
{
    const NoiseFloorLevels dft;
    test::SyntheticSpectra s (44100.0);
    s.AddHarmonics (110.0, { 1, 2, 3, 4, 5, 6 }, 0.1f);
    auto state = std::make_unique<FinalTracker3State>();
    const std::atomic<int32_t> lowest { 36 }, highest { 91 };
    ScanCandidates (*state, dft, s.View(), 44100.0, lowest, highest);

    EXPECT_EQ (state->noteChain[45].size(), 6u);
    EXPECT_NEAR (state->noteFrequency[45], 110.0f, 0.2f);
    float largest = 0.0f;
    for (int n = 1; n < 128; ++n)
        largest = std::max (largest, state->noteScore[n]);
    EXPECT_EQ (largest, state->noteScore[45]);
    EXPECT_GT (state->noteScore[45], 0.0f);
    // Exact equality holds because halving a float of this size loses no bits.
    EXPECT_EQ (state->indicator.load(), 0.5f * state->noteScore[45]);
    EXPECT_NEAR (state->salient.f1, 110.0f, 0.2f);
    // The first scan takes the chain length whole, not averaged with the initial value; the silent
    // block below then gives (6 + 0) / 2 = 3.
    EXPECT_EQ (state->chainLengthAverage[45], 6.0f);

    // A silent block: no rows, indicator 0, and the chain-length average halves.
    test::SyntheticSpectra silence (44100.0, 0.0f);
    ScanCandidates (*state, dft, silence.View(), 44100.0, lowest, highest);
    EXPECT_TRUE (state->noteChain[45].empty());
    EXPECT_EQ (state->indicator.load(), 0.0f);
    EXPECT_EQ (state->salient.f1, 0.0f);
    EXPECT_EQ (state->chainLengthAverage[45], 3.0f);
}

TEST (FinalTracker3Candidates, ReadsPastTheAnalysedBinsAsZero)
{
    // The ones continue beyond bin 2047, so a read that is not cut off there would show up as 1.
    std::vector<float> ones (4096, 1.0f);
    EXPECT_EQ (InterpolateSpectrum (ones.data(), 2046.5), 1.0);
    // Halfway between bin 2047, which is 1, and bin 2048, which counts as 0.
    EXPECT_EQ (InterpolateSpectrum (ones.data(), 2047.5), 0.5);
    EXPECT_EQ (InterpolateSpectrum (ones.data(), 2100.0), 0.0);
    std::vector<int32_t> labels (2048, 7);
    EXPECT_EQ (LabelAt (labels.data(), 2047), 7);
    // The array ends at 2047, so the 0 has to come from the range check and not from memory.
    EXPECT_EQ (LabelAt (labels.data(), 2048), 0);
}
} // namespace strumvex
