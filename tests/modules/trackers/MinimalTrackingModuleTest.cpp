// The string trackers' peak tracking on hand-made spectra (a tracker whose spectrum is a list of
// partials) and on rendered tones through the mono tracker's own spectra.
#include "TrackerTestSupport.h"

#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/MinimalTrackingModule.h"
#include "modules/trackers/MonoTrackingModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex::test
{
namespace
{
// A tracker whose spectrum is a set of narrow partials (each 3 Hz wide) above a low floor.
class HandMadeTracker : public MinimalTrackingModule
{
public:
    HandMadeTracker (ModuleAPI& api, int lowest) : MinimalTrackingModule (api, lowest, 2) {}

    // Each partial is a triangle that peaks at its own frequency and reaches zero 3 Hz to either
    // side, so a partial of 0.5 read 1.5 Hz off centre gives 0.25 plus the floor. Partials closer
    // than that add up.
    float SpectrumAt (float f) override
    {
        float v = 1.0e-5f;
        for (const Peak& p : partials)
            v += p.amplitude * std::max (0.0f, 1.0f - std::fabs (f - p.frequency) / 3.0f);
        return v;
    }
    // Harmonics of f0 (the list of harmonic numbers), amplitude falling as 1 / k.
    void SetHarmonics (float f0, std::vector<int> ks, float amplitude = 0.5f)
    {
        // Partials are appended and nothing is cleared, so a second call lays another note over
        // the first. For 110 Hz, harmonic 3 becomes 330 Hz at 0.5 / 3, about 0.167.
        for (int k : ks)
            partials.push_back ({ f0 * (float) k, amplitude / (float) k });
    }
    // The peak list the spectrum holds, strongest first.
    std::vector<Peak> Peaks() const
    {
        // Sorting a copy leaves the insertion order of partials alone. Partials of equal amplitude
        // come out in no particular order, because std::sort is not stable.
        std::vector<Peak> sorted = partials;
        std::sort (sorted.begin(), sorted.end(), [] (const Peak& a, const Peak& b) { return a.amplitude > b.amplitude; });
        return sorted;
    }
    // Runs one tracking block on the same partials that SpectrumAt reads, so the peak list and the
    // spectrum agree. Callers read the result after peaks and incoming are gone, so the returned
    // frame must not refer to either.
    OstinelFrame* Block()
    {
        const auto peaks = Peaks();
        OstinelFrame incoming;
        incoming.durationInMs = 5.8f;
        return TrackPeaks (peaks.data(), (int) peaks.size(), incoming);
    }

    std::vector<Peak> partials;
};

const std::vector<int> kAllHarmonics { 1, 2, 3, 4, 5, 6, 7, 8 };
} // namespace

TEST (MinimalTrackingModule, SteadyHarmonicToneGivesOneVoiceFromTheSecondBlock)
{
    // 82.41 Hz is note 40. The first block only builds hypotheses, which is why the loop starts at
    // 1. The age has to equal the block number, so one voice is carried on through the blocks
    // instead of being started again.
    TrackerApi api;
    HandMadeTracker tracker (api.moduleApi, 40);
    tracker.SetHarmonics (82.41f, kAllHarmonics);
    EXPECT_EQ (tracker.Block()->numVoices, 0) << "no hypothesis can win on the first block";
    for (int block = 1; block < 6; ++block)
    {
        OstinelFrame* frame = tracker.Block();
        ASSERT_EQ (frame->numVoices, 1) << "block " << block;
        EXPECT_NEAR (frame->voices[0].GetPitch(), 40.0f, 0.1f);
        EXPECT_EQ (frame->voices[0].age, block);
    }
    // The chain holds one entry for each of the eight harmonics supplied.
    EXPECT_EQ (tracker.GetChainSize (40), (int) kAllHarmonics.size());
}

TEST (MinimalTrackingModule, AMissingSecondHarmonicStillChains)
{
    TrackerApi api;
    // Built on the string's own open note, as the hexaphonic tracker builds its string trackers.
    HandMadeTracker tracker (api.moduleApi, 45);
    // The partials lie at 110, 330, 440, 550 and 660 Hz. The chain size counts the partials found,
    // so 5 is expected although the highest harmonic is number 6, and the gap at 220 Hz must not
    // end the chain.
    tracker.SetHarmonics (110.0f, { 1, 3, 4, 5, 6 });
    tracker.Block();
    OstinelFrame* frame = tracker.Block();
    EXPECT_EQ (tracker.GetChainSize (45), 5);
    ASSERT_EQ (frame->numVoices, 1);
    EXPECT_NEAR (frame->voices[0].GetPitch(), 45.0f, 0.1f);
}

TEST (MinimalTrackingModule, PairsAtConsonantIntervalsNeverFormWithOrderedScoringOff)
{
    for (int interval : { 0, 7, 12, 19, 24 })
    {
        TrackerApi api;
        HandMadeTracker tracker (api.moduleApi, 40);
        // The zero scores below hold for ordered scoring switched off, so a changed default stops
        // the test here.
        ASSERT_FALSE (tracker.GetOrderedPairScoring());
        const float fa = (float) PitchToFrequency (45), fb = (float) PitchToFrequency (45 + interval);
        EXPECT_EQ (tracker.IntervalPairScore (fa, fb, 11, 1.0f), 0.0f) << interval;
        // The two calls overlay both notes. At interval 0 every partial is listed twice and the
        // spectrum doubles there; at 12 the upper note's 220 and 440 Hz fall on harmonics 2 and 4
        // of the lower.
        tracker.SetHarmonics (fa, { 1, 2, 3, 4, 5 });
        tracker.SetHarmonics (fb, { 1, 2, 3, 4, 5 });
        for (int block = 0; block < 3; ++block)
            tracker.Block();
        // Pairs from other pitches may still form, so only the distance inside each pair is
        // judged, rounded to whole semitones: 6.98 counts as 7.
        for (const auto& entry : tracker.GetPreviousHypotheses())
            if (entry.key.count == 2)
            {
                const int formed = (int) std::lround (std::fabs (entry.key.pitches[0] - entry.key.pitches[1]));
                EXPECT_TRUE (formed != 0 && formed != 7 && formed != 12 && formed != 19 && formed != 24)
                    << "a pair " << formed << " semitones apart formed from notes " << interval << " apart";
            }
    }
    // A third does pair.
    TrackerApi api;
    // The control case: notes 45 and 49 are 4 semitones apart. Without it the loop above would
    // also pass on a tracker that never forms pairs. A new tracker is needed because partials and
    // hypotheses carry over.
    HandMadeTracker tracker (api.moduleApi, 40);
    tracker.SetHarmonics ((float) PitchToFrequency (45), { 1, 2, 3, 4, 5 });
    tracker.SetHarmonics ((float) PitchToFrequency (49), { 1, 2, 3, 4, 5 });
    bool pair = false;
    for (int block = 0; block < 3; ++block)
        tracker.Block();
    for (const auto& entry : tracker.GetPreviousHypotheses())
        pair = pair || entry.key.count == 2;
    EXPECT_TRUE (pair);
}

TEST (MinimalTrackingModule, EqualSumsAreTwoHypotheses)
{
    CandidateMap map;
    // Both sets add up to 120, so a key made from the sum alone would merge them. The third insert
    // names the first set in reverse order; it must find the same entry and replace its score of 1
    // with 3, leaving the size at 2.
    map.Insert (NoteSet { 50.0f, 70.0f }, 1.0f);
    map.Insert (NoteSet { 55.0f, 65.0f }, 2.0f);
    ASSERT_EQ (map.Size(), 2);
    map.Insert (NoteSet { 70.0f, 50.0f }, 3.0f);
    ASSERT_EQ (map.Size(), 2);
    // Starting at 0 makes the final check fail as well when no entry begins with pitch 50.
    float scoreOf5070 = 0.0f;
    for (const auto& e : map)
        if (e.key.pitches[0] == 50.0f)
            scoreOf5070 = e.value;
    EXPECT_EQ (scoreOf5070, 3.0f);
}

TEST (MinimalTrackingModule, AFullFrameKeepsItsVoicesWhenTheBestPitchIsUnclaimed)
{
    TrackerApi api;
    HandMadeTracker tracker (api.moduleApi, 40);
    tracker.SetHarmonics ((float) PitchToFrequency (45), { 1, 2, 3, 4, 5, 6 });
    tracker.SetHarmonics ((float) PitchToFrequency (49), { 1, 2, 3, 4, 5, 6 });
    for (int block = 0; block < 4; ++block)
        tracker.Block();
    // The pair wins: 49 best, 45 second.
    ASSERT_NEAR (tracker.GetBestPitch(), 49.0f, 0.1f);
    ASSERT_NEAR (tracker.GetSecondPitch(), 45.0f, 0.1f);
    // Eight voices on the second note continue through it, leaving the best pitch unclaimed.
    OstinelFrame& frame = tracker.GetOutputFrame();
    frame.numVoices = 0;
    // The frame is taken by reference, so the tracker meets these voices in its next block. All
    // carry the second pitch exactly, and ids from 90000 upward make any replaced voice easy to
    // spot.
    for (int i = 0; i < 8; ++i)
        frame.voices[frame.numVoices++] = OstinelFrame::Voice (90000 + i, 45, tracker.GetSecondPitch(), 50.0f, 0.5f, false, -1);
    tracker.Block();
    // With all eight places occupied there is no room for a voice at 49, so that pitch has to go
    // without one.
    ASSERT_EQ (frame.numVoices, 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (frame.voices[i].id, 90000 + i) << "no voice is taken over for the new pitch";
        EXPECT_NEAR (frame.voices[i].GetPitch(), 45.0f, 0.1f);
    }
}

TEST (MonoTrackingModule, FlatTopsOfTwoBinsGiveOnePeak)
{
    // Bins 10 and 11 share the top value, and bins 9 and 12 take the outer values. The peak
    // belongs to the top bin with the higher outer neighbour: 0.5 on the left gives bin 10, 0.5 on
    // the right gives bin 11, and equal sides give none.
    struct Case
    {
        float outerLeft, outerRight;
        int expectedBin; // -1: none
    };
    const Case cases[] { { 0.5f, 0.2f, 10 }, { 0.2f, 0.5f, 11 }, { 0.3f, 0.3f, -1 } };
    for (const Case& c : cases)
    {
        std::vector<float> values (16, 0.1f);
        values[9] = c.outerLeft;
        values[10] = values[11] = 1.0f;
        values[12] = c.outerRight;
        int found = -1, count = 0;
        // The range keeps two bins on either side of k inside the 16 values.
        for (int k = 2; k < 14; ++k)
        {
            float position = 0.0f, height = 0.0f;
            if (MonoTrackingModule::FindSpectralPeak (values.data(), k, position, height))
            {
                found = k;
                // Counting the hits catches a top reported by both of its bins, which found alone
                // would hide. Whichever bin reports it, the position must lie midway, at 10.5.
                ++count;
                EXPECT_GE (height, 1.0f);
                EXPECT_NEAR (position, 10.5f, 0.01f);
            }
        }
        EXPECT_EQ (found, c.expectedBin) << c.outerLeft << " / " << c.outerRight;
        EXPECT_EQ (count, c.expectedBin < 0 ? 0 : 1);
    }
}

namespace
{
// A decaying E2 string tone of eight harmonics.
std::vector<float> StringTone (double f0, double rate, double seconds)
{
    // Harmonic k keeps the amplitude 0.3 / k for the whole length. The eight amplitudes add up to
    // about 0.82, so the samples stay inside -1 to 1.
    std::vector<float> s ((size_t) (seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
    {
        double v = 0.0;
        for (int k = 1; k <= 8; ++k)
            v += 0.3 / k * std::sin (2.0 * M_PI * k * f0 * (double) i / rate);
        s[i] = (float) v;
    }
    return s;
}
} // namespace

TEST (MonoTrackingModule, E2TrackerFindsNote40FromTheSecondBlock)
{
    TrackerApi api;
    // The window of 2140.6 samples spans about four periods of E2, each about 535 samples at 44100
    // Hz.
    MonoTrackingModule tracker (api.moduleApi, 40, 2140.6f);
    tracker.Prepare (44100, 128);
    EXPECT_EQ (tracker.GetWindowLength(), 2140.6f);
    const auto tone = StringTone (82.41, 44100.0, 1.0);
    AudioBus bus;
    OstinelFrame incoming;
    incoming.durationInMs = 256.0f / 44.1f;
    for (int block = 0; block < 30; ++block)
    {
        // Consecutive stretches of 256 samples keep the tone continuous across blocks. Eight
        // blocks bring 2048 samples, short of the window, and the ninth brings 2304.
        FillMonoBus (bus, tone, (size_t) block * 256);
        OstinelFrame* frame = tracker.Process (bus, &incoming, nullptr);
        ASSERT_NE (frame, nullptr);
        if (block < 2)
            continue;
        // The window holds the tone only partly until block 9: a little off at first, then on pitch.
        ASSERT_EQ (frame->numVoices, 1) << "block " << block;
        EXPECT_NEAR (frame->voices[0].GetPitch(), 40.0f, block < 9 ? 0.15f : 0.05f) << "block " << block;
    }
    EXPECT_GT (tracker.GetLevel(), 0.0f);
}

TEST (MonoTrackingModule, AMutedStringEndsItsVoiceInThatBlock)
{
    TrackerApi api;
    MonoTrackingModule tracker (api.moduleApi, 40, 2140.6f);
    tracker.Prepare (44100, 128);
    const auto tone = StringTone (82.41, 44100.0, 1.0);
    AudioBus bus;
    OstinelFrame incoming;
    for (int block = 0; block < 20; ++block)
    {
        FillMonoBus (bus, tone, (size_t) block * 256);
        tracker.Process (bus, &incoming, nullptr);
    }
    // A voice must be sounding here, otherwise the loop below would take its absence for an ending
    // at block 0.
    ASSERT_EQ (tracker.GetOutputFrame().numVoices, 1);
    // The string is damped: a quiet remainder of the same tone.
    std::vector<float> damped (256);
    // The remainder picks up at sample 5120, where the 20 blocks stopped, at a hundredth of the
    // level. The loop below feeds these same 256 samples again in each block.
    for (size_t i = 0; i < damped.size(); ++i)
        damped[i] = 0.01f * tone[20 * 256 + i];
    // Once the short window holds less than the long one at the peaks the string counts as released:
    // its peak list is emptied and the voice ends in that very block.
    int endedAfter = -1;
    for (int block = 0; block < 12 && endedAfter < 0; ++block)
    {
        FillMonoBus (bus, damped, 0);
        if (tracker.Process (bus, &incoming, nullptr)->numVoices == 0)
        {
            endedAfter = block;
            // The peak total must be exactly 0 in the block that ends the voice and above 0 in the
            // blocks before it, which ties the two events to the same block.
            EXPECT_EQ (tracker.GetTotalPeakAmplitude(), 0.0f);
        }
        else
            EXPECT_GT (tracker.GetTotalPeakAmplitude(), 0.0f);
    }
    // A voice that never ends leaves endedAfter at -1 and fails here; one that ends only in block
    // 10 or 11 fails the upper limit.
    EXPECT_GE (endedAfter, 0);
    EXPECT_LE (endedAfter, 9);
}

TEST (MonoTrackingModule, ABusOfAnotherLayoutGivesNoFrame)
{
    TrackerApi api;
    MonoTrackingModule tracker (api.moduleApi, 40, 2140.6f);
    tracker.Prepare (44100, 128);
    AudioBus bus;
    bus.sampleCount = 256;
    bus.MakeStrings();
    OstinelFrame incoming;
    EXPECT_EQ (tracker.Process (bus, &incoming, nullptr), nullptr);
    // Beyond bin 510 the spectrum reads 0.
    EXPECT_EQ (tracker.SpectrumAt (511.0f * 44100.0f / 4096.0f), 0.0f);
}
} // namespace strumvex::test
