/*
 * Checks a module that gives each of six strings its own gain, applied both to the voices of a
 * frame and to the channels of a string bus. ProcessFrame() advances a smoothed gain per string
 * and scales the voice levels; Process() then applies those gains to the audio. The audio test
 * therefore calls ProcessFrame() first.
 */
#include "modules/effects/StringGainModule.h"

#include "modules/HostedModuleSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
using HostedStringGain = test::HostedModule<StringGainModule>;

TEST (StringGainModule, ScalesTheVoicesOfItsStringOnly)
{
    HostedStringGain h ("gain2 : 0.00\n");
    h.Sync();
    OstinelFrame frame;
    // The second argument is the string: 2 is the one turned down, -1 belongs to no string, and 0
    // keeps its default gain.
    ASSERT_TRUE (frame.AddVoice (1, 2, 50, 40.0f, false));
    ASSERT_TRUE (frame.AddVoice (2, -1, 55, 40.0f, false));
    ASSERT_TRUE (frame.AddVoice (3, 0, 40, 40.0f, false));
    const OstinelFrame* out = h.module->ProcessFrame (&frame);
    // One frame moves the gain only from 1 to about 0.98, although the knob is at 0. The voice
    // level follows the square root of the gain: 40 * sqrt (0.9802) is about 39.6.
    const float c = h.module->GetSmoothedGain (2);
    EXPECT_NEAR (c, 0.9802f, 1e-6f);
    EXPECT_NEAR (out->voices[0].GetNewestLevel(), 40.0f * std::sqrt (c), 1e-4f);
    EXPECT_EQ (out->voices[1].GetNewestLevel(), 40.0f);
    EXPECT_NEAR (out->voices[2].GetNewestLevel(), 40.0f, 1e-4f); // string 0 stays at unity
}

TEST (StringGainModule, ScalesStringChannelsAndLeavesOtherLayouts)
{
    HostedStringGain h ("gain2 : 0.00\n");
    h.Sync();
    OstinelFrame frame;
    h.module->ProcessFrame (&frame);
    const float c = h.module->GetSmoothedGain (2);

    AudioBus strings;
    auto& hex = strings.MakeStrings();
    strings.layout = AudioBus::kStrings;
    strings.sampleCount = 128;
    hex.frames = 128;
    for (int ch = 0; ch < 8; ++ch)
    {
        hex.channels[ch / 2].count = 128;
        std::fill_n (hex.Channel (ch), 128, 1.0f);
    }
    h.module->Process (strings, &frame, nullptr);
    // Equal to the value read before Process(), so the audio call uses the gain as the frame left
    // it. Channel 7 lies beyond the six strings and stays at unity.
    EXPECT_FLOAT_EQ (hex.Channel (2)[5], c);
    EXPECT_FLOAT_EQ (hex.Channel (3)[5], 1.0f);
    EXPECT_FLOAT_EQ (hex.Channel (7)[5], 1.0f);
    EXPECT_NEAR (h.module->GetMeter (3), 1.0f, 1e-6f); // 0 dB -> (0 + 90) / 90

    AudioBus mono;
    auto& m = mono.MakeMono();
    mono.sampleCount = 128;
    std::fill_n (m.samples, 128, 1.0f);
    // A mono bus carries no separate strings, so it passes unscaled even though string 2 is turned
    // down.
    h.module->Process (mono, &frame, nullptr);
    EXPECT_EQ (m.samples[5], 1.0f);
}

TEST (StringGainModule, KnobCaptionsNameTheOpenStrings)
{
    HostedStringGain h;
    const char* names[6] = { "E", "A", "D", "G", "B", "E" };
    for (int k = 0; k < 6; ++k)
    {
        // The gain knobs start at parameter index 10, one for each string.
        Texture* t = h.module->GetParameterTexture (10 + k);
        ASSERT_NE (t, nullptr);
        t->Clear();
        h.module->RenderParameterTexture (10 + k, t, true);
        EXPECT_TRUE (t->ContainsText (names[k])) << k;
        EXPECT_TRUE (t->ContainsText ("0dB")) << k;
    }
    const auto lines = test::Lines (h.Saved());
    // One line for the switch and six for the gains. The default 0.80 is the position captioned
    // "0dB" above.
    ASSERT_EQ (lines.size(), 7u);
    EXPECT_EQ (lines[0], "enable : 1.00");
    EXPECT_EQ (lines[6], "gain5 : 0.80");
}
} // namespace strumvex
