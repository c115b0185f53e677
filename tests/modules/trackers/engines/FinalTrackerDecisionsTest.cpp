// The code-20 stage's note choice and voice life on hand-made spectra and frames.
#include "modules/trackers/engines/FinalTrackerDecisions.h"
#include "modules/trackers/SyntheticSpectra.h"
#include "modules/trackers/TrackerTestSupport.h"

#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <memory>

namespace strumvex
{
namespace
{
// Checks how a strength row becomes a chosen note and how that choice then changes the voices of a
// frame. The tracker state is mostly filled by hand, so a case can set a chain, a score or a
// frequency on its own. Labelled turns a spectrum into the per-bin region labels that ChooseNote
// and ChordSalience read beside that same spectrum. The voice tests pass a frame to TrackVoices or
// LimitVoices and then read its voice count, ids and ages.
struct Labelled
{
    explicit Labelled (const std::vector<float>& spectrum)
    {
        std::vector<int> starts, peaks;
        SegmentPeakRegions (spectrum.data(), starts, peaks);
        LabelPeakRegions (starts, labels.data());
    }
    std::vector<int32_t> labels = std::vector<int32_t> (2048, 0);
};

// A voice whose level ring holds `earlier` 8 updates before its newest level `now`.
OstinelFrame::Voice& addVoice (OstinelFrame& frame, int note, float earlier, float now)
{
    frame.AddVoice (NextVoiceId(), -1, note, earlier, false);
    auto& v = frame.voices[frame.numVoices - 1];
    v.Update ((float) note, (float) note, earlier, 0.5f);
    // One update before, seven here and one after make nine, so the first lies 8 before the
    // newest. The mean in between exposes a wrong distance: for 6.0 and 2.9 it is 4.45, and 2.9 is
    // more than half of that.
    for (int i = 0; i < 7; ++i)
        v.Update ((float) note, (float) note, (earlier + now) / 2.0f, 0.5f);
    v.Update ((float) note, (float) note, now, 0.5f);
    return v;
}
} // namespace

TEST (FinalTrackerDecisions, TheStrongestRowNeedsMoreThanHPeaksAndAQuarterOfThePeakSum)
{
    // h = round(1500 / f) limited to 2..4.
    struct Case
    {
        int note, h;
    };
    // 1500 / 110 Hz is 13.6, cut to 4; 1500 / 440 is 3.4, rounded to 3; 1500 / 880 is 1.7, rounded
    // to 2.
    const Case cases[] = { { 45, 4 }, { 69, 3 }, { 81, 2 } };
    for (const auto& c : cases)
    {
        const double f = PitchToFrequency (c.note);
        test::SyntheticSpectra s (44100.0);
        s.AddHarmonics (f, { 1, 2, 3 }, 0.1f);
        const Labelled labelled (s.medium);
        auto st = std::make_unique<FinalTrackerState>();
        st->strength[c.note] = 1.0f;
        st->score[c.note] = 7.0f;
        st->frequency[c.note] = (float) f;
        for (int k = 1; k <= c.h; ++k)
            st->chain[(size_t) c.note].push_back ({ (float) (k * f), 0.1f });

        // A peak sum of 1e-5 makes the required quarter tiny, so the chain's length alone decides
        // here. The rejected row still reports its score of 7 as the indicator.
        NoteDecision d = ChooseNote (*st, s.medium.data(), labelled.labels.data(), 1e-5, 44100.0);
        EXPECT_EQ (d.note, 0) << c.note << ": " << c.h << " peaks";
        EXPECT_EQ (d.indicator, 7.0f);
        st->chain[(size_t) c.note].push_back ({ (float) ((c.h + 1) * f), 0.1f });
        d = ChooseNote (*st, s.medium.data(), labelled.labels.data(), 1e-5, 44100.0);
        EXPECT_EQ (d.note, c.note) << c.note << ": " << c.h + 1 << " peaks";

        // Coverage exactly a quarter keeps the note; a hair less drops it.
        const float note = (float) c.note;
        const double covered = ChordSalience (&note, 1, s.medium.data(), labelled.labels.data(), 44100.0);
        ASSERT_GT (covered, 0.0);
        // Multiplying a double by 4 is exact, so a quarter of this sum equals the coverage to the
        // last bit and the boundary itself is tested.
        EXPECT_EQ (ChooseNote (*st, s.medium.data(), labelled.labels.data(), 4.0 * covered, 44100.0).note, c.note);
        EXPECT_EQ (ChooseNote (*st, s.medium.data(), labelled.labels.data(), 4.0 * covered * 1.000001, 44100.0).note, 0);
    }
}

TEST (FinalTrackerDecisions, AHarmonicToneIsChosenAtBothRatesAndAGateAboveItsScoreStoresNothing)
{
    // The medium peaks are confirmed on the short spectrum at their own bins at every rate.
    const NoiseFloorLevels dft;
    for (double rate : { 44100.0, 48000.0 })
    {
        test::SyntheticSpectra s (rate);
        s.AddHarmonics (PitchToFrequency (57), { 1, 2, 3, 4, 5, 6, 7, 8 }, 0.1f);
        auto st = std::make_unique<FinalTrackerState>();
        const NoteDecision d = DecideNote (*st, dft, s.View(), rate, 20, 0.0f, 28, 83);
        EXPECT_EQ (d.note, 57) << rate;
        EXPECT_EQ (st->mediumList.size(), 9u) << rate; // eight harmonics and the root
        EXPECT_GT (d.indicator, 0.0f) << rate;

        // The state was already used for the accepted note above, so zeros here show that a gated
        // decision does not hand back an earlier result.
        const NoteDecision gated = DecideNote (*st, dft, s.View(), rate, 20, 1.0e9f, 28, 83);
        EXPECT_EQ (gated.note, 0);
        EXPECT_EQ (gated.indicator, 0.0f);
    }
}

TEST (FinalTrackerDecisions, AnUnconfirmedVoiceEndsWhenItsLevelHalvedAndNothingHoldsIt)
{
    struct Case
    {
        float earlier, now;
        bool ends;
    };
    // 2.9 is under half of 6.0 and ends the voice; 3.0 is exactly half and keeps it; an unchanged
    // level keeps it too.
    const Case cases[] = { { 6.0f, 2.9f, true }, { 6.0f, 3.0f, false }, { 1.0f, 1.0f, false } };
    test::SyntheticSpectra silence (44100.0, 0.0f);
    auto st = std::make_unique<FinalTrackerState>();
    for (const auto& c : cases)
    {
        OstinelFrame frame;
        addVoice (frame, 45, c.earlier, c.now);
        TrackVoices (frame, {}, *st, silence.View(), 44100.0, 20);
        EXPECT_EQ (frame.numVoices, c.ends ? 0 : 1) << c.earlier << " -> " << c.now;
    }

    // A long-window peak within 3 % of its pitch, or a chain on its note, keeps it.
    OstinelFrame held;
    addVoice (held, 45, 6.0f, 2.9f);
    // 112 / 110 is 1.018, inside the 3 % limit for note 45 at 110 Hz.
    st->longFound.push_back ({ 112.0f, 0.01f });
    TrackVoices (held, {}, *st, silence.View(), 44100.0, 20);
    EXPECT_EQ (held.numVoices, 1);
    // Without this the long-window peak would still hold the voice and the chain would go
    // untested.
    st->longFound.clear();
    OstinelFrame chained;
    addVoice (chained, 45, 6.0f, 2.9f);
    st->chain[45].push_back ({ 110.0f, 0.01f });
    TrackVoices (chained, {}, *st, silence.View(), 44100.0, 20);
    EXPECT_EQ (chained.numVoices, 1);
}

TEST (FinalTrackerDecisions, AThirdVoiceGoesTheQuietestAndTheEarlierOnTies)
{
    struct Case
    {
        std::vector<float> levels;
        // Index of the voice expected to go, in the order of adding: for 5, 2, 2 it is 1, the
        // first of the two equals.
        int removed;
    };
    const Case cases[] = { { { 5.0f, 2.0f, 2.0f }, 1 }, { { 1.0f, 3.0f, 0.5f }, 0 }, { { 4.0f, 3.0f, 2.0f }, 2 } };
    for (const auto& c : cases)
    {
        OstinelFrame frame;
        std::vector<int> ids;
        for (float level : c.levels)
        {
            frame.AddVoice (NextVoiceId(), -1, 60, 1.0f, false);
            frame.voices[frame.numVoices - 1].SetLevel (level);
            ids.push_back (frame.voices[frame.numVoices - 1].id);
        }
        LimitVoices (frame, 2);
        ASSERT_EQ (frame.numVoices, 2);
        // What is left are the survivors' ids in their order of adding, so the checks below also
        // require that the voices close up without being reordered.
        ids.erase (ids.begin() + c.removed);
        EXPECT_EQ (frame.voices[0].id, ids[0]) << c.removed;
        EXPECT_EQ (frame.voices[1].id, ids[1]) << c.removed;
    }
}

TEST (FinalTrackerDecisions, AChosenNoteStartsContinuesAndRetriggersItsVoice)
{
    test::SyntheticSpectra s (44100.0);
    s.AddHarmonics (PitchToFrequency (57), { 1, 2, 3 }, 0.1f);
    auto st = std::make_unique<FinalTrackerState>();
    OstinelFrame frame;
    st->frequency[57] = (float) PitchToFrequency (57);
    TrackVoices (frame, { 57, 1.0f }, *st, s.View(), 44100.0, 20);
    ASSERT_EQ (frame.numVoices, 1);
    const int id = frame.voices[0].id;
    EXPECT_EQ (frame.voices[0].age, 1);
    TrackVoices (frame, { 57, 1.0f }, *st, s.View(), 44100.0, 20);
    EXPECT_EQ (frame.voices[0].id, id);
    EXPECT_EQ (frame.voices[0].age, 2);

    // The neighbour note 58 chosen with its own frequency: more than 3 % away, so a retrigger.
    st->frequency[58] = (float) PitchToFrequency (58);
    // 220 to 233.1 Hz is a step of 5.9 %. The old voice is replaced, not joined: there is still
    // one voice, but with a new id and its age begun again.
    TrackVoices (frame, { 58, 1.0f }, *st, s.View(), 44100.0, 20);
    ASSERT_EQ (frame.numVoices, 1);
    EXPECT_NE (frame.voices[0].id, id);
    EXPECT_EQ (frame.voices[0].note, 58);
    EXPECT_EQ (frame.voices[0].age, 1);
}
} // namespace strumvex
