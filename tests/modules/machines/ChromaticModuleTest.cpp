/*
 * Bends one input voice and checks that the module rounds it to semitones, starting a new note
 * when the nearest semitone changes, and that it lets the bend through when switched off. The
 * audio side is tested apart from the notes: ProcessAudio turns a stereo block into a deep one
 * that asks for the same snapping, and leaves a block of separate strings as it is.
 */
#include "modules/machines/ChromaticModule.h"

#include "modules/common/MachineTestKit.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
struct ChromaticFixture : ::testing::Test
{
    const OstinelFrame& bendTo (float pitch, float level)
    {
        // Needs a voice already added to the input, since it changes the first one in place.
        in.voices[0].Update (pitch, pitch, level, 0.5f);
        return *chromatic->ProcessFrame (&in);
    }

    MachineHost host;
    std::unique_ptr<ChromaticModule> chromatic = makeMachine<ChromaticModule> (host);
    OstinelFrame in;
};

TEST_F (ChromaticFixture, OnABendNearerTheNextNoteEndsTheOldNoteAndStartsANewOne)
{
    addVoice (in, 5, 64, 300.0f);
    const int32_t first = chromatic->ProcessFrame (&in)->voices[0].id;
    EXPECT_NE (first, 5);

    const OstinelFrame& still = bendTo (64.4f, 200.0f);
    ASSERT_EQ (still.numVoices, 1);
    EXPECT_EQ (still.voices[0].id, first);
    EXPECT_FLOAT_EQ (still.voices[0].GetPitch(), 64.0f);

    // 64.4 still rounds to 64, but 64.6 rounds to 65, so the old voice ends and the new one starts
    // in the same frame. Its start level is the level at that moment, 120, and not the 300 of the
    // first attack.
    const OstinelFrame& moved = bendTo (64.6f, 120.0f);
    ASSERT_EQ (moved.numVoices, 1);
    EXPECT_NE (moved.voices[0].id, first);
    EXPECT_EQ (moved.voices[0].note, 65);
    EXPECT_FLOAT_EQ (moved.voices[0].startLevel, 120.0f);
}

TEST_F (ChromaticFixture, OffLetsBendsThroughUnrounded)
{
    host.drawingRow()[0].SetValue (0.0f);
    host.publishRows();
    addVoice (in, 5, 64, 300.0f);
    const int32_t first = chromatic->ProcessFrame (&in)->voices[0].id;
    const OstinelFrame& out = bendTo (64.6f, 120.0f);
    ASSERT_EQ (out.numVoices, 1);
    EXPECT_EQ (out.voices[0].id, first);
    EXPECT_FLOAT_EQ (out.voices[0].GetPitch(), 64.6f);
}

TEST_F (ChromaticFixture, AStereoBlockBecomesDeepWithItsMonoMixAndStringsStayAsTheyAre)
{
    const uint8_t chain = 1;
    AudioBus stereo;
    auto& s = stereo.MakeStereo();
    stereo.sampleCount = 128;
    s.count = 128;
    s.left[10] = 0.5f;
    s.right[10] = 0.25f;
    float mix[kMaxBlockSamples] {};
    // The mix is taken before the conversion, which replaces the stereo layout it is read from.
    stereo.GetMono (mix);

    // Without a chain the block stays stereo; the same call with one makes it deep.
    chromatic->ProcessAudio (stereo, &in, nullptr);
    EXPECT_EQ (stereo.layout, AudioBus::kStereo);

    chromatic->ProcessAudio (stereo, &in, &chain);
    const DeepBuffer* deep = stereo.GetDeep();
    ASSERT_NE (deep, nullptr);
    EXPECT_EQ (deep->block.count, 128);
    EXPECT_FLOAT_EQ (deep->block.samples[10], mix[10]);
    EXPECT_TRUE (deep->snapToSemitone);

    AudioBus strings;
    strings.MakeStrings().Channel (1)[4] = 0.5f;
    strings.sampleCount = 128;
    // Even with a chain, separate strings keep their layout and samples.
    chromatic->ProcessAudio (strings, &in, &chain);
    EXPECT_EQ (strings.layout, AudioBus::kStrings);
    EXPECT_FLOAT_EQ (strings.strings->Channel (1)[4], 0.5f);
}
} // namespace
} // namespace strumvex::test
