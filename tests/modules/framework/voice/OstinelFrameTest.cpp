/*
 * Follows voices through a frame: adding, ageing, merging from another frame, lookup,
 * retriggering, removal and copying, and then the measurement of their harmonics from a spectrum.
 * A voice keeps pitch, level and brightness in history rings whose newest entry the getters
 * return. Its age decides whether a merge may add it and how freely an update may change it. The
 * last test joins both halves, as a single call measures a spectrum and carries the result into a
 * voice.
 */
#include "modules/framework/voice/HarmonicMeasurement.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

// The rows sit on the limits: string -1 to 5, note 2 to 127, level above 0 and up to 10000. NaN
// fails every comparison, so the level check must refuse whatever is not proved to be in range. A
// refusal leaves numVoices unchanged.
TEST (OstinelFrame, AddVoiceAcceptsAndRefuses)
{
    struct Case
    {
        int stringIndex, note;
        float level;
        bool accepted;
    };
    const Case cases[] = {
        { -1, 2, 1.0f, true },
        { 5, 127, 10000.0f, true },
        { 0, 64, 0.001f, true },
        { 0, 1, 1.0f, false },
        { 0, 128, 1.0f, false },
        { 6, 60, 1.0f, false },
        { -2, 60, 1.0f, false },
        { 0, 60, 0.0f, false },
        { 0, 60, -1.0f, false },
        { 0, 60, 10001.0f, false },
        { 0, 60, std::numeric_limits<float>::quiet_NaN(), false },
    };
    for (const auto& c : cases)
    {
        OstinelFrame frame;
        EXPECT_EQ (frame.AddVoice (7, c.stringIndex, c.note, c.level, false), c.accepted)
            << "string " << c.stringIndex << " note " << c.note << " level " << c.level;
        EXPECT_EQ (frame.numVoices, c.accepted ? 1 : 0);
    }

    OstinelFrame full;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (full.AddVoice (i, -1, 40 + i, 1.0f, false));
    EXPECT_FALSE (full.AddVoice (8, -1, 60, 1.0f, false)); // room for 16, but adding stops at 8
    EXPECT_EQ (full.numVoices, 8);
}

TEST (OstinelFrame, AddedVoiceStartsAtAgeZeroWithFilledRings)
{
    OstinelFrame frame;
    ASSERT_TRUE (frame.AddVoice (42, 3, 52, 80.0f, true));
    const Voice& v = frame.voices[0];
    EXPECT_EQ (v.Age(), 0);
    EXPECT_EQ (v.id, 42);
    EXPECT_EQ (v.stringIndex, 3);
    EXPECT_EQ (v.note, 52);
    EXPECT_EQ (v.connected, 1);
    EXPECT_EQ (v.sourcePitch, 0.0f);
    EXPECT_EQ (v.startLevel, 80.0f);
    EXPECT_EQ (v.GetPitch(), 52.0f);
    EXPECT_EQ (v.GetNewestLevel(), 80.0f);
    // AddVoice takes no brightness, so a new voice starts at 0.5.
    EXPECT_EQ (v.GetNewestBrightness(), 0.5f);
    // The start value fills entries 1 to 16, which Older (0) to Older (15) read back, so averages
    // over the recent past need no special case for a new voice. Older (16) reaches entry 0, which
    // is still zero.
    for (const HistoryRing* ring : { &v.pitchHistory, &v.levelHistory, &v.brightnessHistory, &v.auxHistory })
    {
        EXPECT_EQ (ring->head, 16);
        EXPECT_EQ (ring->entries[0], 0.0f); // the four entries behind the newest stay zero
        EXPECT_EQ (ring->entries[17], 0.0f);
    }
    EXPECT_EQ (v.pitchHistory.Older (15), 52.0f);
    EXPECT_EQ (v.pitchHistory.Older (16), 0.0f);
}

// A source frame with voices of given ids, ages and newest values.
Voice SourceVoice (int id, int age, float pitch, float level, float brightness)
{
    Voice v (id, (int) std::lround (pitch), pitch, level, brightness, false, 2);
    // Replaces the age set by the constructor, because the merge rules depend on it.
    v.age = age;
    // Kept a quarter semitone off the pitch, so a merge that copied the pitch in its place would
    // be noticed.
    v.sourcePitch = pitch - 0.25f;
    v.partials[0].amplitude = 3.0f;
    return v;
}

// A voice whose id is already here steps on from its own age, whatever the source's age: 5 becomes
// 6 even if the source says 7. An unknown id is added only at source age 1, starting at 0 and
// stepping to 1 in the same merge. An older unknown voice is ignored. The touched ids come in this
// frame's slot order, not the source's.
TEST (OstinelFrame, MergeAgesAndTouchedIds)
{
    struct Case
    {
        const char* name;
        std::vector<int> ownIds; // voices already in this frame (age 5 each)
        std::vector<Voice> source;
        std::vector<int> expectedIds; // voices after the merge, in slot order
        std::vector<int> expectedAges;
        std::vector<int> touched;
    };
    const Case cases[] = {
        { "new voice is added and stepped", {}, { SourceVoice (9, 1, 60.0f, 0.5f, 0.7f) }, { 9 }, { 1 }, { 9 } },
        { "old source voice missing here is not added", {}, { SourceVoice (9, 2, 60.0f, 50.0f, 0.7f) }, {}, {}, {} },
        { "known voice steps on", { 4 }, { SourceVoice (4, 7, 61.0f, 50.0f, 0.7f) }, { 4 }, { 6 }, { 4 } },
        { "known voice of age 1 is not added twice", { 4 }, { SourceVoice (4, 1, 61.0f, 50.0f, 0.7f) }, { 4 }, { 6 }, { 4 } },
        { "untouched own voice keeps its age", { 3, 4 }, { SourceVoice (4, 3, 61.0f, 50.0f, 0.7f) }, { 3, 4 }, { 5, 6 }, { 4 } },
        // clang-format off
        { "touched in own slot order", { 3, 4 },
          { SourceVoice (4, 3, 61.0f, 50.0f, 0.7f), SourceVoice (11, 1, 40.0f, 9.0f, 0.1f), SourceVoice (3, 8, 50.0f, 9.0f, 0.1f) },
          { 3, 4, 11 }, { 6, 6, 1 }, { 3, 4, 11 } },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OstinelFrame own;
        for (int id : c.ownIds)
        {
            ASSERT_TRUE (own.AddVoice (id, 0, 45, 10.0f, false));
            // AddVoice starts at age 0, so 5 is set by hand to tell a kept age from a stepped one.
            own.voices[own.numVoices - 1].age = 5;
        }
        OstinelFrame source;
        // Written straight into the slots, since AddVoice would set the age to 0 and lose the
        // prepared values.
        for (const auto& v : c.source)
            source.voices[source.numVoices++] = v;

        std::vector<int> touched;
        own.MergeFrame (source, touched);
        EXPECT_EQ (touched, c.touched);
        ASSERT_EQ (own.numVoices, (int) c.expectedIds.size());
        for (size_t i = 0; i < c.expectedIds.size(); ++i)
        {
            EXPECT_EQ (own.voices[i].id, c.expectedIds[i]);
            EXPECT_EQ (own.voices[i].age, c.expectedAges[i]) << "voice " << own.voices[i].id;
        }

        // Single-voice merging follows the same rules.
        OstinelFrame own2;
        for (int id : c.ownIds)
        {
            ASSERT_TRUE (own2.AddVoice (id, 0, 45, 10.0f, false));
            own2.voices[own2.numVoices - 1].age = 5;
        }
        std::vector<int> touched2;
        // Voices merged one at a time must end with the same count and the same age in each slot
        // as the whole frame merged at once.
        for (const auto& v : c.source)
            own2.MergeVoice (v, touched2);
        ASSERT_EQ (own2.numVoices, own.numVoices);
        for (int i = 0; i < own.numVoices; ++i)
            EXPECT_EQ (own2.voices[i].age, own.voices[i].age);
    }
}

TEST (OstinelFrame, MergedVoiceTakesTheSourcesNewestValues)
{
    OstinelFrame source;
    source.voices[source.numVoices++] = SourceVoice (9, 1, 60.0f, 0.5f, 0.7f);
    source.voices[0].connected = 1;
    source.voices[0].SetPitch (200.0f);
    OstinelFrame own;
    std::vector<int> touched;
    // The unknown voice is first added and then updated from the source within this one call, so
    // the checks below see the effects of both steps.
    own.MergeFrame (source, touched);
    ASSERT_EQ (own.numVoices, 1);
    const Voice& v = own.voices[0];
    EXPECT_EQ (v.startLevel, 1.0f);   // a level below 1 is raised when the voice is added
    EXPECT_EQ (v.GetPitch(), 127.0f); // clamped on the push
    EXPECT_EQ (v.GetNewestLevel(), 1.0f);
    EXPECT_FLOAT_EQ (v.GetNewestBrightness(), 0.7f);
    // Adding moves the head to 16 and the merge pushes one more value, hence 17.
    EXPECT_EQ (v.pitchHistory.head, 17 % HistoryRing::kSize);
    EXPECT_EQ (v.sourcePitch, 59.75f);
    EXPECT_EQ (v.stringIndex, 2);
    EXPECT_EQ (v.connected, 1);
    EXPECT_EQ (v.partials[0].amplitude, 3.0f);
}

// The keep list acts as a set: its order does not matter, ids the frame does not hold are ignored,
// and an empty list removes every voice. Survivors close up in their old order, so { 4, 2 } leaves
// 2 and then 4.
TEST (OstinelFrame, RemoveVoicesNotInKeepsOrder)
{
    struct Case
    {
        std::vector<int> keep;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { {}, {} },
        { { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
        { { 4, 2 }, { 2, 4 } },
        { { 3, 99 }, { 3 } },
    };
    for (const auto& c : cases)
    {
        OstinelFrame frame;
        for (int id = 1; id <= 4; ++id)
            frame.AddVoice (id, -1, 40 + id, 1.0f, false);
        frame.RemoveVoicesNotIn (c.keep);
        std::vector<int> ids;
        for (int i = 0; i < frame.numVoices; ++i)
            ids.push_back (frame.voices[i].id);
        EXPECT_EQ (ids, c.expected);
    }
}

// The nearest voice must be less than 50 semitones away, so 10 and 110 both miss 60 and the result
// is null. When distances, pitches or ages tie, the earlier slot wins, except that of two equally
// young voices the later one counts as newest. An empty frame gives null everywhere.
TEST (OstinelFrame, Lookups)
{
    struct Voices
    {
        std::vector<float> pitches;
        std::vector<int> ages;
    };
    auto build = [] (const Voices& wanted) {
        OstinelFrame f;
        for (size_t i = 0; i < wanted.pitches.size(); ++i)
        {
            // Ids start at 1 so that idOf can use 0 for no voice. All notes are 60 while the
            // pitches differ, which lets the checks at the end tell a search by note from one by
            // pitch.
            f.AddVoice ((int) i + 1, (int) i % 6, 60, 1.0f, false);
            f.voices[i].SetPitch (wanted.pitches[i]);
            f.voices[i].age = wanted.ages[i];
        }
        return f;
    };
    auto idOf = [] (const Voice* v) { return v == nullptr ? 0 : v->id; };

    struct Case
    {
        const char* name;
        Voices voices;
        int nearest60, highest, lowest, oldest, newest;
    };
    const Case cases[] = {
        { "both 50 semitones away", { { 10.0f, 110.0f }, { 1, 2 } }, 0, 2, 1, 2, 1 },
        { "equal distances go to the earlier", { { 59.0f, 61.0f }, { 3, 3 } }, 1, 2, 1, 1, 2 },
        { "pitches outside 0..128 never win", { { 0.0f, 128.0f }, { 0, 1 } }, 0, 2, 1, 2, 1 },
        { "empty", { {}, {} }, 0, 0, 0, 0, 0 },
        { "three", { { 47.5f, 70.0f, 60.2f }, { 9, 1, 4 } }, 3, 2, 1, 1, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OstinelFrame f = build (c.voices);
        const OstinelFrame& cf = f;
        EXPECT_EQ (idOf (f.GetVoiceNearestPitch (60.0f)), c.nearest60);
        EXPECT_EQ (idOf (cf.GetVoiceNearestPitch (60.0f)), c.nearest60);
        EXPECT_EQ (idOf (f.GetHighestVoice()), c.highest);
        EXPECT_EQ (idOf (f.GetLowestVoice()), c.lowest);
        EXPECT_EQ (idOf (f.GetOldestVoice()), c.oldest);
        EXPECT_EQ (idOf (cf.GetNewestVoice()), c.newest);
    }

    OstinelFrame f = build ({ { 40.0f, 52.0f }, { 1, 1 } });
    EXPECT_EQ (idOf (f.GetVoiceById (2)), 2);
    EXPECT_EQ (f.GetVoiceById (5), nullptr);
    EXPECT_EQ (idOf (f.GetVoiceOnString (1)), 2);
    EXPECT_TRUE (f.HasVoiceInPitchRange (40.0f, 41.0f));
    EXPECT_FALSE (f.HasVoiceInPitchRange (41.0f, 52.0f)); // the upper end is excluded
    // HasNote looks at the stored note, 60 for both voices, not at the current pitches of 40 and
    // 52.
    EXPECT_TRUE (f.HasNote (60));
    EXPECT_FALSE (f.HasNote (40));
}

// Brightness is half the distance of the harmonic centroid above 4, never below 0. The weights are
// fourth roots of the amplitudes: 16 and 1 at harmonics 4 and 8 weigh 2 and 1, the centroid is (8
// + 8) / 3 = 5.33 and the result 0.67. A lone fundamental would give -1.5 and is raised to 0.
// Silence must not divide by its zero weight.
TEST (OstinelFrame, BrightnessMeasure)
{
    struct Case
    {
        const char* name;
        float a[12];
        float expected;
    };
    const Case cases[] = {
        { "silence", { 0 }, 0.0f },
        { "only the fundamental", { 9, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0.0f },
        { "equal harmonics: centroid at the sixth", { 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, 1.0f },
        { "only the eleventh", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16 }, 3.5f },
        { "fourth and eighth at 16 and 1", { 0, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0 }, (16.0f / 3.0f - 4.0f) * 0.5f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (BrightnessOfAmplitudes (c.a), c.expected, 1e-6f) << c.name;
        Partial p[kNumPartials];
        // The array is indexed by harmonic number and the partials from zero, so entry 0 belongs
        // to no partial and is left out.
        for (int k = 0; k < kNumPartials; ++k)
            p[k].amplitude = c.a[k + 1];
        EXPECT_NEAR (BrightnessOfPartials (p), c.expected, 1e-6f) << c.name;
    }
}

// From age 10 on, a voice trusts its past: amplitudes may rise by the given factor at most,
// brightness cannot rise, and frequencies are set from the pitch. The age before the update
// counts, so a voice of 9 still takes the measurement whole although it leaves with age 10.
TEST (OstinelFrame, UpdateFromPartialsLimitsTheRiseOfOlderVoices)
{
    struct Case
    {
        int age;
        float oldSmoothed, newSmoothed, expectedSmoothed;
    };
    const Case cases[] = {
        { 12, 1.0f, 10.0f, 1.03f }, // rises by at most 3 % per update
        { 12, 10.0f, 1.0f, 1.0f },  // falls at once
        { 9, 1.0f, 10.0f, 10.0f },  // young voices take the measurement whole
    };
    for (const auto& c : cases)
    {
        Voice v (1, 60, 60.0f, 10.0f, 0.2f, false, 0);
        v.age = c.age;
        Partial next[kNumPartials];
        for (int k = 0; k < kNumPartials; ++k)
        {
            v.partials[k].smoothedAmplitude = c.oldSmoothed;
            next[k].smoothedAmplitude = c.newSmoothed;
            next[k].amplitude = 1.0f; // equal amplitudes: brightness 1
            next[k].frequency = 5.0;
        }
        v.UpdateFromPartials (57.0f, 2000.0f, next, 1.03f);
        SCOPED_TRACE (c.age);
        EXPECT_FLOAT_EQ (v.partials[3].smoothedAmplitude, c.expectedSmoothed);
        EXPECT_EQ (v.age, c.age + 1);
        EXPECT_EQ (v.sourcePitch, 57.0f);
        // The 2000 passed in is limited to 1000, the upper bound of the level history.
        EXPECT_EQ (v.GetNewestLevel(), 1000.0f);
        if (c.age >= 10)
        {
            // Pitch 57 is 220 Hz, so the fourth partial is set to 880 Hz and the measured 5.0 is
            // dropped.
            EXPECT_FLOAT_EQ ((float) v.partials[3].frequency, 4.0f * 220.0f);
            EXPECT_FLOAT_EQ (v.GetNewestBrightness(), 0.2f); // brightness can only fall
        }
        else
        {
            EXPECT_EQ (v.partials[3].frequency, 5.0);
            EXPECT_FLOAT_EQ (v.GetNewestBrightness(), 1.0f);
        }
    }
}

TEST (OstinelFrame, VoiceUpdatesClampAndRetriggerRestarts)
{
    Voice v (5, 60, 60.0f, 10.0f, 0.3f, true, 1);
    v.Update (130.5f, 130.0f, std::numeric_limits<float>::quiet_NaN(), 0.4f);
    EXPECT_EQ (v.GetPitch(), 127.0f);
    EXPECT_EQ (v.GetNewestLevel(), 1.0f); // NaN lands on the lower bound
    // One update leaves a directly built voice at age 2, whereas a voice added to a frame begins
    // at 0.
    EXPECT_EQ (v.age, 2);

    Partial p[kNumPartials];
    for (auto& x : p)
        x.amplitude = 1.0f;
    const int headBefore = v.pitchHistory.head;
    // The new id is the counter's next one, so no voice made later can be handed it as well.
    const int32_t drawnBefore = NextVoiceId();
    // Retrigger reuses the slot for a new note: new id, age back to 1, no connection, and a pitch
    // ring filled with 16 entries before one ordinary update. That makes 17 pushes, which the head
    // check counts. The brightness ring gets just the update's value, so the earlier 0.4 remains
    // one step behind it.
    v.Retrigger (130.5f, 20.0f, p);
    EXPECT_EQ (v.id, drawnBefore + 1);
    EXPECT_GT (NextVoiceId(), v.id);
    EXPECT_EQ (v.age, 1);
    EXPECT_EQ (v.note, 131); // halves round away from zero
    EXPECT_EQ (v.connected, 0);
    EXPECT_EQ (v.startLevel, 20.0f);
    EXPECT_EQ (v.pitchHistory.head, (headBefore + 17) % HistoryRing::kSize);
    EXPECT_EQ (v.GetPitch(), 127.0f);             // the last push is clamped
    EXPECT_EQ (v.pitchHistory.Older (1), 130.5f); // the 16 before it are not
    EXPECT_FLOAT_EQ (v.GetNewestBrightness(), 1.0f);
    EXPECT_EQ (v.brightnessHistory.Older (1), 0.4f); // the brightness ring is kept

    // GetLevel works from the smoothed amplitudes, which are still zero although the raw ones are
    // 1. With a single smoothed amplitude of 4 it gives 200 * sqrt (4) = 400.
    EXPECT_FLOAT_EQ (v.GetLevel(), 0.0f);
    v.partials[0].smoothedAmplitude = 4.0f;
    EXPECT_FLOAT_EQ (v.GetLevel(), 400.0f);
    EXPECT_FLOAT_EQ (v.GetAgeMs (5.8f), 5.8f);
    // One frame of 5.8 ms at age 1 makes the voice 5.8 ms old, so it is older than 5 ms but not
    // than 6.
    EXPECT_TRUE (v.IsOlderThan (5, 5.8f));
    EXPECT_FALSE (v.IsOlderThan (6, 5.8f));
}

TEST (OstinelFrame, CopyKeepsEverything)
{
    OstinelFrame a;
    a.AddVoice (1, 0, 40, 2.0f, false);
    a.programChange = 12;
    a.controllers = { { 7, 100 }, { 1, 3 } };
    a.durationInMs = 5.8f;
    auto* playHead = reinterpret_cast<juce::AudioPlayHead*> (&a); // only compared, never used
    a.playHead = playHead;
    a.flags = 3;

    OstinelFrame b = a;
    // Changed after the copy, so the check that b still holds 100 proves that it owns its
    // controller list.
    a.controllers[0].second = 0;
    EXPECT_EQ (b.programChange, 12);
    EXPECT_EQ (b.controllers, (std::vector<ControllerChange> { { 7, 100 }, { 1, 3 } }));
    EXPECT_EQ (b.durationInMs, 5.8f);
    EXPECT_EQ (b.playHead, playHead);
    EXPECT_EQ (b.flags, 3);
    EXPECT_EQ (b.numVoices, 1);
    EXPECT_EQ (b.reserved.g, 10.0f);

    OstinelFrame c;
    // Takes over the controllers and the play head but no voices. Copying a frame onto itself must
    // not empty the list, as clearing before copying would.
    c.CopyControllersFrom (b);
    EXPECT_EQ (c.controllers.size(), 2u);
    EXPECT_EQ (c.playHead, playHead);
    EXPECT_EQ (c.numVoices, 0);
    c.CopyControllersFrom (c);
    EXPECT_EQ (c.controllers.size(), 2u);

    // Clear resets the voices, including the slot contents, and leaves the program change and
    // controllers in place.
    b.Clear();
    EXPECT_EQ (b.numVoices, 0);
    EXPECT_EQ (b.voices[0].id, 0);
    EXPECT_EQ (b.voices[0].stringIndex, -1);
    EXPECT_EQ (b.programChange, 12);
    EXPECT_EQ (b.controllers.size(), 2u);
}

// Every field a reader reaches, voice by voice, equal to the other frame's.
void ExpectSameAsRead (const OstinelFrame& a, const OstinelFrame& b, const char* what)
{
    // The loops below index both frames by one count, so a mismatch has to stop here. ASSERT
    // leaves just this helper; the calling test goes on.
    ASSERT_EQ (a.numVoices, b.numVoices) << what;
    // Compares the full ring, including entries older than the 16 filled on adding, because later
    // pushes and reads can reach any of them.
    const auto sameRing = [] (const HistoryRing& x, const HistoryRing& y) {
        return x.head == y.head && std::equal (x.entries, x.entries + HistoryRing::kSize, y.entries);
    };
    for (int i = 0; i < a.numVoices; ++i)
    {
        const Voice &x = a.voices[i], &y = b.voices[i];
        EXPECT_TRUE (x.age == y.age && x.stringIndex == y.stringIndex && x.sourcePitch == y.sourcePitch && x.id == y.id
                     && x.note == y.note && x.connected == y.connected && x.startLevel == y.startLevel)
            << what << ", voice " << i;
        EXPECT_TRUE (sameRing (x.pitchHistory, y.pitchHistory) && sameRing (x.levelHistory, y.levelHistory)
                     && sameRing (x.brightnessHistory, y.brightnessHistory) && sameRing (x.auxHistory, y.auxHistory))
            << what << ", voice " << i;
        for (int k = 0; k < kNumPartials; ++k)
            EXPECT_TRUE (x.partials[k].frequency == y.partials[k].frequency
                         && x.partials[k].smoothedAmplitude == y.partials[k].smoothedAmplitude
                         && x.partials[k].amplitude == y.partials[k].amplitude)
                << what << ", voice " << i << ", partial " << k;
    }
    EXPECT_EQ (a.flags, b.flags) << what;
    EXPECT_EQ (a.programChange, b.programChange) << what;
    EXPECT_EQ (a.controllers, b.controllers) << what;
    EXPECT_EQ (a.durationInMs, b.durationInMs) << what;
    EXPECT_EQ (a.playHead, b.playHead) << what;
    EXPECT_TRUE (std::equal (a.harmonicGains, a.harmonicGains + 12, b.harmonicGains)) << what;
    EXPECT_EQ (a.pitchShift, b.pitchShift) << what;
    EXPECT_EQ (std::memcmp (&a.reserved.a, &b.reserved.a, sizeof a.reserved.a), 0) << what;
    EXPECT_TRUE (std::equal (a.reserved.b, a.reserved.b + 32, b.reserved.b) && std::equal (a.reserved.c, a.reserved.c + 4, b.reserved.c)
                 && a.reserved.f == b.reserved.f && a.reserved.g == b.reserved.g && a.reserved.h == b.reserved.h
                 && a.reserved.i == b.reserved.i && std::equal (a.reserved.j, a.reserved.j + 16, b.reserved.j)
                 && a.reserved.k == b.reserved.k && a.reserved.l == b.reserved.l
                 && std::equal (a.reserved.m, a.reserved.m + 12, b.reserved.m) && a.reserved.n == b.reserved.n)
        << what;
}

// The search frames of a tracker take only the voices in use: the frame is then the full copy in every field
// and voice a reader reaches, also after a voice is added to it or removed from it, from a frame of fewer or
// of more voices than it held.
TEST (OstinelFrame, AssigningTheLiveVoicesIsTheCopyInAllThatIsRead)
{
    OstinelFrame source;
    for (int v = 0; v < 3; ++v)
    {
        // Id, string, note and level differ from voice to voice, so a voice that lands in the
        // wrong slot shows up.
        source.AddVoice (10 + v, v, 40 + 7 * v, 2.0f + (float) v, v == 1);
        Partial partials[kNumPartials];
        for (int k = 0; k < kNumPartials; ++k)
            partials[k] = { 110.0 * (k + 1) + v, 0.1f * (float) (k + v), 0.05f * (float) (k + 1) };
        source.voices[v].UpdateFromPartials (40.3f + 7.0f * (float) v, 3.0f, partials, 2.0f);
        source.voices[v].auxHistory.Push (0.25f * (float) v);
        source.voices[v].sourcePitch = 40.1f + (float) v;
        source.voices[v].startLevel = 0.7f;
    }
    source.flags = 2;
    source.programChange = 5;
    source.controllers = { { 7, 90 } };
    source.durationInMs = 5.33f;
    source.playHead = reinterpret_cast<juce::AudioPlayHead*> (&source); // only compared, never used
    source.harmonicGains[3] = 0.5f;
    source.pitchShift = -2.0f;
    source.reserved.a = 9;
    source.reserved.b[4] = 1;
    source.reserved.m[2] = 0.25f;
    source.reserved.n = 3;

    // Two voices remain after the removal, which makes a source with fewer voices than some of the
    // destinations hold.
    OstinelFrame fewer = source;
    fewer.RemoveVoiceAt (0);
    // Against three and two live voices, the destination begins empty, with two, or with seven, so
    // it has to grow, stay level or shrink. When it shrinks, its old voices may linger in slots
    // past numVoices.
    for (const OstinelFrame* from : { &source, &fewer })
        for (int held : { 0, 2, 7 })
        {
            OstinelFrame copied = *from, assigned;
            for (int v = 0; v < held; ++v)
                assigned.AddVoice (50 + v, -1, 60 + v, 1.0f, false);
            // A different, longer list than the source's, to show that the assignment replaces it
            // and does not append.
            assigned.controllers = { { 1, 1 }, { 2, 2 } };
            assigned.AssignLiveVoices (*from);
            ExpectSameAsRead (assigned, copied, "assigned");
            ASSERT_TRUE (copied.AddVoice (99, 2, 70, 4.0f, false));
            // The new voice goes into the first slot past the live ones, where the destination may
            // still hold an old voice. It must overwrite every field, or the two frames differ.
            ASSERT_TRUE (assigned.AddVoice (99, 2, 70, 4.0f, false));
            ExpectSameAsRead (assigned, copied, "a voice added");
            copied.RemoveVoiceAt (0);
            // Removal moves the later voices down one slot, so the moved contents are compared as
            // well.
            assigned.RemoveVoiceAt (0);
            ExpectSameAsRead (assigned, copied, "a voice removed");
        }
    OstinelFrame self = source;
    self.AssignLiveVoices (self);
    ExpectSameAsRead (self, source, "itself");
}

TEST (HarmonicMeasurement, SamplesBetweenBinsAndSkipsWhatCannotBeRead)
{
    // A ramp spectrum: the interpolated magnitude at bin position x is x itself.
    constexpr int kBins = 1000;
    std::vector<float> ramp (kBins);
    for (int i = 0; i < kBins; ++i)
        ramp[(size_t) i] = (float) i;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        float f;
        int bins;
        double binsPerHz;
        int readable;
    };
    // A harmonic is read if the bin after its position still exists: 9 x 100 + 1 = 901 fits into
    // 1000 bins, while 10 x 100 = 1000 does not. A frequency that is zero, negative or NaN, or a
    // spectrum of one bin, reads nothing and gives level 0.
    const Case cases[] = {
        { "all harmonics inside", 10.25f, kBins, 1.0, 11 },
        { "harmonics past the last bin are skipped", 100.0f, kBins, 1.0, 9 }, // 9 x 100 + 1 < 1000
        { "harmonics at 20 kHz and above are 0", 2000.0f, 100000, 0.01, 9 },  // 10 x 2000 = 20000
        { "zero frequency", 0.0f, kBins, 1.0, 0 },
        { "negative frequency", -50.0f, kBins, 1.0, 0 },
        { "NaN frequency", nan, kBins, 1.0, 0 },
        { "too short a spectrum", 10.0f, 1, 1.0, 0 },
    };
    std::vector<float> wide (100000);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = (float) i;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The wide spectrum leaves the 20 kHz limit as the only reason to stop: harmonic 10 of
        // 2000 Hz lies at bin 200 of 100000.
        const float* spectrum = c.bins == 100000 ? wide.data() : ramp.data();
        Partial out[kNumPartials];
        const float level = MeasureHarmonics (c.f, spectrum, c.bins, c.binsPerHz, 0.5, out);
        double sum = 0.0;
        for (int k = 1; k <= kNumPartials; ++k)
        {
            // Position times the gain of 0.5: harmonic 3 of 10.25 Hz sits at bin 30.75 and gives
            // 15.375. In the NaN row no harmonic is readable, so the product is never formed and 0
            // is expected.
            const double expected = k <= c.readable ? c.f * c.binsPerHz * k * 0.5 : 0.0;
            EXPECT_NEAR (out[k - 1].amplitude, expected, 1e-3 * (1.0 + expected)) << "harmonic " << k;
            EXPECT_EQ (out[k - 1].amplitude, out[k - 1].smoothedAmplitude);
            sum += out[k - 1].amplitude;
        }
        EXPECT_NEAR (level, 200.0 * std::sqrt (sum), 1e-2);
    }

    // Two spectra: the larger value per harmonic, with the voice's own pitch.
    std::vector<float> flat (kBins, 30.0f);
    Voice v (1, 45, 45.0f, 1.0f, 0.5f, false, 0); // 110 Hz
    Partial out[kNumPartials];
    // At 0.1 bins per Hz harmonic k of 110 Hz falls on bin 11 k. The larger spectrum is doubled by
    // the gain: max (11, 30) * 2 = 60 for the first harmonic and max (44, 30) * 2 = 88 for the
    // fourth. With a null second spectrum the ramp alone gives 11 * 2 = 22.
    MeasureHarmonicsMax (v, ramp.data(), flat.data(), kBins, 0.1, 2.0, out);
    EXPECT_NEAR (out[0].amplitude, 60.0, 1e-3); // bin 11 of the ramp loses to 30
    EXPECT_NEAR (out[3].amplitude, 88.0, 1e-3); // bin 44 wins
    EXPECT_NEAR (out[3].frequency, 440.0, 1e-3);
    MeasureHarmonicsMax (v, ramp.data(), nullptr, kBins, 0.1, 2.0, out);
    EXPECT_NEAR (out[0].amplitude, 22.0, 1e-3);

    Voice u (1, 45, 45.0f, 1.0f, 0.5f, false, 0);
    // Measures and updates in one call. Bins 11, 22 up to 121 sum to 11 * 66 = 726, so the level
    // would be about 5389 and the history limits it to 1000.
    UpdateVoiceFromSpectrum (u, 45.0f, ramp.data(), kBins, 0.1f, 1.0f, 1.03f);
    EXPECT_EQ (u.age, 2);
    EXPECT_NEAR (u.partials[1].amplitude, 22.0, 1e-3);
    EXPECT_NEAR (u.GetNewestLevel(), std::min (1000.0, 200.0 * std::sqrt (11.0 * 66.0)), 1e-2);
}
} // namespace
} // namespace strumvex
