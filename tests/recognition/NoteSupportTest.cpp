#include "RecognitionFixtures.h"
#include "common/NoteMask.h"

#include "recognition/HarmonicFeatures.h"
#include "recognition/NoteSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
class PluckedA2Frame : public ::testing::TestWithParam<double>
{
protected:
    std::unique_ptr<PeakAnalysis> a = test::analysedPluckedA2 (GetParam());
};

TEST_P (PluckedA2Frame, TheClearWinnerPassesByTheShortcutAndItsOctaveFailsTheOctaveTests)
{
    ASSERT_EQ (a->candidates[0].second, 45);
    EXPECT_EQ (a->onsetHeld[45], 0.0f);
    EXPECT_TRUE (IsNoteSupported (*a, 45, 0, false));
    for (bool top : { false, true })
        for (bool inner : { false, true })
            if (! (top && inner))
                EXPECT_FALSE (PassesOctaveTests (*a, 57, top, inner)) << top << inner;
}

TEST_P (PluckedA2Frame, WithoutOnsetEvidenceAContextOrAWeakLeadFails)
{
    // With a context (or when not the clear winner) there is no shortcut, and no onset evidence.
    EXPECT_FALSE (IsNoteSupported (*a, 45, test::noteMask ({ 52 }), false));
    EXPECT_FALSE (IsNoteSupported (*a, 57, 0, false));
    a->onsetHeld[45] = 0.75f;
    // Octave results are kept per frame and kind.
    IsNoteSupported (*a, 45, test::noteMask ({ 40 }), false);
    EXPECT_NE (a->supportWork[1][45], 0.0f);
}

TEST_P (PluckedA2Frame, ANoteMissingFromTheAcceptedListIsNeverSupported)
{
    a->onsetHeld[45] = 1.0f;
    ASSERT_TRUE (IsLocalPartialMaximum (*a, 45, 0));
    ASSERT_TRUE (IsNoteSupported (*a, 45, test::noteMask ({ 33 }), false));
    ASSERT_TRUE (IsNoteSupported (*a, 45, 0, true));
    a->accepted.clear();
    EXPECT_FALSE (IsLocalPartialMaximum (*a, 45, 0));
    EXPECT_FALSE (IsNoteSupported (*a, 45, test::noteMask ({ 33 }), false));
    EXPECT_FALSE (IsNoteSupported (*a, 45, 0, true));
    // The shortcut for a lone clear winner reads the candidates only.
    EXPECT_TRUE (IsNoteSupported (*a, 45, 0, false));
}

INSTANTIATE_TEST_SUITE_P (Rates, PluckedA2Frame, ::testing::Values (44100.0, 48000.0));

TEST (NoteSupport, InnerVoice)
{
    const int n = 60;
    struct Case
    {
        uint64_t context;
        bool inner;
    } cases[] = {
        { test::noteMask ({ n - 4, n + 8 }), true },
        { test::noteMask ({ n - 7, n + 5 }), true },
        { test::noteMask ({ n - 8, n + 4 }), true },
        { test::noteMask ({ n - 3, n + 8 }), false },
        { test::noteMask ({ n - 4, n + 9 }), false },
        { test::noteMask ({ n - 7, n + 6 }), false },
        { test::noteMask ({ n - 8, n + 5 }), false },
        { test::noteMask ({ n - 5 }), false },
        { 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (IsInnerVoice (n, c.context), c.inner) << std::hex << c.context;
}

// A hand-made record: notes 40 and 52 with partial bins in a few peak regions.
std::unique_ptr<PeakAnalysis> twoNotes()
{
    auto a = std::make_unique<PeakAnalysis>();
    std::fill (std::begin (a->peakOfBin), std::end (a->peakOfBin), 0);
    std::fill (std::begin (a->masked), std::end (a->masked), 0.0f);
    // Regions: 1 = bins 10..14, 2 = 15..24, 3 = 25..39.
    for (int b = 10; b < 15; ++b)
        a->peakOfBin[b] = 1;
    for (int b = 15; b < 25; ++b)
        a->peakOfBin[b] = 2;
    for (int b = 25; b < 40; ++b)
        a->peakOfBin[b] = 3;
    for (auto* table : { &a->harmonicBins })
        for (auto& row : *table)
            std::fill (std::begin (row), std::end (row), 0);
    for (int n = 0; n < PeakAnalysis::noteCount; ++n)
        for (int k = 0; k < PeakAnalysis::partialCount; ++k)
            a->partialAmp[n][k] = a->regionAmp[n][k] = 0.0f;
    const int bins40[] = { 0, 12, 20, 30 }, bins52[] = { 0, 21, 33 };
    for (int k = 1; k <= 3; ++k)
    {
        a->harmonicBins[40][k] = bins40[k];
        a->partialAmp[40][k] = a->regionAmp[40][k] = 1.0f / (float) k;
    }
    for (int k = 1; k <= 2; ++k)
    {
        a->harmonicBins[52][k] = bins52[k];
        a->partialAmp[52][k] = a->regionAmp[52][k] = 2.0f;
    }
    return a;
}

TEST (NoteSupport, OwnerMapMarksWholeRegionsAndSharedOnes)
{
    auto a = twoNotes();
    PartialOwners owners;
    const int notes[] = { 40, 52 };
    PartialOwnerMap (*a, notes, 2, owners);
    EXPECT_EQ (owners.At (10), 40);
    EXPECT_EQ (owners.At (14), 40);
    EXPECT_EQ (owners.At (15), -1); // 40's second and 52's first partial share region 2
    EXPECT_EQ (owners.At (24), -1);
    EXPECT_EQ (owners.At (25), -1); // 40's third and 52's second share region 3
    EXPECT_EQ (owners.At (9), 0);
    EXPECT_EQ (owners.At (40), 0);

    EXPECT_FLOAT_EQ (OwnedPartialSum (*a, 40, nullptr), 1.0f + 0.5f + 1.0f / 3.0f);
    const int only52[] = { 52 };
    PartialOwnerMap (*a, only52, 1, owners);
    EXPECT_FLOAT_EQ (OwnedPartialSum (*a, 40, &owners), 1.0f);
    EXPECT_EQ (OwnedPartialSum (*a, 41, nullptr), 0.0f);
}

// The rule bin by bin: each partial marks the whole run of bins around its bin that share its region number,
// with its note, or with -1 where a partial marked that run already.
std::vector<int32_t> ownersByTheRuns (const PeakAnalysis& a, const std::vector<int>& notes)
{
    std::vector<int32_t> map (PeakAnalysis::binCount, 0);
    for (int note : notes)
        for (int k = 1; k <= 11; ++k)
        {
            const int b = a.harmonicBins[note][k];
            if (b <= 0 || b >= PeakAnalysis::binCount)
                continue;
            const int32_t mark = map[(size_t) b] != 0 ? -1 : note;
            int lo = b, hi = b;
            while (lo > 0 && a.peakOfBin[lo - 1] == a.peakOfBin[b])
                --lo;
            while (hi + 1 < PeakAnalysis::binCount && a.peakOfBin[hi + 1] == a.peakOfBin[b])
                ++hi;
            std::fill (map.begin() + lo, map.begin() + hi + 1, mark);
        }
    return map;
}

TEST (NoteSupport, TheOwnersOfAnAnalysedFrameAreThoseOfItsRegionRunsBinByBin)
{
    constexpr int bins = PeakAnalysis::binCount;
    // A first region 30 bins wide and a peak at every other bin past it, more than the analysis keeps: the
    // bins past its last region read 0, as its first region's do, but are a run of their own.
    std::vector<float> capped (bins);
    for (int b = 0; b < bins; ++b)
        capped[(size_t) b] = b < 30 ? 1.0f + (float) b : (b % 2 == 0 ? 40.0f : 35.0f);
    // One peak: every bin in the first region.
    std::vector<float> single (bins);
    for (int b = 0; b < bins; ++b)
        single[(size_t) b] = 100.0f - std::fabs ((float) b - 300.0f) * 0.05f;
    const struct
    {
        const char* name;
        std::vector<float> spectrum;
    } frames[] = {
        { "over the region cap", capped },
        { "one region", single },
        { "harmonic", test::harmonicSpectrum (110.0, test::binWidth44k, 11) },
    };
    // Partial bins: in the first region, past the last one, two notes in one region, a note twice in one
    // region, then drawn at random.
    const std::vector<std::vector<int>> fixedBins = {
        { 3, 12, 29, 500, 1000 }, { 5, 600, 601, 1023 }, { 31, 32, 33, 40, 41 }, { 400, 401, 402, 403 }
    };
    PartialOwners owners; // reused across the cases: nothing of an earlier set may stay in it
    uint32_t seed = 7;
    const auto draw = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (int) (seed >> 22); // 0 .. 1023
    };
    for (const auto& frame : frames)
    {
        PeakAnalysis a;
        analysePeaks (a, frame.spectrum.data(), 44100, 1, 1.5f);
        for (int trial = 0; trial < 40; ++trial)
        {
            std::vector<int> notes;
            const int count = trial < 4 ? 4 : 1 + trial % 7;
            for (int i = 0; i < count; ++i)
            {
                const int note = 28 + (trial * 11 + i * 5) % 64;
                if (std::find (notes.begin(), notes.end(), note) != notes.end())
                    continue;
                notes.push_back (note);
                for (int k = 1; k <= 11; ++k)
                    a.harmonicBins[note][k] = trial < 4 && i == 0
                                                  ? (k <= (int) fixedBins[(size_t) trial].size()
                                                         ? fixedBins[(size_t) trial][(size_t) k - 1]
                                                         : 0)
                                                  : (k % 5 == 4 ? 0 : draw());
            }
            if (trial < 4)
                for (size_t i = 1; i < notes.size(); ++i)
                    for (int k = 1; k <= 11; ++k)
                        a.harmonicBins[notes[i]][k] = fixedBins[(trial + i) % fixedBins.size()][(size_t) k % 4];
            PartialOwnerMap (a, notes.data(), (int) notes.size(), owners);
            const auto expected = ownersByTheRuns (a, notes);
            for (int b = 0; b < bins; ++b)
                ASSERT_EQ (owners.At (b), expected[(size_t) b]) << frame.name << ", trial " << trial << ", bin " << b;
        }
    }
}

TEST (NoteSupport, UnexplainedShare)
{
    auto a = twoNotes();
    EXPECT_EQ (UnexplainedPartialShare (*a, 0, 40), 1.0f);
    // 52 explains regions 2 and 3 at 2.0; 40 rises above nothing there, and 1.0 in region 1.
    EXPECT_FLOAT_EQ (UnexplainedPartialShare (*a, test::noteMask ({ 52 }), 40), 0.5f);
    EXPECT_EQ (UnexplainedPartialShare (*a, test::noteMask ({ 52 }), 52), 0.0f);
    // A set that explains nothing lets every note pass.
    EXPECT_TRUE (std::isinf (UnexplainedPartialShare (*a, test::noteMask ({ 60 }), 40)));
    // Masked partials explain nothing.
    std::fill (a->masked + 15, a->masked + 40, 1.0f);
    EXPECT_TRUE (std::isinf (UnexplainedPartialShare (*a, test::noteMask ({ 52 }), 40)));
}
// An A3 string (57) struck over a ringing A2 (45), three frames after the A2 alone: by level it stands no
// higher out of the A2's partials than A2's own even partials, and it was accepted before the A2 was.
TEST (NoteSupport, AnOctaveThatRoseOutOfTheHalfWayPointsIsNoPartialOfTheNoteBelow)
{
    const auto ringing = test::harmonicSpectrum (110.0, test::binWidth44k, 11);
    auto struck = ringing;
    const auto octave = test::harmonicSpectrum (220.0, test::binWidth44k, 6);
    for (size_t b = 0; b < ringing.size(); ++b)
        struck[b] += 0.4f * octave[b];
    struct Case
    {
        bool risen, earlier, partial;
    } const cases[] = { { false, false, true }, { true, false, true }, { false, true, true }, { true, true, false } };
    for (const auto& c : cases)
    {
        auto a = test::analyse (struck);
        a->risenNotes = c.risen ? uint64_t { 1 } << (57 - 28) : 0;
        a->earlierRoot = c.earlier ? ringing.data() : nullptr;
        EXPECT_EQ (SoundsAsUpperPartialsOf (*a, 57, 45, false, true), c.partial) << c.risen << c.earlier;
    }
}

// A ringing A2 (45) whose 2nd partial stands as high as its 1st, as a bright pluck's or a chord's other string's
// on that bin leaves it, with an A3 (57) new to the set: unchanged from the earlier frames it is that 2nd partial;
// an A3 string struck over it lifts its partials out of the half-way points.
TEST (NoteSupport, AnOctaveOverAStrongSecondPartialThatDidNotRiseIsThatPartialInAStrumsFrames)
{
    const auto ringing = test::harmonicSpectrum (110.0, test::binWidth44k, 11);
    auto bright = ringing;
    const auto second = (size_t) std::lround (220.0 / test::binWidth44k);
    bright[second] = 0.9f;
    auto struck = bright;
    const auto octave = test::harmonicSpectrum (220.0, test::binWidth44k, 6);
    for (size_t b = 0; b < ringing.size(); ++b)
        struck[b] += 0.4f * octave[b];
    struct Case
    {
        const char* what;
        const std::vector<float>* now;
        const std::vector<float>* earlier;
        bool partial;
    } const cases[] = { { "unchanged", &bright, &bright, true },
                        { "no earlier frame", &bright, nullptr, true },
                        { "struck over it", &struck, &bright, false } };
    for (const auto& c : cases)
    {
        auto a = test::analyse (*c.now);
        a->earlierRoot = c.earlier != nullptr ? c.earlier->data() : nullptr;
        EXPECT_EQ (SoundsAsUpperPartialsOf (*a, 57, 45, false, false), c.partial) << c.what;
    }
}

// A low string in a strum: its third-way points hold another string's partials. Below the B3 no string plays
// the note a twelfth down, so a top note there is not held to that contrast; above, it is.
TEST (NoteSupport, ATopNoteIsHeldToTheTwelfthContrastOnlyWhereAStringPlaysTheTwelfthBelow)
{
    struct Case
    {
        int note;
        bool top, filled, passes;
    } const cases[] = { { 43, true, true, true },
                        { 50, true, true, true },
                        { 43, false, true, false },
                        { 62, true, true, false },
                        { 62, true, false, true } };
    for (const auto& c : cases)
    {
        const double f0 = 440.0 * std::pow (2.0, (c.note - 69) / 12.0) / test::binWidth44k;
        std::vector<float> spectrum (1024, 0.001f);
        auto put = [&spectrum] (double bin, float v) {
            const auto b = (size_t) std::lround (bin);
            if (b >= 1 && b + 1 < spectrum.size() && spectrum[b] < v)
            {
                spectrum[b] = v;
                spectrum[b - 1] = std::max (spectrum[b - 1], 0.5f * v);
                spectrum[b + 1] = std::max (spectrum[b + 1], 0.5f * v);
            }
        };
        auto level = [] (int k) { return (k % 2 == 0 || k == 11 ? 0.5f : 1.0f) / (float) k; };
        for (int k = 1; k <= 11; ++k)
            put (k * f0, level (k));
        for (int k = 1; k <= 11; ++k)
            if (c.filled && (k % 2 == 0 || k == 11))
                for (int side : { -1, 1 })
                    put ((3 * k + side) * f0 / 3.0, 0.95f * level (k));
        auto a = test::analyse (spectrum);
        if (c.filled)
            ASSERT_LT (TwelfthBelowCheck (*a, c.note), 1.1f) << c.note;
        EXPECT_EQ (PassesOctaveTests (*a, c.note, c.top, false), c.passes) << c.note << c.top << c.filled;
    }
}

} // namespace
} // namespace strumvex
