// The bowed-string stage's working and published voices on hand-made spectra: which chosen pitches take
// an id and start a voice, retriggers across a note boundary, the note a voice from silence settles on
// before it is published, a released note's tail beside the next note, the publication of a lone voice
// and of an octave pair.
#include "modules/trackers/engines/FinalTracker3Voices.h"
#include "modules/trackers/SyntheticSpectra.h"
#include "modules/trackers/TrackerTestSupport.h"

#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// Ids taken from the counter by one call, found by drawing one before and one after.
template <typename F>
int IdsTakenBy (F&& call)
{
    const int before = NextVoiceId();
    call();
    return NextVoiceId() - before - 1;
}
} // namespace

TEST (FinalTracker3Voices, AChosenPitchTakesAnIdOnlyAboveLevelOneAndStartsAVoiceOnlyWithinLimits)
{
    const NoiseFloorLevels dft;
    struct Case
    {
        const char* name;
        float pitch;
        float shortFloor; // the short spectrum's flat value: level = 200 sqrt(11 x value)
        int ids, voices;
    };
    const Case cases[] = {
        { "silent", 45.0f, 0.0f, 0, 0 },
        { "level just below 1", 45.0f, 2.0e-6f, 0, 0 },
        { "level 66", 45.0f, 0.01f, 1, 1 },
        { "level above 10000", 45.0f, 1000.0f, 1, 0 },
        { "note 1", 1.0f, 0.01f, 1, 0 },
        { "above 3000 Hz", 110.0f, 0.01f, 0, 0 },
    };
    for (const auto& c : cases)
    {
        test::SyntheticSpectra s (44100.0, 0.0f);
        std::fill (s.shortS.begin(), s.shortS.begin() + 2048, c.shortFloor);
        OstinelFrame working;
        NoteSetPathMap path;
        FadedNotes faded;
        const int ids = IdsTakenBy ([&] { UpdateWorkingVoices (working, { c.pitch }, path, dft, s.View(), 44100.0, faded); });
        EXPECT_EQ (ids, c.ids) << c.name;
        EXPECT_EQ (working.numVoices, c.voices) << c.name;
        if (working.numVoices == 1)
        {
            EXPECT_EQ (working.voices[0].age, 1) << c.name;
            EXPECT_EQ (working.voices[0].note, 45) << c.name;
        }
    }
}

TEST (FinalTracker3Voices, AStepAcrossANoteBoundaryRetriggersInPlaceUnderAFreshId)
{
    const NoiseFloorLevels dft;
    test::SyntheticSpectra s (44100.0);
    s.AddHarmonics (PitchToFrequency (50.5), { 1, 2, 3, 4, 5 }, 0.1f);
    struct Case
    {
        float from, via, to; // held at from, one block at via, then to
        bool retrigger;
    };
    // 60 cents across the boundary retriggers; 25 cents within the note, or a same-note jump, updates; so
    // does a step back onto the voice's own note from a pitch that had strayed just across the boundary.
    const Case cases[] = { { 50.2f, 50.2f, 50.8f, true },
                           { 50.2f, 50.2f, 50.45f, false },
                           { 50.0f, 50.0f, 50.49f, false },
                           { 50.45f, 50.52f, 49.98f, false } };
    for (const auto& c : cases)
    {
        OstinelFrame working;
        NoteSetPathMap path;
        FadedNotes faded;
        UpdateWorkingVoices (working, { c.from }, path, dft, s.View(), 44100.0, faded);
        ASSERT_EQ (working.numVoices, 1);
        const int id = working.voices[0].id;
        for (int block = 0; block < 2; ++block)
            UpdateWorkingVoices (working, { c.from }, path, dft, s.View(), 44100.0, faded);
        UpdateWorkingVoices (working, { c.via }, path, dft, s.View(), 44100.0, faded);
        EXPECT_EQ (working.voices[0].age, 4);

        UpdateWorkingVoices (working, { c.to }, path, dft, s.View(), 44100.0, faded);
        ASSERT_EQ (working.numVoices, 1) << c.to;
        const auto& v = working.voices[0];
        EXPECT_NEAR (v.GetPitch(), c.to, 1e-3f);
        if (c.retrigger)
        {
            EXPECT_GT (v.id, id);
            EXPECT_EQ (v.age, 1);
            EXPECT_EQ (v.note, 51);
        }
        else
        {
            EXPECT_EQ (v.id, id) << c.to;
            EXPECT_EQ (v.age, 5) << c.to;
        }
    }
}

TEST (FinalTracker3Voices, AChosenPitchBetweenTwoVoicesFollowsOnlyTheNearerSoNoTwoVoicesHoldOneTone)
{
    // Two voices 1.1 semitones apart (50.0 and 51.1), both within 4 % of the chosen pitch: it is one tone,
    // so only the nearer voice follows it and the other goes unconfirmed; the two never take the same pitch.
    const NoiseFloorLevels dft;
    test::SyntheticSpectra s (44100.0);
    s.AddHarmonics (PitchToFrequency (50.5), { 1, 2, 3, 4, 5 }, 0.1f);
    struct Case
    {
        float chosen;
        int follower; // the voice (0 at 50.0, 1 at 51.1) that goes on under its id
    };
    const Case cases[] = { { 50.6f, 1 }, { 50.45f, 0 } };
    for (const auto& c : cases)
    {
        OstinelFrame working;
        NoteSetPathMap path;
        FadedNotes faded;
        for (int block = 0; block < 3; ++block)
            UpdateWorkingVoices (working, { 50.0f, 51.1f }, path, dft, s.View(), 44100.0, faded);
        ASSERT_EQ (working.numVoices, 2);
        const int id = working.voices[c.follower].id;

        UpdateWorkingVoices (working, { c.chosen }, path, dft, s.View(), 44100.0, faded);
        ASSERT_EQ (working.numVoices, 1) << c.chosen;
        EXPECT_EQ (working.voices[0].id, id) << c.chosen;
        EXPECT_NEAR (working.voices[0].GetPitch(), c.chosen, 1e-3f);
    }
}

TEST (FinalTracker3Voices, AVoiceThatLostItsEnergyIsDroppedWithItsPathEntries)
{
    const NoiseFloorLevels dft;
    test::SyntheticSpectra loud (44100.0), quiet (44100.0);
    loud.AddHarmonics (110.0, { 1, 2, 3 }, 0.1f);
    quiet.AddHarmonics (110.0, { 1, 2, 3 }, 0.02f);
    OstinelFrame working;
    NoteSetPathMap path;
    FadedNotes faded;
    for (int block = 0; block < 10; ++block)
        UpdateWorkingVoices (working, { 45.0f }, path, dft, loud.View(), 44100.0, faded);
    ASSERT_EQ (working.numVoices, 1);

    path.Insert ({}, { {}, 1.0f });
    path.Insert ({ 45.2f }, { {}, 2.0f });
    path.Insert ({ 45.2f, 57.0f }, { {}, 2.0f });
    path.Insert ({ 57.0f }, { {}, 2.0f });
    // A fifth of the level of 8 blocks before: the pitch is dropped, the voice not touched.
    UpdateWorkingVoices (working, { 45.0f }, path, dft, quiet.View(), 44100.0, faded);
    EXPECT_EQ (working.numVoices, 0);
    ASSERT_EQ (path.Size(), 2);
    EXPECT_TRUE (path[0].key.Empty());
    EXPECT_EQ (path[1].key.pitches[0], 57.0f);
}

TEST (FinalTracker3Voices, AVoiceIsNotDroppedForTheLevelAtAPitchThePathCarriedOverAwayFromItsNote)
{
    // A slur's glide left the path holding 74.59 while the note sounds at 74.21: measured at the carried
    // pitch, the partials are missed and the level falls below half, which would end the note and start it
    // again in the next block.
    const NoiseFloorLevels dft;
    const double sounding = PitchToFrequency (74.21f);
    test::SyntheticSpectra loud (44100.0), quiet (44100.0);
    loud.AddHarmonics (sounding, { 1, 2, 3, 4 }, 0.1f);
    quiet.AddHarmonics (sounding, { 1, 2, 3, 4 }, 0.01f);
    const uint32_t ruleOff = 1u << (int) BowedRule::stalePitchLevel;
    struct Case
    {
        const char* name;
        float salient; // the most salient note of the block's scan, 0 for none
        bool quietNow; // the note has faded at its own pitch too
        uint32_t rulesOff;
        bool goesOn; // the same voice, at the scan's pitch, and the path entries near it kept
    };
    const Case cases[] = {
        { "the scan finds the note off the carried pitch", 74.21f, false, 0, true },
        { "the same, the rule off", 74.21f, false, ruleOff, false },
        { "the scan finds no note", 0.0f, false, 0, false },
        { "the scan finds another note", 93.26f, false, 0, false },
        { "the note faded where the scan finds it", 74.21f, true, 0, false },
    };
    for (const auto& c : cases)
    {
        OstinelFrame working;
        NoteSetPathMap path;
        FadedNotes faded;
        for (int block = 0; block < 10; ++block)
            UpdateWorkingVoices (working, { 74.21f }, path, dft, loud.View(), 44100.0, faded);
        ASSERT_EQ (working.numVoices, 1) << c.name;
        const int32_t id = working.voices[0].id;
        path.Insert ({}, { {}, 1.0f });
        path.Insert ({ 74.59f }, { {}, 2.0f });
        path.Insert ({ 74.59f, 76.31f }, { {}, 2.0f });
        SalientNotes salient;
        salient.f1 = c.salient > 0.0f ? (float) PitchToFrequency (c.salient) : 0.0f;
        UpdateWorkingVoices (working, { 74.59f }, path, dft, (c.quietNow ? quiet : loud).View(), 44100.0, faded,
                             nullptr, c.rulesOff, &salient);
        if (c.goesOn)
        {
            ASSERT_EQ (working.numVoices, 1) << c.name;
            EXPECT_EQ (working.voices[0].id, id) << c.name;
            EXPECT_NEAR (working.voices[0].GetPitch(), 74.21f, 0.01f) << c.name;
            EXPECT_EQ (path.Size(), 3) << c.name;
        }
        else
        {
            EXPECT_EQ (working.numVoices, 0) << c.name;
            EXPECT_EQ (path.Size(), 1) << c.name << ": only the empty set is left";
        }
    }
}

TEST (FinalTracker3Voices, ANoteDroppedForItsFallingLevelDoesNotComeBackWhileItFades)
{
    const NoiseFloorLevels dft;
    // The note's level on both spectra, block after block: it sounds, fades to a fifth (dropped), fades on,
    // and then, as given, is bowed again, or first passes a block that does not choose it, silent or
    // still fading.
    const auto spectrumAt = [] (float amplitude) {
        test::SyntheticSpectra s (44100.0);
        s.AddHarmonics (110.0, { 1, 2, 3 }, amplitude);
        return s;
    };
    struct Case
    {
        const char* name;
        bool rest;        // a block that does not choose the note before the last one
        float restLevel;  // that block's amplitude
        float last;       // the last block's amplitude
        bool voiceAtLast; // a new voice in the last block
    } cases[] = {
        { "the tail fades on", false, 0.0f, 0.015f, false },
        { "bowed again at more than twice the tail", false, 0.0f, 0.1f, true },
        { "after a silent block that does not choose it", true, 0.0f, 0.015f, true },
        // The path leaves a dropped note for a block or two and then chooses its tail again.
        { "after a fading block that does not choose it", true, 0.016f, 0.015f, false },
        { "bowed again after a fading block", true, 0.016f, 0.1f, true },
    };
    for (const auto& c : cases)
    {
        OstinelFrame working;
        NoteSetPathMap path;
        FadedNotes faded;
        for (int block = 0; block < 10; ++block)
            UpdateWorkingVoices (working, { 45.0f }, path, dft, spectrumAt (0.1f).View(), 44100.0, faded);
        UpdateWorkingVoices (working, { 45.0f }, path, dft, spectrumAt (0.02f).View(), 44100.0, faded);
        ASSERT_EQ (working.numVoices, 0) << c.name << ": dropped at a fifth of its level";
        UpdateWorkingVoices (working, { 45.0f }, path, dft, spectrumAt (0.018f).View(), 44100.0, faded);
        EXPECT_EQ (working.numVoices, 0) << c.name << ": the fading tail";
        if (c.rest)
            UpdateWorkingVoices (working, {}, path, dft, spectrumAt (c.restLevel).View(), 44100.0, faded);
        UpdateWorkingVoices (working, { 45.0f }, path, dft, spectrumAt (c.last).View(), 44100.0, faded);
        EXPECT_EQ (working.numVoices, c.voiceAtLast ? 1 : 0) << c.name;
    }
}

TEST (FinalTracker3Voices, TheTailOfANoteThatEndedUnconfirmedStartsNoVoiceAsTheSecondNoteOfAPair)
{
    // 48 sounds; the next block chooses 45 alone and 48's voice ends. Its release still rings when the
    // following block chooses the pair {45, 48}: at the tail's level that is no second note; bowed again
    // at more than twice the tail it is, and chosen alone it starts as a single note does. A voice of one
    // block that ends so is the path taking the other note of a stop coming in: it leaves no tail.
    const NoiseFloorLevels dft;
    const auto spectrumAt = [] (float tail) {
        test::SyntheticSpectra s (44100.0);
        s.AddHarmonics (PitchToFrequency (45.0), { 1, 2, 3 }, 0.1f);
        s.AddHarmonics (PitchToFrequency (48.0), { 1, 2, 3 }, tail);
        return s;
    };
    struct Case
    {
        const char* name;
        NoteSet last;     // the set chosen in the last block
        float lastTail;   // 48's amplitude in the last block
        bool voiceFor48;  // a voice for 48 after it
        int sounded = 10; // blocks 48's voice sounded before it ended
    } cases[] = {
        { "the tail beside the next note", { 45.0f, 48.0f }, 0.03f, false },
        { "bowed again beside the next note", { 45.0f, 48.0f }, 0.4f, true },
        { "the tail chosen alone", { 48.0f }, 0.03f, true },
        { "a voice of one block beside the next note", { 45.0f, 48.0f }, 0.03f, true, 1 },
        { "a voice of three blocks beside the next note", { 45.0f, 48.0f }, 0.03f, false, 3 },
    };
    for (const auto& c : cases)
    {
        OstinelFrame working;
        NoteSetPathMap path;
        FadedNotes faded;
        for (int block = 0; block < c.sounded; ++block)
            UpdateWorkingVoices (working, { 48.0f }, path, dft, spectrumAt (0.1f).View(), 44100.0, faded);
        UpdateWorkingVoices (working, { 45.0f }, path, dft, spectrumAt (0.04f).View(), 44100.0, faded);
        ASSERT_EQ (working.numVoices, 1) << c.name << ": 48's voice ended unconfirmed";
        UpdateWorkingVoices (working, c.last, path, dft, spectrumAt (c.lastTail).View(), 44100.0, faded);
        bool has48 = false;
        for (int v = 0; v < working.numVoices; ++v)
            has48 = has48 || working.voices[v].note == 48;
        EXPECT_EQ (has48, c.voiceFor48) << c.name;
    }
}

TEST (FinalTracker3Voices, ANoteFromSilenceOnAnOvertoneOrBetweenNotesIsPublishedOnceTwoBlocksAgreeOnItsNote)
{
    const NoiseFloorLevels dft;
    test::SyntheticSpectra s (44100.0);
    s.AddHarmonics (PitchToFrequency (43.0), { 1, 2, 3, 4, 5, 6 }, 0.1f);
    struct Case
    {
        const char* name;
        std::vector<float> pitches; // the chosen pitch of each block
        std::vector<int> notes;     // the published note after each block, 0 for none
        uint32_t rulesOff = 0;
        float salient = 0.0f; // the most salient note of every block's scan, 0 for none given
    };
    const uint32_t offCentreOff = 1u << (int) BowedRule::offCentreStart;
    const Case cases[] = {
        // The first block of a swell measured 40 cents low: the voice goes on under the note of its pitch.
        { "first block low", { 42.6f, 43.0f, 43.02f }, { 0, 43, 43 } },
        { "steady start", { 43.0f, 43.02f, 43.01f }, { 0, 43, 43 } },
        { "wandering start", { 42.4f, 42.6f, 43.0f, 43.02f }, { 0, 0, 43, 43 } },
        { "never settles", { 42.45f, 42.55f, 42.45f, 42.55f, 42.45f, 42.55f }, { 0, 0, 0, 0, 42, 42 } },
        // The path may carry the first block's pitch over unchanged while the spectrum already shows
        // another note: that is no second block agreeing on the note, unless the scan still finds it.
        { "first pitch carried over", { 42.4f, 42.4f, 43.0f, 43.02f }, { 0, 0, 0, 43 } },
        { "first pitch carried over, the scan elsewhere", { 42.4f, 42.4f, 43.0f, 43.02f }, { 0, 0, 0, 43 }, 0, 48.0f },
        { "first pitch carried over, the scan on it", { 42.4f, 42.4f, 42.4f }, { 0, 42, 42 }, 0, 42.3f },
        // A voice that starts while another sounds starts on a steady tone: it is published at once.
        { "step from a sounding note", { 43.0f, 43.02f, 45.0f, 45.02f }, { 0, 43, 45, 45 } },
        // One on an overtone of the note sounding when its block began is most often that note's partial
        // left alone by the note's end: it waits a block, as from silence.
        { "step to the octave of a sounding note", { 43.0f, 43.02f, 55.0f, 55.02f }, { 0, 43, 0, 55 } },
        { "step to the twelfth of a sounding note", { 43.0f, 43.02f, 62.0f, 62.02f }, { 0, 43, 0, 62 } },
        // One whose first pitch lies between two notes is a step's glide or the old note's release blended
        // with the new one's swell: it settles its note first, so no note of the glide is published.
        { "step to a pitch between notes", { 43.0f, 43.02f, 44.6f, 44.9f, 45.0f }, { 0, 43, 0, 45, 45 } },
        { "step through a glide", { 43.0f, 43.02f, 44.4f, 45.0f, 45.02f }, { 0, 43, 0, 0, 45 } },
        { "step through a glide, the rule off", { 43.0f, 43.02f, 44.4f, 45.0f, 45.02f }, { 0, 43, 44, 45, 45 }, offCentreOff },
    };
    for (const auto& c : cases)
    {
        OstinelFrame working, output;
        NoteSetPathMap path;
        FadedNotes faded;
        StartedVoices started;
        int firstId = 0;
        SalientNotes salient;
        salient.f1 = c.salient > 0.0f ? (float) PitchToFrequency (c.salient) : 0.0f;
        for (size_t block = 0; block < c.pitches.size(); ++block)
        {
            UpdateWorkingVoices (working, { c.pitches[block] }, path, dft, s.View(), 44100.0, faded, &started, c.rulesOff,
                                 &salient);
            PublishVoices (working, output, s.medium.data(), 44100.0, &started, c.rulesOff);
            if (block == 0 && working.numVoices == 1)
                firstId = working.voices[0].id;
            const int published = output.numVoices == 1 ? output.voices[0].note : 0;
            EXPECT_EQ (published, c.notes[block]) << c.name << ", block " << block;
            ASSERT_LE (output.numVoices, 1) << c.name;
        }
        if (std::string (c.name).rfind ("step", 0) != 0)
        {
            ASSERT_EQ (output.numVoices, 1) << c.name;
            EXPECT_EQ (output.voices[0].id, firstId) << c.name << ": the same voice, no retrigger";
        }
    }
}

TEST (FinalTracker3Voices, ALoneVoiceIsPublishedUnlessItIsFading)
{
    // A working voice left alone when the note that covered it ended: the partial of that note fades
    // with it and is no note; a voice that holds its level or swells is published.
    test::TrackerApi api;
    test::SyntheticSpectra s (44100.0);
    s.AddHarmonics (PitchToFrequency (67.0), { 1, 2, 3 }, 0.1f);
    struct Case
    {
        const char* name;
        float perBlock; // level factor from one block to the next
        bool published;
    };
    const Case cases[] = { { "holds its level", 1.0f, true }, { "swells", 1.1f, true }, { "fades", 0.9f, false } };
    for (const auto& c : cases)
    {
        OstinelFrame working, output;
        ASSERT_TRUE (working.AddVoice (NextVoiceId(), -1, 67, 50.0f, false));
        float level = 50.0f;
        for (int block = 0; block < 12; ++block, level *= c.perBlock)
            working.voices[0].Update (67.0f, 67.0f, level, 0.5f);
        PublishVoices (working, output, s.medium.data(), 44100.0);
        EXPECT_EQ (output.numVoices, c.published ? 1 : 0) << c.name;
    }
}

TEST (FinalTracker3Voices, OfAnOctavePairOnlyTheLowerIsPublishedAtOnceOrWithoutSecondVoiceAtOnceFromAge2)
{
    const NoiseFloorLevels dft;
    const double c3 = PitchToFrequency (48.0);
    test::SyntheticSpectra s (44100.0);
    s.AddHarmonics (c3, { 1, 2, 3, 4, 5, 6, 7, 8 }, 0.1f);

    for (const bool atOnce : { true, false })
    {
        const uint32_t rulesOff = atOnce ? 0u : 1u << (int) BowedRule::secondVoiceAtOnce;
        OstinelFrame working, output;
        ASSERT_TRUE (working.AddVoice (NextVoiceId(), -1, 48, 50.0f, false));
        ASSERT_TRUE (working.AddVoice (NextVoiceId(), -1, 60, 20.0f, false));
        const int lower = working.voices[0].id;
        for (int block = 1; block <= 5; ++block)
        {
            for (int i = 0; i < 2; ++i)
                working.voices[i].Update ((float) working.voices[i].note, (float) working.voices[i].note, i == 0 ? 50.0f : 20.0f, 0.5f);
            PublishVoices (working, output, s.medium.data(), 44100.0, nullptr, rulesOff);
            if (block < (atOnce ? 1 : 2))
                EXPECT_EQ (output.numVoices, 0) << block;
            else
            {
                ASSERT_EQ (output.numVoices, 1) << block << (atOnce ? " at once" : " from age 2");
                EXPECT_EQ (output.voices[0].id, lower);
            }
        }
    }

    // While nothing is published, the quieter of two is passed over even when independent.
    OstinelFrame quieterFirst, none;
    ASSERT_TRUE (quieterFirst.AddVoice (NextVoiceId(), -1, 48, 5.0f, false));
    ASSERT_TRUE (quieterFirst.AddVoice (NextVoiceId(), -1, 60, 20.0f, false));
    for (int i = 0; i < 2; ++i)
        quieterFirst.voices[i].Update ((float) quieterFirst.voices[i].note, (float) quieterFirst.voices[i].note, i == 0 ? 5.0f : 20.0f, 0.5f);
    quieterFirst.voices[0].Update (48.0f, 48.0f, 5.0f, 0.5f);
    PublishVoices (quieterFirst, none, s.medium.data(), 44100.0);
    EXPECT_EQ (none.numVoices, 0);
}
} // namespace strumvex
