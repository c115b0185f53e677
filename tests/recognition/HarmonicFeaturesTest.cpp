#include "RecognitionFixtures.h"
#include "common/NoteMask.h"

#include "recognition/HarmonicFeatures.h"
#include "recognition/NoteSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
// A record with every table at 0 and no peaks.
std::unique_ptr<PeakAnalysis> blank()
{
    auto a = std::make_unique<PeakAnalysis>();
    for (int n = 0; n < PeakAnalysis::noteCount; ++n)
    {
        a->salience[n] = a->fundamentalBin[n] = a->score[n] = 0.0f;
        for (int k = 0; k < PeakAnalysis::partialCount; ++k)
        {
            a->harmonicBins[n][k] = 0;
            a->partialAmp[n][k] = a->cappedAmp[n][k] = a->regionAmp[n][k] = 0.0f;
        }
    }
    for (int b = 0; b < PeakAnalysis::binCount; ++b)
    {
        a->normSpectrum[b] = a->sqrtSpectrum[b] = a->masked[b] = a->floor[b] = 0.0f;
        a->peakOfBin[b] = 0;
    }
    return a;
}

class HarmonicOf110Hz : public ::testing::Test
{
protected:
    std::unique_ptr<PeakAnalysis> a = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 11));
};

TEST_F (HarmonicOf110Hz, OnlyTheTrueNotePassesTheLowerFundamentalChecks)
{
    // Note 45 is the played note; 57, 52 and 64 are its octave, fifth and twelfth above, whose partials
    // the played note's partials explain. The candidate test wants all three checks above 1.0 and the
    // acceptance test rejects below 1.2.
    struct Case
    {
        int note;
        float (*check) (const PeakAnalysis&, int);
        bool passes;
    };
    const Case cases[] = {
        { 45, OctaveBelowCheck, true },
        { 45, FifthBelowCheck, true },
        { 45, TwelfthBelowCheck, true },
        { 57, OctaveBelowCheck, false },
        { 52, FifthBelowCheck, false },
        { 64, TwelfthBelowCheck, false },
    };
    for (const auto& c : cases)
    {
        const float value = c.check (*a, c.note);
        EXPECT_EQ (value > 1.0f && value >= 1.2f, c.passes) << "note " << c.note << " gives " << value;
    }
    EXPECT_GT (SemitoneBelowCheck (*a, 45), 1.1f);
    EXPECT_GT (SemitoneAboveCheck (*a, 45), 1.1f);
    EXPECT_EQ (LowPartialCheck (*a, 45), 1.0f);
    EXPECT_GT (OctaveAboveBalance (*a, 45), 0.9f);
    EXPECT_GT (PartialsAboveFloor (*a, 45, 1.05f), 0.7f);
    EXPECT_GT (MaskPeakCoverage (*a, test::noteMask ({ 45 })), 0.75f);
}

TEST_F (HarmonicOf110Hz, ANoteWithoutPartialsGivesNoNumberAndTripsNoThreshold)
{
    const int n = 33; // below every candidate: position 0, no partial bins
    ASSERT_EQ (a->fundamentalBin[n], 0.0f);
    EXPECT_EQ (ClosestPartialDistance (*a, n, 500), 1024);
    EXPECT_EQ (PartialsAboveFloor (*a, n, 1.05f), 0.0f);
    EXPECT_EQ (OctaveBelowCheck (*a, n), 0.0f);
    EXPECT_EQ (SemitoneBelowCheck (*a, n), 0.0f);

    // 0 / 0: the note filters' "below the limit" tests must not fire, and the IEEE comparisons say so.
    const float falling = FallingPartialFraction (*a, n), wins = PeakNeighbourWins (*a, n);
    EXPECT_TRUE (std::isnan (falling));
    EXPECT_TRUE (std::isnan (wins));
    EXPECT_FALSE (falling < 0.499f);
    EXPECT_FALSE (wins <= 0.9f);
    EXPECT_FALSE (wins > 0.9f);
}

TEST (HarmonicFeatures, DipsAreExplainedByANearbyPartialOfAnotherNote)
{
    auto a = blank();
    for (int k = 1; k <= 11; ++k)
    {
        a->harmonicBins[50][k] = 20 * k;
        a->normSpectrum[20 * k] = 1.0f;
    }
    a->normSpectrum[100] = 0.1f; // partial 5 is a dip between partials 4 and 6
    struct Case
    {
        int otherBin;
        bool otherIsSeventhNote;
        float expected;
    };
    const float infinite = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        // clang-format off
        { 102, false, infinite }, { 109, false, infinite }, { 110, false, 5.0f },
        { 90, false, 5.0f },      { 102, true, 5.0f }, // only the six lowest notes of a set count
        // clang-format on
    };
    for (const auto& c : cases)
    {
        auto b = std::make_unique<PeakAnalysis> (*a);
        b->harmonicBins[80][1] = c.otherBin;
        const uint64_t set = c.otherIsSeventhNote ? test::noteMask ({ 50, 30, 31, 32, 33, 34, 80 }) : test::noteMask ({ 50, 80 });
        const float ratio = UnexplainedDipRatio (*b, 50, set);
        EXPECT_EQ (ratio, c.expected) << c.otherBin;
        // The callers flag a note below 1.75; an infinite ratio (nothing unexplained) never is.
        EXPECT_FALSE (ratio < 1.75f);
        EXPECT_TRUE (IsPartialDip (*b, 50, 5, 2.0f));
        EXPECT_FALSE (IsPartialDip (*b, 50, 4, 2.0f));
    }
}

TEST (HarmonicFeatures, SpectrumEdgesReadAsZero)
{
    auto a = blank();
    // Values that an unguarded read past either table would pick up.
    a->sqrtSpectrum[0] = a->sqrtSpectrum[1] = 100.0f;
    a->harmonicBins[80][1] = 1022;
    a->harmonicBins[80][2] = 1023;
    a->normSpectrum[1021] = 1.0f;
    a->normSpectrum[1022] = 3.0f;
    a->normSpectrum[1023] = 2.0f;
    EXPECT_EQ (FallingPartialFraction (*a, 80), 1.0f);

    a->score[91] = 2.0f;
    a->score[90] = 1.0f;
    a->score[0] = 3.0f;
    a->score[1] = 1.5f;
    a->normSpectrum[0] = 100.0f;
    EXPECT_EQ (NoteEnergyContrast (*a, 91), 2.0f);
    EXPECT_EQ (NoteEnergyContrast (*a, 0), 2.0f);
}

TEST (HarmonicFeatures, FixedValuesForNotesTooLowToTest)
{
    auto a = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 11));
    PartialOwners owners;
    PartialOwnerMap (*a, nullptr, 0, owners);
    EXPECT_EQ (OwnedPartialProminence (*a, 51, owners), 10.0f);
    EXPECT_EQ (UpperPartialShareOctave (*a, 60, 12), 10.0f);
    EXPECT_EQ (UpperPartialShareOctave (*a, 51, 1), 10.0f);
    EXPECT_EQ (UpperPartialShareTwelfth (*a, 58, 1), 10.0f);
    EXPECT_EQ (AddedPeakEnergy (*a, 39, 12), 1.0f);
    EXPECT_EQ (OctaveAboveBalance (*a, 73), 1.0f);
    EXPECT_EQ (HalfPointPeakRatio (*a, 60, 6), 0.0f);
    EXPECT_EQ (EvenPartialBalance (*a, 46), 10.0f);
}

TEST (HarmonicFeatures, MaskCoverageOfDegenerateSets)
{
    auto a = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 11));
    EXPECT_EQ (MaskPeakCoverage (*a, 0), 0.0f);
    EXPECT_EQ (MaskPeakCoverage (*a, test::noteMask ({ 40, 45, 47, 50, 52, 57, 60 })), 0.0f) << "more than six notes";
    float levels[200] = {};
    MaskPeakLevels (*a, levels, test::noteMask ({ 40, 45, 47, 50, 52, 57, 60 }));
    for (float l : levels)
        ASSERT_EQ (l, 0.0f);

    // Every bin masked: nothing is explained.
    for (float& m : a->masked)
        m = 1.0f;
    EXPECT_EQ (MaskPeakCoverage (*a, test::noteMask ({ 45 })), 0.0f);

    // A partial beside a masked peak explains it although no unmasked peak is present.
    auto b = blank();
    b->peaks = { 12 };
    b->masked[12] = 1.0f;
    b->harmonicBins[50][1] = 10;
    b->regionAmp[50][1] = 1.0f;
    EXPECT_EQ (MaskPeakCoverage (*b, test::noteMask ({ 50 })), 1.0f);
}

// The comparisons with a level give the checks' own answers, for every note and at levels on either side
// of their values, at the largest float, infinity and not-a-number, on a spectrum and on silence (whose ratios
// are not numbers).
TEST (HarmonicFeatureLevels, EachComparisonWithALevelIsTheChecksOwn)
{
    const auto ringing = test::harmonicSpectrum (110.0, test::binWidth44k, 11);
    auto struck = ringing;
    const auto octave = test::harmonicSpectrum (220.0, test::binWidth44k, 6);
    for (size_t b = 0; b < ringing.size(); ++b)
        struck[b] += 0.4f * octave[b];
    const std::vector<float> silence (ringing.size(), 0.0f);
    struct Case
    {
        const char* name;
        const std::vector<float>* now;
        const std::vector<float>* earlier;
    } const cases[] = { { "struck", &struck, &ringing }, { "ringing", &ringing, nullptr }, { "silence", &silence, &silence } };
    for (const auto& c : cases)
    {
        auto a = test::analyse (*c.now);
        a->earlierRoot = c.earlier != nullptr ? c.earlier->data() : nullptr;
        // The frame's rises worked out once; a value left over from another frame must not be read.
        std::vector<float> added (PeakAnalysis::binCount, std::numeric_limits<float>::quiet_NaN());
        RiseOverEarlierRoot (*a, added.data());
        for (int n = 28; n <= 91; ++n)
        {
            const float rise = OctaveBelowRiseCheck (*a, n), fifth = FifthBelowCheck (*a, n),
                        octaveBelow = OctaveBelowCheck (*a, n), twelfth = TwelfthBelowCheck (*a, n);
            for (const float level : { 0.0f, 0.9f, 1.0f, 1.2f, 2.0f, rise, fifth, octaveBelow, twelfth, FLT_MAX,
                                       std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
            {
                EXPECT_EQ (OctaveBelowRiseReaches (*a, n, level), rise >= level) << c.name << " note " << n;
                EXPECT_EQ (OctaveBelowRiseReaches (*a, added.data(), n, level), rise >= level) << c.name << " note " << n;
                EXPECT_EQ (FifthBelowExceeds (*a, n, level), level < fifth) << c.name << " note " << n;
                EXPECT_EQ (OctaveBelowExceeds (*a, n, level), level < octaveBelow) << c.name << " note " << n;
                EXPECT_EQ (TwelfthBelowExceeds (*a, n, level), level < twelfth) << c.name << " note " << n;
            }
        }
    }
}

// The comparison over a frame's rises worked out once is the median of the ratio list, for fundamentals from under
// a bin to past the spectrum (a partial's bin over its number, so fractions too), among them those whose last
// partial within the spectrum has its upper point past it, on rises that round, with zeros (ratios that are not
// numbers) in some frames, at levels on the median and one float either side; its rises read four in a gather and
// bin by bin.
TEST (OctaveBelowRise, TheComparisonOverAFramesRisesIsTheMedianOfItsRatios)
{
    auto a = blank();
    std::vector<float> earlier (PeakAnalysis::binCount, 0.0f);
    a->earlierRoot = earlier.data();
    std::fill (std::begin (a->floor), std::end (a->floor), 0.0f);
    std::mt19937 rng (81);
    std::uniform_real_distribution<float> rise (0.05f, 1.0f);
    const int n = 50;
    for (int trial = 0; trial < 400; ++trial)
    {
        for (auto& x : a->sqrtSpectrum)
            x = trial % 10 == 0 && rng() % 40 == 0 ? 0.0f : rise (rng);
        const int k = 1 + trial % 11, bin = trial < 60 ? 1 + trial % 14 : 1 + (int) (rng() % 1100);
        std::fill (std::begin (a->harmonicBins[n]), std::end (a->harmonicBins[n]), 0);
        a->harmonicBins[n][k] = bin;
        std::vector<float> added (PeakAnalysis::binCount);
        RiseOverEarlierRoot (*a, added.data());
        const float median = OctaveBelowRiseCheck (*a, n);
        for (const float level : { std::nextafter (median, 0.0f), median, std::nextafter (median, 10.0f), 1.0f })
            for (const SumLanes width : { SumLanes::widest, SumLanes::four })
                ASSERT_EQ (OctaveBelowRiseReaches (*a, added.data(), n, level, width), OctaveBelowRiseReaches (*a, n, level))
                    << "fundamental " << bin << "/" << k << ", level " << level << ", trial " << trial << ", widest "
                    << (width == SumLanes::widest);
    }
}

// Each lower-note contrast compared with a level is that level against the median of its ratio list (the check's
// own value), on random spectra, some with zeros (ratios that are infinite or not numbers), for fundamentals from
// under a bin to past the spectrum (a partial's bin over its number, so fractions too), at levels on the median
// and one float either side, at the largest float, infinity and not-a-number.
TEST (HarmonicFeatureLevels, EachLowerNoteContrastWithALevelIsItsMediansOnRandomFrames)
{
    struct Contrast
    {
        const char* name;
        float (*check) (const PeakAnalysis&, int);
        bool (*exceeds) (const PeakAnalysis&, int, float);
    } const contrasts[] = { { "fifth", FifthBelowCheck, FifthBelowExceeds },
                            { "octave", OctaveBelowCheck, OctaveBelowExceeds },
                            { "twelfth", TwelfthBelowCheck, TwelfthBelowExceeds } };
    auto a = blank();
    std::mt19937 rng (83);
    std::uniform_real_distribution<float> magnitude (0.05f, 1.0f);
    const int n = 50;
    for (int trial = 0; trial < 600; ++trial)
    {
        for (auto& x : a->sqrtSpectrum)
            x = trial % 5 == 0 && rng() % 30 == 0 ? 0.0f : magnitude (rng);
        const int k = 1 + trial % 11, bin = trial < 60 ? 1 + trial % 14 : 1 + (int) (rng() % 1100);
        std::fill (std::begin (a->harmonicBins[n]), std::end (a->harmonicBins[n]), 0);
        a->harmonicBins[n][k] = bin;
        for (const auto& c : contrasts)
        {
            const float median = c.check (*a, n);
            for (const float level : { std::nextafter (median, 0.0f), median, std::nextafter (median, 10.0f), 1.0f, FLT_MAX,
                                       std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
                ASSERT_EQ (c.exceeds (*a, n, level), level < median)
                    << c.name << ", fundamental " << bin << "/" << k << ", level " << level << ", trial " << trial;
        }
    }
}

// A ringing A2 (45) and the frames three hops later: an A3 string (57) struck over it, the A2 alone grown
// louder, and nothing changed. 57's partials are the A2's even ones in every frame.
TEST (OctaveBelowRise, AnOctaveStringStruckOverItsLowerOctaveRisesOutOfTheHalfWayPoints)
{
    const auto ringing = test::harmonicSpectrum (110.0, test::binWidth44k, 11);
    auto struck = ringing, louder = ringing;
    const auto octave = test::harmonicSpectrum (220.0, test::binWidth44k, 6);
    for (size_t b = 0; b < ringing.size(); ++b)
    {
        struck[b] += 0.4f * octave[b];
        louder[b] *= 2.0f;
    }
    struct Case
    {
        const char* name;
        const std::vector<float>* now;
        bool risesOut;
    } const cases[] = { { "struck", &struck, true }, { "louder", &louder, false }, { "unchanged", &ringing, false } };
    for (const auto& c : cases)
    {
        auto a = test::analyse (*c.now);
        EXPECT_EQ (OctaveBelowRiseCheck (*a, 57), 0.0f) << c.name << ": no earlier spectrum";
        a->earlierRoot = ringing.data();
        const float rise = OctaveBelowRiseCheck (*a, 57);
        EXPECT_EQ (rise >= 2.0f, c.risesOut) << c.name << " gives " << rise;
        // By level the struck octave is no better than the lower string's own partials.
        EXPECT_LT (OctaveBelowCheck (*a, 57), 1.33f) << c.name;
    }
}

} // namespace
} // namespace strumvex
