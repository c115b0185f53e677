#include "recognition/TrackedNotes.h"

#include "recognition/ChordDecisionSteps.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "recognition/HarmonicFeatures.h"
#include "recognition/NoteHypothesis.h"
#include "dsp/STFT.h"
#include "RecognitionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace strumvex
{
namespace
{
std::vector<float> sine (double hz, double rate, int count)
{
    std::vector<float> x ((size_t) count);
    for (int i = 0; i < count; ++i)
        x[(size_t) i] = (float) std::sin (2.0 * M_PI * hz * i / rate);
    return x;
}

/** A frame input over an analysis, every note aged `age`. */
struct Input
{
    explicit Input (const PeakAnalysis& a, uint64_t mask, int singleNote, uint8_t age = 10)
    {
        std::fill (std::begin (ages), std::end (ages), age);
        in.mask = mask;
        in.ages = ages;
        in.binWidth = a.binWidth;
        in.singleNoteTracking = singleNote;
        in.pitchKeyedAges = singleNote;
        in.analysis = &a;
        in.partialAmps = amps;
        in.sampleRate = 44100.0;
    }

    uint8_t ages[92];
    float amps[92][12] = {};
    TrackedNoteInput in;
};

/** A voice on note 45, 20 frames old, whose last pitches are given newest first (the rest 45). */
OstinelFrame::Voice& addVoice (OstinelFrame& frame, int id, int note, std::vector<float> newestFirst = {})
{
    EXPECT_TRUE (frame.AddVoice (id, -1, note, 100.0f, false));
    auto& v = frame.voices[frame.numVoices - 1];
    v.age = 20;
    for (int i = (int) newestFirst.size() - 1; i >= 0; --i)
        v.pitchHistory.Push (newestFirst[(size_t) i]);
    return v;
}

TEST (TrackedNotes, HarmonicFloatGreaterOrdersDescending)
{
    std::vector<float> values { 0.5f, 3.0f, -1.0f, 3.0f, 2.0f };
    std::sort (values.begin(), values.end(), HarmonicFloatGreater);
    EXPECT_EQ (values, (std::vector<float> { 3.0f, 3.0f, 2.0f, 0.5f, -1.0f }));
    EXPECT_FALSE (HarmonicFloatGreater (1.0f, 1.0f));
}

TEST (TrackedNotes, RefinePeriodFindsTheSinePeriod)
{
    STFT stft (1152, 8192, 8, false);
    const auto x = sine (110.0, 44100.0, 2048);
    stft.PushSamples (x.data(), (uint32_t) x.size(), 1.0f);
    EXPECT_NEAR (RefinePeriod (stft, 400.9f), 400.9f, 0.5f);
    EXPECT_NEAR (RefinePeriod (stft, 396.0f), 400.9f, 0.5f); // a guess 1 % off still lands on the period
    EXPECT_EQ (RefinePeriod (stft, 580.0f), 580.0f);         // longer than half the window
    EXPECT_EQ (RefinePeriod (stft, 0.0f), 0.0f);

    // A guess of 400.9 searches the lags 393 to 409: a period on the last of them is found, and where every
    // lag matches alike (a constant) the shortest is taken.
    std::vector<float> lastLag (2048), constant (2048, 0.25f);
    for (size_t i = 0; i < lastLag.size(); ++i)
        lastLag[i] = (float) std::sin (2.0 * M_PI * (double) i / 409.0);
    for (const auto& [history, expected] : { std::pair { &lastLag, 409.0f }, std::pair { &constant, 393.0f } })
    {
        STFT searched (1152, 8192, 8, false);
        searched.PushSamples (history->data(), (uint32_t) history->size(), 1.0f);
        EXPECT_EQ (RefinePeriod (searched, 400.9f), expected);
    }

    // A window too short for the compared samples plus a lag: nothing is read before its start.
    STFT shortWindow (600, 1024, 8, false);
    shortWindow.PushSamples (x.data(), 600, 1.0f);
    EXPECT_EQ (RefinePeriod (shortWindow, 250.0f), 250.0f);
}

// The period search gives the lag-by-lag search's result to the bit: guesses whose lag ranges hold 1 to 41
// lags (none a whole number of the groups measured together, some shorter than one), over a noisy tone, a
// history whose every lag matches alike, one holding a not-a-number or an infinity among the compared samples
// or only among the lagged ones, and windows that leave room for few lags; on two lanes and on four.
TEST (TrackedNotes, RefinePeriodIsTheLagByLagSearch)
{
    const auto plain = [] (const STFT& stft, float period) {
        const int windowLength = (int) stft.GetWindowLength();
        if (! (period > 0.0f))
            return period;
        const int K = (int) (0.5 * windowLength / (1.02 * period));
        if (K <= 0)
            return period;
        const double L = K * (double) period;
        const int centre = (int) std::floor (L + 0.5), halfRange = (int) std::floor (0.02 * L + 0.5);
        const int compared = std::min (512, windowLength);
        const int first = std::max (centre - halfRange, 1), last = std::min (centre + halfRange, windowLength - compared);
        const float* x = stft.GetSamples();
        double best = 100000.0;
        int bestLag = -1;
        for (int t = first; t <= last; ++t)
        {
            double d = 0.0;
            for (int i = windowLength - compared; i < windowLength; ++i)
            {
                const double diff = (double) x[i] - (double) x[i - t];
                d += diff * diff;
            }
            if (d < best)
            {
                best = d;
                bestLag = t;
            }
        }
        return bestLag < 0 ? period : (float) bestLag / (float) K;
    };
    std::vector<float> noisy = sine (110.0, 44100.0, 2048);
    uint32_t seed = 7;
    for (auto& v : noisy)
    {
        seed = seed * 1664525u + 1013904223u;
        v = 0.3f * v + (float) (seed >> 8) / 16777216.0f - 0.5f;
    }
    std::vector<float> constant (2048, 0.25f), nanCompared = noisy, infLagged = noisy, nanLagged = noisy;
    nanCompared[2047] = std::numeric_limits<float>::quiet_NaN();
    infLagged[900] = std::numeric_limits<float>::infinity();
    nanLagged[1000] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float>* histories[] = { &noisy, &constant, &nanCompared, &infLagged, &nanLagged };
    for (uint32_t window : { 1152u, 2048u, 540u, 600u })
        for (size_t h = 0; h < std::size (histories); ++h)
        {
            STFT stft (window, 8192, 8, false);
            stft.PushSamples (histories[h]->data(), 2048, 1.0f);
            for (float period = 3.0f; period < 1100.0f; period *= 1.031f)
                for (PeriodSearchLanes lanes : { PeriodSearchLanes::two, PeriodSearchLanes::four })
                {
                    const float expected = plain (stft, period), got = RefinePeriod (stft, period, lanes);
                    ASSERT_EQ (std::bit_cast<uint32_t> (got), std::bit_cast<uint32_t> (expected))
                        << "window " << window << ", history " << h << ", period " << period << ", lanes "
                        << (lanes == PeriodSearchLanes::two ? 2 : 4);
                }
        }
}

TEST (TrackedNotes, NoteSetFitMeasuresExplainedRegions)
{
    auto lone = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 8));
    EXPECT_EQ (NoteSetFit (*lone, 0), 0.0f);
    EXPECT_EQ (NoteSetFit (*lone, NoteBit (45)), 1.0f);

    auto spectrum = test::harmonicSpectrum (110.0, test::binWidth44k, 8);
    const auto other = test::harmonicSpectrum (163.0, test::binWidth44k, 8);
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = std::max (spectrum[i], other[i]);
    auto mixed = test::analyse (spectrum);
    const float fit = NoteSetFit (*mixed, NoteBit (45));
    EXPECT_GT (fit, 0.0f);
    EXPECT_LT (fit, 1.0f);
}

// The decision state's kept fit is NoteSetFit of the analysis in hand for the set asked: asked of another set, of
// another analysis, or of the same record refilled with the next frame (once told), it is measured again.
TEST (TrackedNotes, TheKeptFitIsTheFitOfTheSetAskedOnTheFrameInHand)
{
    auto spectrum = test::harmonicSpectrum (110.0, test::binWidth44k, 8);
    const auto other = test::harmonicSpectrum (163.0, test::binWidth44k, 8);
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = std::max (spectrum[i], other[i]);
    const auto lone = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 8));
    const auto mixed = test::analyse (spectrum);
    const uint64_t sets[] = { NoteBit (45), NoteBit (45) | NoteBit (52), 0, NoteBit (45) };
    const float mixedFit = NoteSetFit (*mixed, NoteBit (45));
    ASSERT_NE (mixedFit, NoteSetFit (*lone, NoteBit (45)));

    ChordDecisionState s;
    PeakAnalysis frame = *lone;
    s.analysis = &frame;
    for (const uint64_t set : sets)
        EXPECT_EQ (s.FitOf (set), NoteSetFit (frame, set)) << set;
    s.analysis = mixed.get();
    EXPECT_EQ (s.FitOf (NoteBit (45)), mixedFit);
    s.analysis = &frame;
    EXPECT_EQ (s.FitOf (NoteBit (45)), NoteSetFit (*lone, NoteBit (45)));
    frame = *mixed;
    s.ForgetFit();
    EXPECT_EQ (s.FitOf (NoteBit (45)), mixedFit);
}

// The fit is the plain rule's bit for bit: each unexplained region looks for an explained one among six
// regions either side. Chords over noise of several levels, with note sets of one to six notes, partly
// outside what sounds.
TEST (TrackedNotes, NoteSetFitIsThePlainRuleBitForBit)
{
    const auto plain = [] (const PeakAnalysis& a, uint64_t mask) {
        float levels[PeakAnalysis::maxPeaks] = {};
        MaskPeakLevels (a, levels, mask);
        const int regions = (int) std::min (a.peaks.size(), (size_t) PeakAnalysis::maxPeaks);
        auto regionSum = [&] (int r, float cap) {
            float sum = 0.0f;
            for (int x = a.leftEdges[(size_t) r]; x < a.rightEdges[(size_t) r]; ++x)
                sum += std::min (cap, a.sqrtSpectrum[x]);
            return sum;
        };
        float explained = 0.0f, unexplained = 0.0f;
        int explainedCount = 0, unexplainedCount = 0;
        for (int r = 0; r < regions; ++r)
            if (levels[r] > 0.0f)
            {
                explained += regionSum (r, levels[r]);
                ++explainedCount;
            }
        for (int r = 0; r < regions; ++r)
        {
            bool near = false;
            for (int o = std::max (0, r - 6); o <= std::min (regions - 1, r + 6); ++o)
                near = near || levels[o] > 0.0f;
            if (! (levels[r] > 0.0f) && near)
            {
                unexplained += regionSum (r, HUGE_VALF);
                ++unexplainedCount;
            }
        }
        if (explained <= 0.0f)
            return 0.0f;
        if (unexplained <= 0.0f)
            return 1.0f;
        const float meanExplained = explained / (float) explainedCount;
        return meanExplained / (unexplained / (float) unexplainedCount + meanExplained);
    };
    std::mt19937 rng (78);
    std::uniform_int_distribution<int> note (28, 91), size (1, 6);
    for (int trial = 0; trial < 60; ++trial)
    {
        // clang-format off
        std::uniform_real_distribution<float> noise (0.0f, trial % 3 == 0 ? 0.0f : trial % 3 == 1 ? 0.01f : 0.2f);
        // clang-format on
        std::vector<float> spectrum (1024);
        for (auto& v : spectrum)
            v = noise (rng);
        std::vector<int> sounding;
        for (int i = size (rng); i > 0; --i)
        {
            sounding.push_back (note (rng));
            const auto h = test::harmonicSpectrum (PitchToFrequency ((float) sounding.back()), test::binWidth44k, 10);
            for (size_t i2 = 0; i2 < spectrum.size(); ++i2)
                spectrum[i2] = std::max (spectrum[i2], h[i2]);
        }
        const auto a = test::analyse (spectrum, trial % 2 == 1);
        for (int set = 0; set < 8; ++set)
        {
            uint64_t mask = 0;
            for (int i = size (rng); i > 0; --i)
                mask |= NoteBit (set % 2 == 0 ? sounding[(size_t) i % sounding.size()] : note (rng));
            ASSERT_EQ (std::bit_cast<uint32_t> (NoteSetFit (*a, mask)), std::bit_cast<uint32_t> (plain (*a, mask)))
                << "trial " << trial << ", set " << set;
        }
    }
}

TEST (TrackedNotes, PitchNearNoteTakesTheQualifyingFundamental)
{
    auto a = test::analyse (test::harmonicSpectrum (112.0, test::binWidth44k, 11));
    const float expected = FrequencyToPitch (a->fundamentalBin[45] * a->binWidth);
    struct Case
    {
        float x, tolerance, pitch;
    } cases[] = {
        { 45.0f, 0.04f, expected },
        { 45.3f, 0.04f, expected },
        { 27.6f, 0.04f, 0.0f },   // no fundamental below the salience range
        { 91.4f, 5000.0f, 0.0f }, // the neighbour above lies outside the tables
        { 0.2f, 5000.0f, 0.0f },  // and the one below
    };
    for (const auto& c : cases)
        EXPECT_NEAR (PitchNearNote (*a, c.x, 0, c.tolerance).pitch, c.pitch, 0.01f) << c.x;
}

TEST (TrackedNotes, EightVoicesTakeNoMoreButTheIdsAdvance)
{
    auto a = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 11));
    OstinelFrame frame;
    uint64_t mask = NoteBit (70);
    for (int i = 0; i < 8; ++i)
    {
        addVoice (frame, 500 + i, 40 + i);
        mask |= NoteBit (40 + i);
    }
    Input input (*a, mask, 0);
    const int before = NextVoiceId();
    updateTrackedNotes (frame, input.in);
    EXPECT_EQ (NextVoiceId(), before + 2);
    ASSERT_EQ (frame.numVoices, 8);
    EXPECT_FALSE (frame.HasNote (70));

    // Below eight the new note gets a voice.
    frame.RemoveVoiceAt (0);
    input.in.mask &= ~NoteBit (40);
    updateTrackedNotes (frame, input.in);
    EXPECT_EQ (frame.numVoices, 8);
    EXPECT_TRUE (frame.HasNote (70));
}

TEST (TrackedNotes, SingleNoteSlidesStartVoicesAndBendsContinue)
{
    struct Case
    {
        const char* what;
        std::vector<float> history; // the voice's pitches, newest first
        double sounding;            // frequency in the spectrum, as a pitch
        int decided;
        bool sameVoice;
    } cases[] = {
        { "a slow bend under 0.8 semitone", { 45.5f, 45.4f, 45.3f, 45.2f, 45.1f, 45.0f, 45.0f, 45.0f }, 45.6, 46, true },
        { "a steady note", {}, 45.0, 45, true },
        { "a slide of two semitones in three frames", { 46.8f, 46.0f, 45.0f }, 47.0, 47, false },
        { "a slide of two semitones within seven frames", { 46.9f, 46.8f, 46.5f, 46.0f, 45.6f, 45.3f }, 47.0, 47, false },
        { "a pitch a semitone off the decided note, which stays", { 45.9f }, 46.0, 45, true },
    };
    for (const auto& c : cases)
    {
        auto a = test::analyse (test::harmonicSpectrum (PitchToFrequency (c.sounding), test::binWidth44k, 11));
        OstinelFrame frame;
        addVoice (frame, 700, 45, c.history);
        Input input (*a, NoteBit (c.decided), 2, 20);
        updateTrackedNotes (frame, input.in);
        ASSERT_EQ (frame.numVoices, 1) << c.what;
        EXPECT_EQ (frame.voices[0].id == 700, c.sameVoice) << c.what;
        if (c.sameVoice)
            EXPECT_NEAR (frame.voices[0].GetPitch(), c.sounding, 0.2) << c.what;
        else
            EXPECT_EQ (frame.voices[0].note, c.decided) << c.what;
    }
}

TEST (TrackedNotes, ASingleNotesPitchJumpingBackOntoItsOwnNoteKeepsItsVoice)
{
    // The measured pitch of a dying single note wanders by more than a re-attack's jump over its weak partials
    // (a nylon single's release wandered 73 -> 74.5 -> 72.7 and restarted every 100-150 ms). A jump landing
    // back on the voice's own note keeps the voice; a note struck again comes with a younger decided age, and
    // a jump onto another note is a slide: both start a new voice.
    struct Case
    {
        const char* what;
        std::vector<float> history; // the voice's pitches, newest first
        double sounding;            // frequency in the spectrum, as a pitch
        int decided;
        uint8_t age; // the decided note's age
        bool sameVoiceWithRule, sameVoiceWithout;
    } cases[] = {
        { "wandered up and back onto the note (nylon single's release)", { 45.1f, 46.8f, 46.8f, 46.7f, 46.5f }, 45.0, 45, 30, true, false },
        { "wandered down and back onto the note", { 44.8f, 42.8f, 42.7f, 42.7f }, 45.0, 45, 30, true, false },
        { "the same wander, the note struck again", { 45.1f, 46.8f, 46.8f, 46.7f, 46.5f }, 45.0, 45, 1, false, false },
        { "a slide of two semitones onto another note", { 46.8f, 46.0f, 45.0f }, 47.0, 47, 30, false, false },
        { "a steady note", {}, 45.0, 45, 30, true, true },
    };
    for (const auto& c : cases)
        for (const bool rule : { true, false })
        {
            auto a = test::analyse (test::harmonicSpectrum (PitchToFrequency (c.sounding), test::binWidth44k, 11));
            OstinelFrame frame;
            addVoice (frame, 900, 45, c.history);
            Input input (*a, NoteBit (c.decided), 2, c.age);
            input.in.ownNoteJumpGoesOn = rule;
            updateTrackedNotes (frame, input.in);
            ASSERT_EQ (frame.numVoices, 1) << c.what;
            EXPECT_EQ (frame.voices[0].id == 900, rule ? c.sameVoiceWithRule : c.sameVoiceWithout)
                << c.what << (rule ? "" : " (rule off)");
            EXPECT_EQ (frame.voices[0].note, c.decided) << c.what;
        }
}

TEST (TrackedNotes, ANewNoteOfTheDecisionRestartsItsVoice)
{
    // A decided note younger than its voice was struck again: the voice is replaced under a new id.
    auto a = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 11));
    OstinelFrame frame;
    addVoice (frame, 800, 45);
    Input input (*a, NoteBit (45), 0, 1);
    updateTrackedNotes (frame, input.in);
    ASSERT_EQ (frame.numVoices, 1);
    EXPECT_NE (frame.voices[0].id, 800);
    EXPECT_EQ (frame.voices[0].age, 1);
    EXPECT_EQ (frame.voices[0].stringIndex, 1);

    // An empty decision in single-note mode ends every voice.
    Input silence (*a, 0, 2);
    updateTrackedNotes (frame, silence.in);
    EXPECT_EQ (frame.numVoices, 0);
}

TEST (TrackedNotes, PartialsFallAtMostATenthPerFrameOnceSettled)
{
    auto a = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 11));
    OstinelFrame frame;
    Input input (*a, NoteBit (45), 0, 1);
    input.amps[45][1] = 2.0f;
    updateTrackedNotes (frame, input.in); // a new voice takes the measurement as it is
    ASSERT_EQ (frame.numVoices, 1);
    EXPECT_EQ (frame.voices[0].partials[0].amplitude, 2.0f);
    EXPECT_EQ (frame.voices[0].startLevel, 20.0f);

    std::fill (std::begin (input.ages), std::end (input.ages), uint8_t { 200 });
    input.amps[45][1] = 0.0f;
    std::vector<float> seen;
    for (int frameIndex = 0; frameIndex < 6; ++frameIndex)
    {
        updateTrackedNotes (frame, input.in);
        seen.push_back (frame.voices[0].partials[0].amplitude);
    }
    // Ages 2 to 5 keep the larger value, from age 6 on the partial falls by a tenth per frame.
    EXPECT_EQ (seen, (std::vector<float> { 2.0f, 2.0f, 2.0f, 2.0f, 1.8f, 1.8f * 0.9f }));
}
} // namespace
} // namespace strumvex
