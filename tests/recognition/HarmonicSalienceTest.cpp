/*
 * Feeds made-up spectra of 1024 bins to the salience pass of the 44.1 and 48 kHz families and
 * checks what it leaves in a PeakAnalysis. Each candidate of a SalienceFamily has a position in
 * bins, a note and a list of partial bins; its sum over those bins competes for the note's
 * salience, and the winner's position becomes the note's fundamentalBin. The tests cover the
 * choice of note, ties, notes without candidates, the edges of the bin range and sums that are not
 * a number. The last test works out the same results with a scalar loop over the family tables and
 * compares them with both lane widths.
 */
#include "RecognitionFixtures.h"

#include "recognition/HarmonicSalience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
using test::binWidth44k;
using test::binWidth48k;

// The index into salience is the note number. Among equal values max_element returns the first, so
// a tie goes to the lowest note.
int loudestNote (const PeakAnalysis& a)
{
    return (int) (std::max_element (std::begin (a.salience), std::end (a.salience)) - std::begin (a.salience));
}

TEST (HarmonicSalience, HarmonicSpectrumOf110HzPeaksAtNote45)
{
    struct Case
    {
        bool family48k;
        float binWidth;
    };
    for (const Case c : { Case { false, binWidth44k }, Case { true, binWidth48k } })
    {
        const auto S = test::harmonicSpectrum (110.0, c.binWidth, 11);
        auto a = std::make_unique<PeakAnalysis>();
        (c.family48k ? harmonicSalience48k : harmonicSalience44k) (*a, S.data(), SumLanes::widest);
        EXPECT_EQ (loudestNote (*a), 45) << c.family48k;
        // On a quarter-bin grid the nearest candidate is at most an eighth of a bin away, so this
        // tolerance admits little more than the nearest one.
        EXPECT_NEAR (a->fundamentalBin[45] * c.binWidth, 110.0f, 0.25f * c.binWidth) << c.family48k;
        EXPECT_EQ (std::fmod (a->fundamentalBin[45] * 4.0f, 1.0f), 0.0f) << "quarter-bin grid";
        // Note 57 lies an octave up, so its partials meet only the even harmonics of 110 Hz, five
        // of the eleven, and its sum stays smaller.
        EXPECT_GT (a->salience[45], a->salience[57]);
    }
}

// In silence each candidate sums to 0, which beats the starting -10000 once; later zeros are not
// greater and change nothing. A note without candidates keeps -10000 and position 0.
TEST (HarmonicSalience, SilenceShowsTheFirstVisitedCandidateOfEveryNote)
{
    struct Case
    {
        bool family48k;
        int note;
        float position, salience;
    };
    // The descending pass reaches 12.5 (from 200) before 12.25 and 12.0, so ties keep the highest.
    const Case cases[] = {
        { false, 35, 0.0f, -10000.0f },
        { false, 36, 12.5f, 0.0f },
        { false, 45, 21.0f, 0.0f },
        { false, 57, 42.0f, 0.0f },
        { false, 88, 238.0f, 0.0f },
        { false, 89, 0.0f, -10000.0f },
        { false, 91, 0.0f, -10000.0f },
        { true, 36, 11.25f, 0.0f },
        { true, 45, 19.25f, 0.0f },
        { true, 89, 231.75f, 0.0f },
        { true, 90, 0.0f, -10000.0f },
        { true, 28, 0.0f, -10000.0f },
    };
    const std::vector<float> silence (1024, 0.0f);
    auto a = std::make_unique<PeakAnalysis>(), b = std::make_unique<PeakAnalysis>();
    harmonicSalience44k (*a, silence.data());
    harmonicSalience48k (*b, silence.data());
    for (const auto& c : cases)
    {
        const PeakAnalysis& r = c.family48k ? *b : *a;
        EXPECT_EQ (r.fundamentalBin[c.note], c.position) << c.family48k << " note " << c.note;
        EXPECT_EQ (r.salience[c.note], c.salience) << c.family48k << " note " << c.note;
    }
    EXPECT_EQ (salienceFamily44k().count, 961);
    EXPECT_EQ (salienceFamily48k().count, 938);
    // Every note: the first candidate visited, whatever its count of partials against the note's later ones.
    int notesWithMixedCounts = 0;
    for (const bool family48k : { false, true })
    {
        const SalienceFamily& f = family48k ? salienceFamily48k() : salienceFamily44k();
        const PeakAnalysis& r = family48k ? *b : *a;
        for (int n = 0; n < PeakAnalysis::noteCount; ++n)
        {
            // For a note without candidates find returns the end, so first equals count: the
            // expected position is 0 and the loop below does not run.
            const int first = (int) (std::find (f.note, f.note + f.count, (int8_t) n) - f.note);
            EXPECT_EQ (r.fundamentalBin[n], first < f.count ? f.position[first] : 0.0f) << family48k << " note " << n;
            for (int i = first + 1; i < f.count; ++i)
                if (f.note[i] == n && f.partials[i] > f.partials[first])
                {
                    ++notesWithMixedCounts;
                    break;
                }
        }
    }
    // Without such a note, the check above could not tell the first candidate visited from the one
    // with the most partials.
    EXPECT_GT (notesWithMixedCounts, 0) << "a note whose first candidate has fewer partials than a later one";
}

TEST (HarmonicSalience, Note89NeverAppearsInThe441Family)
{
    // Even a spectrum that only supports note 89 leaves it unreported at 44.1 kHz.
    const auto S = test::harmonicSpectrum (1396.9, binWidth44k, 4);
    auto a = std::make_unique<PeakAnalysis>();
    harmonicSalience44k (*a, S.data());
    EXPECT_EQ (a->salience[89], -10000.0f);
    EXPECT_EQ (a->fundamentalBin[89], 0.0f);
    const auto S48 = test::harmonicSpectrum (1396.9, binWidth48k, 4);
    harmonicSalience48k (*a, S48.data());
    EXPECT_EQ (loudestNote (*a), 89);
}

TEST (HarmonicSalience, PartialBinsRoundHalfUpAndStopBelowTheLastBin)
{
    const SalienceFamily& f = salienceFamily44k();
    // Quarter-bin positions are exact in a float, so searching for 57.5 by equality works.
    const int i = (int) (std::find (f.position, f.position + f.count, 57.5f) - f.position);
    ASSERT_LT (i, f.count);
    // Multiples of 57.5, rounded: 172.5 gives 173 and 402.5 gives 403, where rounding half to even
    // would give 172 and 402.
    const int expected[] = { 58, 115, 173, 230, 288, 345, 403, 460, 518, 575, 633 };
    ASSERT_EQ (f.partials[i], 11);
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ (f.bin[i][k], expected[k]) << k;

    std::vector<float> S (1024, 0.0f);
    auto a = std::make_unique<PeakAnalysis>();
    // No candidate reads bin 1023, so its level reaches no sum and the greatest salience stays 0.
    S[1023] = 5.0f;
    harmonicSalience44k (*a, S.data());
    EXPECT_EQ (*std::max_element (std::begin (a->salience), std::end (a->salience)), 0.0f);
    // Bin 1022 is the last one a partial may use. Bin 1023 keeps its level, yet the maximum is
    // exactly 5.
    S[1022] = 5.0f;
    harmonicSalience44k (*a, S.data());
    EXPECT_EQ (*std::max_element (std::begin (a->salience), std::end (a->salience)), 5.0f);
}

// A comparison with not-a-number is false, so such a sum cannot replace a note's best so far.
TEST (HarmonicSalience, SumsThatAreNotANumberNeverWin)
{
    auto S = test::harmonicSpectrum (110.0, binWidth44k, 11);
    S[20] = std::numeric_limits<float>::quiet_NaN(); // the fundamental's bin
    auto a = std::make_unique<PeakAnalysis>();
    harmonicSalience44k (*a, S.data());
    for (int n = 0; n < PeakAnalysis::noteCount; ++n)
        ASSERT_FALSE (std::isnan (a->salience[n])) << n;
    // The candidates that read bin 20 as their fundamental lost; a neighbour on the grid took the note.
    const float x = a->fundamentalBin[45];
    // This is the rounding of the first partial: positions from 19.5 to 20.25 read bin 20, while
    // 20.5 already reads bin 21.
    EXPECT_NE (std::floor (x + 0.5f), 20.0f);
    EXPECT_GT (a->salience[45], 0.0f);
}

// Every note's salience and fundamental have the bits of the plain rule, partial by partial, in both families and
// both widths (eight candidates side by side, and one at a time): on noise, on sparse peaks, and with infinite and
// not-a-number bins.
TEST (HarmonicSalience, SumsAreThePlainSumsBitForBit)
{
    std::mt19937 rng (78);
    for (int trial = 0; trial < 40; ++trial)
    {
        std::uniform_real_distribution<float> level (0.0f, trial % 2 == 0 ? 1.0f : 1e-3f);
        // Sparse trials put a peak in about one bin of four; noise trials draw from 401 values, so
        // about two or three bins of each odd kind fall in a spectrum.
        std::uniform_int_distribution<int> odd (0, trial < 20 ? 3 : 400);
        // The first half sparse peaks among zeros, the second noise with a few infinite and not-a-number bins.
        const bool sparse = trial < 20;
        std::vector<float> S (1024);
        for (auto& v : S)
        {
            const int pick = odd (rng);
            if (sparse)
                v = pick == 0 ? level (rng) : 0.0f;
            else
                v = pick == 1   ? std::numeric_limits<float>::quiet_NaN()
                    : pick == 2 ? std::numeric_limits<float>::infinity()
                                : level (rng);
        }
        for (const bool family48k : { false, true })
        {
            const SalienceFamily& f = family48k ? salienceFamily48k() : salienceFamily44k();
            float salience[PeakAnalysis::noteCount], fundamental[PeakAnalysis::noteCount];
            std::fill (std::begin (salience), std::end (salience), -10000.0f);
            std::fill (std::begin (fundamental), std::end (fundamental), 0.0f);
            for (int i = 0; i < f.count; ++i)
            {
                // Float addition depends on its order, so the partials are added from the first
                // upwards in single precision; another order could change the last bits.
                float sum = 0.0f;
                for (int k = 0; k < f.partials[i]; ++k)
                    sum += S[(size_t) f.bin[i][k]];
                // Strictly greater keeps the first of equal sums, infinite ones included, and
                // turns away not-a-number.
                if (sum > salience[f.note[i]])
                {
                    salience[f.note[i]] = sum;
                    fundamental[f.note[i]] = f.position[i];
                }
            }
            for (const SumLanes width : { SumLanes::widest, SumLanes::four })
            {
                auto a = std::make_unique<PeakAnalysis>();
                (family48k ? harmonicSalience48k : harmonicSalience44k) (*a, S.data(), width);
                for (int n = 0; n < PeakAnalysis::noteCount; ++n)
                {
                    // Comparing bits also tells 0 from -0, which a float comparison treats as
                    // equal.
                    ASSERT_EQ (std::bit_cast<uint32_t> (a->salience[n]), std::bit_cast<uint32_t> (salience[n]))
                        << "trial " << trial << ", 48k " << family48k << ", widest " << (width == SumLanes::widest)
                        << ", note " << n;
                    ASSERT_EQ (a->fundamentalBin[n], fundamental[n])
                        << "trial " << trial << ", widest " << (width == SumLanes::widest) << ", note " << n;
                }
            }
        }
    }
}

} // namespace
} // namespace strumvex
