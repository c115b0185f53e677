/*
 * Checks a gain stage that glides towards its knob's level and applies that one gain to voices, to
 * string audio and to the deep bus. ProcessFrame moves the smoothed gain by one step per block and
 * scales the voices; ProcessAudio then applies the gain to the bus and updates the meter. The
 * smoothed gain starts at unity, so the tests work from its value after a single step. A test that
 * needs scaled audio therefore calls ProcessFrame first.
 */
#include "modules/effects/GainModule.h"

#include "modules/HostedModuleSupport.h"
#include "modules/framework/modulation/DeepBuffer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
using HostedGain = test::HostedModule<GainModule>;

TEST (GainModule, KnobValueSetsTheTargetLevel)
{
    // These targets are 0, -40 and +10 dB, which lie on a line of 50 dB over the knob's travel
    // with unity at 0.8.
    const std::pair<float, double> cases[] = { { 0.8f, 1.0 }, { 0.0f, 0.01 }, { 1.0f, 3.1623 } };
    for (const auto& [knob, target] : cases)
    {
        HostedGain h;
        h.Render()[GainModule::kGain].SetValue (knob);
        h.Sync();
        OstinelFrame frame;
        h.module->ProcessFrame (&frame);
        // One block moves 2 % of the way from unity.
        EXPECT_NEAR ((h.module->GetSmoothedGain() - 0.98) / 0.02, target, 1e-4) << knob;
    }
}

TEST (GainModule, OneBlockTowardsTheBottomAndVoicesScaledByTheRoot)
{
    HostedGain h ("gain : 0.00\n");
    h.Sync();
    OstinelFrame frame;
    ASSERT_TRUE (frame.AddVoice (4, 2, 60, 50.0f, false));
    frame.voices[0].partials[0].amplitude = 2.0f;
    const OstinelFrame* out = h.module->ProcessFrame (&frame);
    const double g = h.module->GetSmoothedGain();
    EXPECT_NEAR (g, 0.9802, 1e-6);
    // Voice levels follow the square root of the gain, 50 * 0.99005 = 49.50, while partial
    // amplitudes take the full gain, 2 * 0.9802 = 1.9604.
    EXPECT_NEAR (out->voices[0].startLevel, 50.0f * std::sqrt ((float) g), 1e-4f);
    EXPECT_NEAR (out->voices[0].GetNewestLevel(), 50.0f * std::sqrt ((float) g), 1e-4f);
    EXPECT_NEAR (out->voices[0].partials[0].amplitude, 2.0f * (float) g, 1e-5f);
    EXPECT_EQ (out->voices[0].GetPitch(), frame.voices[0].GetPitch());
}

TEST (GainModule, KnobTextureShowsRoundedDecibels)
{
    HostedGain h;
    // On the 50 dB line this is 0.31 * 50 - 40 = -24.5 dB, which is shown as -24dB.
    h.Render()[GainModule::kGain].SetValue (0.31f);
    Texture* t = h.module->GetParameterTexture (GainModule::kGain);
    ASSERT_NE (t, nullptr);
    t->Clear();
    h.module->RenderParameterTexture (GainModule::kGain, t, true);
    EXPECT_TRUE (t->ContainsText ("-24dB"));
    EXPECT_TRUE (t->ContainsText ("GAIN"));
}

TEST (GainModule, StringsMeterUsesTheMeanOfSquares)
{
    HostedGain h;
    AudioBus bus;
    auto& hex = bus.MakeStrings();
    bus.layout = AudioBus::kStrings;
    bus.sampleCount = 128;
    hex.frames = 128;
    for (auto& block : hex.channels)
        block.count = 128;
    std::fill_n (hex.Channel (0), 128, -0.5f); // negative samples: an unsquared sum has no root
    OstinelFrame frame;
    h.module->ProcessAudio (bus, &frame, nullptr);
    // The meter maps -90 dB to 0 and 0 dB to 1. A level of 0.5 is -6.02 dB and reads 83.98 / 90 =
    // 0.933.
    const float expected = (20.0f * std::log10 (0.5f) + 90.0f) / 90.0f;
    EXPECT_NEAR (h.module->GetMeter(), expected, 1e-4f);
    EXPECT_EQ (hex.Channel (0)[3], -0.5f); // unity gain at start
}

TEST (GainModule, DeepBusIsScaledOnlyInsideAChainWithA128SampleBlock)
{
    const uint8_t status[4] {};
    struct Case
    {
        const uint8_t* context;
        int samples;
        bool scaled;
    };
    const Case cases[] = { { status, 128, true }, { nullptr, 128, false }, { status, 64, false } };
    for (const auto& c : cases)
    {
        HostedGain h ("gain : 0.00\n");
        h.Sync();
        AudioBus bus;
        auto& mono = bus.MakeMono();
        bus.sampleCount = 128;
        std::fill_n (mono.samples, 128, 0.5f);
        ASSERT_NE (bus.MakeDeep (status), nullptr);
        // Shortened only after MakeDeep, so the deep block is made from a full 128-sample bus in
        // every case and only the processing sees 64.
        bus.sampleCount = c.samples;
        OstinelFrame frame;
        // Moves the gain off unity to 0.9802. Without this step a scaled block and an untouched
        // one would both hold 0.5.
        h.module->ProcessFrame (&frame);
        h.module->ProcessAudio (bus, &frame, c.context);
        const float gain = (float) h.module->GetSmoothedGain();
        EXPECT_FLOAT_EQ (bus.GetDeep()->block.samples[7], c.scaled ? 0.5f * gain : 0.5f) << c.samples;
        EXPECT_EQ (h.module->GetMeter() > 0.0f, c.scaled) << c.samples;
    }
}

TEST (GainModule, SwitchedOffGlidesToUnityAndPassesVoices)
{
    HostedGain h ("enable : 0.00\ngain : 0.00\n");
    h.Sync();
    OstinelFrame frame;
    ASSERT_TRUE (frame.AddVoice (4, 2, 60, 50.0f, false));
    const OstinelFrame* out = h.module->ProcessFrame (&frame);
    // The knob is at the bottom, yet the gain stays exactly 1: a switched-off module aims at
    // unity, and that is where it starts.
    EXPECT_EQ (h.module->GetSmoothedGain(), 1.0);
    EXPECT_EQ (out->voices[0].GetNewestLevel(), 50.0f);
    EXPECT_EQ (h.module->GetApperance().width, 1.5f);
}
} // namespace strumvex
