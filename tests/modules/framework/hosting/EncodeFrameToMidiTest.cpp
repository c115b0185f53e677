// Frames in, exact MIDI bytes out: legato hand-overs, retriggers, channel allocation, the send cache,
// release velocity and the legacy wheel; then the pairing, channel allocation and legacy reduction
// on their own.
#include "modules/framework/hosting/EncodeFrameToMidi.h"
#include "modules/midi/MidiTestFrames.h"

#include <gtest/gtest.h>

#include <optional>

namespace strumvex
{
namespace
{
using test::FrameSequence;
using test::Hex;
using test::TestVoice;

ModulationDesc Plain (float value)
{
    ModulationDesc d;
    d.SetValue (value);
    return d;
}

struct EncoderCase
{
    const char* name;
    bool mpe, multiChannel;
    int bendRange;
    int pressureMode;
    bool cache;
    // One inner list per block, naming the voices that sound in it. A voice missing from the next
    // list has ended, so {} ends them all.
    std::vector<std::vector<TestVoice>> blocks;
    std::vector<std::string> expected; // per block
    int controller = 0;                // with a plain descriptor of controllerValue
    float controllerValue = 0.0f;
    std::optional<float> release;  // a plain release descriptor
    std::optional<float> pressure; // a plain pressure descriptor
};

// Nine voices without a string, one more than channels 2 to 9 can hold, on notes 41 to 49 (29 to
// 31 hex).
std::vector<TestVoice> NineVoices()
{
    std::vector<TestVoice> v;
    for (int id = 1; id <= 9; ++id)
        v.push_back ({ id, 40 + id, (float) (40 + id), -1, false });
    return v;
}

// Each row runs its blocks through one encoder state and compares the bytes block by block. The
// low nibble of a status byte is the channel less one, so E1 and 91 are channel 2. The wheel goes
// out low seven bits first: with bend range 48, a pitch 3 above its note is 8192 + 3 / 48 * 8192 =
// 8704, sent as 00 44, and 0.2 above gives 8226, sent as 22 40.
TEST (EncodeFrameToMidi, FramesBecomeExactBytes)
{
    const std::vector<TestVoice> c4 { { 1, 60, 60.0f, 0 } };
    // The last value marks the voice as connected, which lets it take over from the voice that
    // ended; an unconnected one would start afresh.
    const std::vector<TestVoice> thirdAbove { { 2, 63, 63.0f, 0, true } };
    // In the MPE legato rows half the bend range decides: 3 semitones fit in 48 / 2 = 24, so the
    // sounding note only bends, but not in 4 / 2 = 2, so the old note ends and a new one starts.
    // Without MPE the connected voice sends its note-on before the old note-off, so the receiver
    // sees the notes overlap. With a cache, an unchanged value gives no bytes, hence the empty
    // second block of the rows that repeat c4.
    const std::vector<EncoderCase> cases {
        // clang-format off
        { "MPE legato within half the bend range keeps note and channel, with cache", true, true, 48, 0, true,
          { c4, thirdAbove }, { "E1 00 40 | 91 3C 64", "E1 00 44" } },
        // clang-format on
        { "the same without cache", true, true, 48, 0, false, { c4, thirdAbove }, { "E1 00 40 | 91 3C 64", "E1 00 44" } },
        // clang-format off
        { "MPE with bend range 4: the third is a fresh note", true, true, 4, 0, true,
          { c4, thirdAbove }, { "E1 00 40 | 91 3C 64", "81 3C 00 | E1 00 40 | 91 3F 64" } },
        { "legacy retrigger: new note on, then old note off", false, false, 48, 0, false,
          { c4, thirdAbove }, { "E0 00 40 | 90 3C 64", "90 3F 64 | 80 3C 00 | E0 00 40" } },
        { "multi-channel retrigger on the old voice's channel", false, true, 48, 0, false,
          { c4, thirdAbove }, { "E1 00 40 | 91 3C 64", "91 3F 64 | 81 3C 00 | E1 00 40" } },
        { "equal rounded pitch is not paired: note-off, then a fresh note", false, true, 48, 0, false,
          { c4, { { 2, 60, 60.2f, 0, true } } }, { "E1 00 40 | 91 3C 64", "81 3C 00 | E1 22 40 | 91 3C 64" } },
        { "two new voices on string 0 take channels 2 and 9", true, true, 48, 0, true,
          { { { 1, 60, 60.0f, 0 }, { 2, 64, 64.0f, 0 } } }, { "E1 00 40 | 91 3C 64 | E8 00 40 | 98 40 64" } },
        { "a ninth voice never sends, not even its end", true, true, 48, 0, true, { NineVoices(), {} },
          { "E8 00 40 | 98 29 64 | E7 00 40 | 97 2A 64 | E6 00 40 | 96 2B 64 | E5 00 40 | 95 2C 64 | "
            "E4 00 40 | 94 2D 64 | E3 00 40 | 93 2E 64 | E2 00 40 | 92 2F 64 | E1 00 40 | 91 30 64",
            "88 29 00 | 87 2A 00 | 86 2B 00 | 85 2C 00 | 84 2D 00 | 83 2E 00 | 82 2F 00 | 81 30 00" } },
        { "a cached controller whose first value is 0 is not sent", false, true, 48, 0, true, { c4 },
          { "E1 00 40 | 91 3C 64" }, 7, 0.0f },
        { "a controller with a value is sent before the wheel", false, true, 48, 0, true, { c4 },
          { "B1 07 7F | E1 00 40 | 91 3C 64" }, 7, 1.0f },
        { "legacy: a voice-independent controller at 0 is not sent with a cache", false, false, 48, 0, true, { c4 },
          { "E0 00 40 | 90 3C 64" }, 7, 0.0f },
        { "legacy: a voice-independent controller goes once on the legacy channel", false, false, 48, 0, true, { c4, c4 },
          { "B0 07 40 | E0 00 40 | 90 3C 64", "" }, 7, 0.5f },
        // clang-format on
        { "no release descriptor: velocity 0", false, true, 48, 0, false, { c4, {} }, { "E1 00 40 | 91 3C 64", "81 3C 00" } },
        // clang-format off
        { "a release descriptor gives the note-off velocity", false, true, 48, 0, false, { c4, {} },
          { "E1 00 40 | 91 3C 64", "81 3C 40" }, 0, 0.0f, 0.5f },
        { "legacy with aftertouch sends no pressure at all", false, false, 48, 2, false, { c4 },
          { "E0 00 40 | 90 3C 64" }, 0, 0.0f, {}, 0.5f },
        { "multi-channel aftertouch follows the note-on", false, true, 48, 2, false, { c4 },
          { "E1 00 40 | 91 3C 64 | A1 3C 40" }, 0, 0.0f, {}, 0.5f },
        { "MPE channel pressure: reset to 0, then the value, before the note-on", true, true, 48, 1, true, { c4, c4 },
          { "E1 00 40 | D1 00 | D1 40 | 91 3C 64", "" }, 0, 0.0f, {}, 0.5f },
        { "MPE channel pressure: pressure 0 before each note-off", true, true, 48, 1, false, { c4, {} },
          { "E1 00 40 | 91 3C 64", "D1 00 | 81 3C 00" } },
        { "legacy: the wheel follows one voice, a second voice centres it once per voice", false, false, 48, 0, true,
          { { { 1, 60, 60.5f, -1 } },
            { { 1, 60, 61.0f, -1 }, { 2, 64, 64.0f, -1 } },
            { { 1, 60, 62.0f, -1 }, { 2, 64, 64.5f, -1 } } },
          { "E0 55 40 | 90 3C 64", "E0 00 40 | E0 00 40 | 90 40 64", "" } },
        // clang-format on
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // These live as long as the row: channels and cached values must carry over from block to
        // block, but must not leak into the next row.
        FrameSequence sequence;
        OstinelFrame previous;
        VoiceChannelMap voiceMap;
        MidiSendCache cache;
        const ModulationDesc controller = Plain (c.controllerValue);
        const ModulationDesc release = Plain (c.release.value_or (0.0f));
        const ModulationDesc pressure = Plain (c.pressure.value_or (0.0f));
        ASSERT_EQ (c.blocks.size(), c.expected.size());
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            const OstinelFrame current = sequence.Next (c.blocks[b]);
            juce::MidiBuffer out;
            EncodeFrameToMidi (current, previous, voiceMap, c.bendRange, 12, c.pressureMode, out, c.mpe, c.multiChannel,
                               1, 48000.0, 128, 0.0f, nullptr, c.pressure ? &pressure : nullptr, nullptr, nullptr,
                               c.release ? &release : nullptr, c.controller, c.controller > 0 ? &controller : nullptr,
                               0, nullptr, 0, nullptr, 0, nullptr, c.cache ? &cache : nullptr);
            EXPECT_EQ (Hex (out), c.expected[b]) << "block " << b;
            // All events share sample 0, so their order in the buffer is the order they were added
            // in, which the expected strings pin down.
            for (const auto event : out)
                EXPECT_EQ (event.samplePosition, 0);
            // Must come after the encoding, which finds started and ended voices by comparing the
            // two frames.
            previous = current;
        }
    }
}

// Without a descriptor the onset level becomes the velocity, held to 1 to 127. A descriptor
// overrides the level: 0.5 * 127 = 63.5 rounds to 64 although the level says 100. The floor of 1
// matters because MIDI reads a note-on with velocity 0 as a note-off.
TEST (EncodeFrameToMidi, VelocityComesFromTheDescriptorOrTheOnsetLevel)
{
    struct Case
    {
        float onsetLevel;
        std::optional<float> descriptor;
        int velocity;
    };
    for (const auto& c : { Case { 100.4f, {}, 100 }, Case { 0.2f, {}, 1 }, Case { 500.0f, {}, 127 },
                           Case { 100.0f, 0.5f, 64 }, Case { 100.0f, 0.0f, 1 } })
    {
        OstinelFrame frame;
        frame.voices[frame.numVoices++] = OstinelFrame::Voice (1, 60, 60.0f, c.onsetLevel, 0.5f, false, 0);
        const ModulationDesc velocity = Plain (c.descriptor.value_or (0.0f));
        VoiceChannelMap voiceMap;
        juce::MidiBuffer out;
        EncodeFrameToMidi (frame, OstinelFrame(), voiceMap, 48, 12, 0, out, true, true, 1, 48000.0, 128, 0.0f,
                           c.descriptor ? &velocity : nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                           nullptr, 0, nullptr, 0, nullptr, nullptr);
        // Stays -1 if no note-on comes out. JUCE's isNoteOn() is also false for velocity 0, so a
        // lost floor would show up here.
        int found = -1;
        for (const auto event : out)
            if (event.getMessage().isNoteOn())
                found = event.getMessage().getVelocity();
        EXPECT_EQ (found, c.velocity) << c.onsetLevel;
    }
}

TEST (PairFrameVoices, SmallestDistanceWinsAndSamePitchNeverPairs)
{
    FrameSequence sequence;
    const OstinelFrame previous = sequence.Next ({ { 1, 70, 70.0f }, { 2, 67, 67.0f }, { 3, 50, 50.0f } });
    // 10 is connected, 6 from 70 and 3 from 67; 11 is connected at the pitch of 3 and too far from 70;
    // 12 is not connected.
    // clang-format off
    const OstinelFrame current
        = sequence.Next ({ { 10, 64, 64.0f, -1, true }, { 11, 50, 50.3f, -1, true }, { 12, 61, 61.0f, -1, false } });
    // clang-format on
    VoiceIdList ended, started;
    LegatoPairs pairs;
    PairFrameVoices (current, previous, ended, pairs, started, 12);
    // Voice 11 is 16.7 from voice 2, beyond the limit of 12, so it finds no partner there either
    // and starts afresh.
    ASSERT_EQ (pairs.count, 1);
    EXPECT_EQ (pairs.pairs[0].newId, 10);
    EXPECT_EQ (pairs.pairs[0].oldId, 2);
    ASSERT_EQ (ended.count, 2);
    EXPECT_EQ (ended.ids[0], 1);
    EXPECT_EQ (ended.ids[1], 3);
    ASSERT_EQ (started.count, 2);
    EXPECT_EQ (started.ids[0], 11);
    EXPECT_EQ (started.ids[1], 12);

    // The closest usable pair is 3 apart, over the limit of 2. The lists are reused, so the 0 also
    // shows that earlier pairs are dropped.
    PairFrameVoices (current, previous, ended, pairs, started, 2);
    EXPECT_EQ (pairs.count, 0);
}

// String n prefers channel n + 2, so strings 0 to 5 use 2 to 7. If that channel is taken, or the
// voice has no such string, the search runs from 9 down.
TEST (AllocateVoiceChannel, StringChannelsFirstThenFromNineDown)
{
    VoiceChannelMap voiceMap;
    EXPECT_EQ (AllocateVoiceChannel (voiceMap, 5), 7);
    EXPECT_EQ (AllocateVoiceChannel (voiceMap, -1), 9);
    // Still 9 after the call above: asking reserves nothing, only an entry in the map does.
    EXPECT_EQ (AllocateVoiceChannel (voiceMap, 6), 9);
    voiceMap.Set (1, { 7, 60 });
    voiceMap.Set (2, { 9, 61 });
    EXPECT_EQ (AllocateVoiceChannel (voiceMap, 5), 8);
    for (int id = 3; id <= 8; ++id)
        voiceMap.Set (id, { id - 1, 60 }); // channels 2..7 taken
    EXPECT_EQ (AllocateVoiceChannel (voiceMap, 0), 8);
    voiceMap.Set (9, { 8, 60 });
    // 0 means that no channel is free. It cannot be mistaken for one, as MIDI channels count from
    // 1.
    EXPECT_EQ (AllocateVoiceChannel (voiceMap, 0), 0);
}

// A single voice may glide: the output note stays and only the pitch moves while the two are
// within the bend range, here 2 semitones. Input voice 1 keeps its id and note 60 throughout, so a
// new output note follows from its pitch alone.
TEST (ReduceToLegacyFrame, OneVoiceGlidesWithinTheBendRangeSeveralChangeNotes)
{
    FrameSequence sequence;
    OstinelFrame out;
    LegacyVoiceMap legacyMap;

    ReduceToLegacyFrame (sequence.Next ({ { 1, 60, 60.2f, 0 } }), out, 2, legacyMap);
    ASSERT_EQ (out.numVoices, 1);
    const int first = out.voices[0].id;
    EXPECT_EQ (out.voices[0].note, 60);
    EXPECT_EQ (out.voices[0].age, 1);

    // One voice: the note holds within the bend range, then a new output voice takes the new note.
    ReduceToLegacyFrame (sequence.Next ({ { 1, 60, 61.9f, 0 } }), out, 2, legacyMap);
    ASSERT_EQ (out.numVoices, 1);
    EXPECT_EQ (out.voices[0].id, first);
    EXPECT_FLOAT_EQ (out.voices[0].GetPitch(), 61.9f);
    ReduceToLegacyFrame (sequence.Next ({ { 1, 60, 63.0f, 0 } }), out, 2, legacyMap);
    ASSERT_EQ (out.numVoices, 1);
    // 63 is 3 above the held 60, out of the wheel's reach, while 61.9 was just inside it.
    EXPECT_NE (out.voices[0].id, first);
    EXPECT_EQ (out.voices[0].note, 63);

    // Two voices: any change of the rounded pitch starts a new note.
    ReduceToLegacyFrame (sequence.Next ({ { 1, 60, 63.0f, 0 }, { 2, 67, 67.0f, 1 } }), out, 2, legacyMap);
    ASSERT_EQ (out.numVoices, 2);
    const int second = out.voices[0].id;
    // One semitone would fit the bend range, but the notes of a single channel share one wheel, so
    // bending for one voice would detune the other. The new note comes after the unchanged 67.
    ReduceToLegacyFrame (sequence.Next ({ { 1, 60, 64.0f, 0 }, { 2, 67, 67.0f, 1 } }), out, 2, legacyMap);
    ASSERT_EQ (out.numVoices, 2);
    EXPECT_EQ (out.voices[0].note, 67);
    EXPECT_EQ (out.voices[1].note, 64);
    EXPECT_NE (out.voices[1].id, second);

    // Ended input voices leave the map and the output.
    ReduceToLegacyFrame (sequence.Next ({}), out, 2, legacyMap);
    EXPECT_EQ (out.numVoices, 0);
    // The map must empty as well: an entry left behind would tie an ended input voice to an output
    // voice.
    EXPECT_EQ (legacyMap.Size(), 0);
}

// A voice the output frame has no room for stays unmapped: it must not take over another voice.
TEST (ReduceToLegacyFrame, RefusedVoiceIsLeftUnmapped)
{
    FrameSequence sequence;
    std::vector<TestVoice> voices;
    for (int id = 1; id <= 9; ++id)
        voices.push_back ({ id, 40 + id, (float) (40 + id), -1 });
    OstinelFrame out;
    LegacyVoiceMap legacyMap;
    ReduceToLegacyFrame (sequence.Next (voices), out, 2, legacyMap);
    ASSERT_EQ (out.numVoices, 8);
    EXPECT_EQ (legacyMap.Find (9), nullptr);
    // The last slot must still hold voice 8 at 48. A 49 here would mean that the refused voice had
    // been written over it.
    EXPECT_EQ (out.voices[7].note, 48);
    EXPECT_FLOAT_EQ (out.voices[7].GetPitch(), 48.0f);
    EXPECT_EQ (out.voices[7].age, 1);
}
} // namespace
} // namespace strumvex
