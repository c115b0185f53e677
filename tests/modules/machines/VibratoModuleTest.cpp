/*
 * Checks the pitch swing a vibrato module adds to voices and the shifts it writes to string audio.
 * The fixture keeps one input frame and moves it on block by block, so the offset read depends on
 * how many blocks have run before. Timing is tested through voice age: with 128 samples at 44100
 * Hz a block lasts about 2.9 ms. The last tests cover a repeated strike and the switch that lets
 * Process shift string channels.
 */
#include "modules/machines/VibratoModule.h"

#include "modules/common/MachineTestKit.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex::test
{
namespace
{
struct VibratoFixture : ::testing::Test
{
    // The pitch the vibrato adds to voice id 1 in the next block.
    float nextOffset()
    {
        // Each call uses up one block, so two calls in a row give the offsets of two successive
        // ages.
        stepVoices (in);
        const auto* v = vibrato->ProcessFrame (&in)->GetVoiceById (1);
        // A missing voice yields NAN, which makes every float equality check on the result fail.
        return v != nullptr ? v->GetPitch() - 64.0f : NAN;
    }

    MachineHost host;
    std::unique_ptr<VibratoModule> vibrato = makeMachine<VibratoModule> (host);
    OstinelFrame in;
};

TEST_F (VibratoFixture, AVoiceIsUnchangedThroughTheOnsetThenSwingsHalfASemitoneAt6Hz)
{
    vibrato->Prepare (false, 44100, 128);
    addVoice (in, 1, 64);
    ASSERT_FLOAT_EQ (vibrato->ProcessFrame (&in)->voices[0].GetPitch(), 64.0f);
    // Age 172 stands at 172 * 2.902 = 499.2 ms, the last block before half a second has passed.
    for (int age = 2; age <= 172; ++age)
        ASSERT_FLOAT_EQ (nextOffset(), 0.0f) << age;

    // One second of blocks: the peak depth is 0.5 and the sign turns every twelfth of a second.
    const double blockMs = 128.0 / 44.1;
    float peak = 0.0f, previous = 0.0f;
    int turns = 0;
    for (int k = 1; k * blockMs <= 1000.0; ++k)
    {
        const float offset = nextOffset();
        peak = std::max (peak, std::abs (offset));
        // previous starts at 0, so the first block cannot count as a turn. At 6 Hz the sign
        // changes every 83.3 ms, which puts 11 changes strictly inside the second.
        if (offset * previous < 0.0f)
            ++turns;
        previous = offset;
    }
    EXPECT_NEAR (peak, 0.5f, 0.002f);
    EXPECT_EQ (turns, 11);
}

TEST_F (VibratoFixture, WithoutPrepareTheRateIs44100AndPitchesStayFinite)
{
    addVoice (in, 1, 64);
    vibrato->ProcessFrame (&in);
    for (int age = 2; age <= 172; ++age)
        ASSERT_FLOAT_EQ (nextOffset(), 0.0f) << age;
    // Age 173 is 502.1 ms at 44100 Hz but only 461.3 ms at 48000 Hz, where the offset would still
    // be zero. NAN also differs from zero, so the finite check below is needed as well.
    EXPECT_NE (nextOffset(), 0.0f);
    EXPECT_TRUE (std::isfinite (nextOffset()));
}

TEST_F (VibratoFixture, AStrikeAtTheSameSemitoneReplacesTheVoice)
{
    addVoice (in, 1, 64);
    vibrato->ProcessFrame (&in);
    stepVoices (in);
    // Voice 2 enters at pitch 64.3, off the note but within the same semitone as the running voice
    // 1.
    addVoice (in, 2, 64, 100.0f, -1, 64.3f);
    const OstinelFrame& out = *vibrato->ProcessFrame (&in);
    ASSERT_EQ (out.numVoices, 1);
    EXPECT_EQ (out.voices[0].id, 2);
    EXPECT_EQ (out.voices[0].connected, 0);
}

TEST_F (VibratoFixture, StringShiftsOnlyWithTheSwitchOnAndStringAudio)
{
    vibrato->Prepare (false, 44100, 128);
    // Ten blocks last about 29 ms, far less than the onset in the tests above, so the onset knob
    // has to be 0 for a shift to exist.
    host.drawingRow()[VibratoModule::kOnset].SetValue (0.0f);
    host.drawingRow()[VibratoModule::kSwitch].SetValue (0.0f);
    host.publishRows();
    addVoice (in, 1, 64, 100.0f, 2);
    for (int b = 0; b < 10; ++b)
    {
        vibrato->ProcessFrame (&in);
        stepVoices (in);
    }

    AudioBus mono;
    mono.MakeMono().samples[3] = 0.25f;
    mono.sampleCount = 128;
    vibrato->Process (mono, &in, nullptr);
    EXPECT_EQ (mono.layout, AudioBus::kMono);
    EXPECT_FLOAT_EQ (mono.mono->samples[3], 0.25f);

    AudioBus strings;
    strings.MakeStrings();
    vibrato->Process (strings, &in, nullptr);
    EXPECT_EQ (strings.strings->shiftPending, 0);
    EXPECT_FLOAT_EQ (strings.strings->channelShifts[2], 0.0f);

    host.drawingRow()[VibratoModule::kSwitch].SetValue (1.0f);
    host.publishRows();
    // No frame is processed after the switch turns on, so Process works from what the earlier
    // ProcessFrame calls left. The voice sits on string 2, so channel 1 stays at zero.
    vibrato->Process (strings, &in, nullptr);
    EXPECT_EQ (strings.strings->shiftPending, 1);
    EXPECT_NE (strings.strings->channelShifts[2], 0.0f);
    EXPECT_FLOAT_EQ (strings.strings->channelShifts[1], 0.0f);
}
} // namespace
} // namespace strumvex::test
