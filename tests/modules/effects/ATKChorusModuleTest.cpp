/*
 * Runs the chorus module on a hosted slot and checks its sound, its delay range, its texts and its
 * saved state. Most expectations rest on Signal, a pure function of the sample index, so the input
 * can be worked out again wherever the output is compared. Parameters are set or loaded before
 * Prepare, after which the tests either push whole blocks through Process or step a single voice
 * by hand.
 */
#include "modules/effects/ATKChorusModule.h"

#include "modules/HostedModuleSupport.h"
#include "modules/framework/drawing/Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace strumvex
{
using HostedChorus = test::HostedModule<ATKChorusModule>;

namespace
{
float Signal (int i)
{
    return 0.5f * (float) std::sin (0.05 * i) + 0.25f * (float) std::sin (0.31 * i);
}

// Stereo blocks of the signal (right side shifted when given); returns both sides.
std::pair<std::vector<float>, std::vector<float>> RunChorusBlocks (HostedChorus& h, int blocks, bool mono)
{
    // Both sides are collected over all blocks, so index i in the result is sample i of the run,
    // whatever block it fell in.
    std::vector<float> left, right;
    AudioBus bus;
    OstinelFrame frame;
    for (int b = 0; b < blocks; ++b)
    {
        // The layout is made anew for every block because Process leaves a mono bus as stereo; the
        // code after the call reads bus.stereo in both cases.
        if (mono)
        {
            auto& block = bus.MakeMono();
            bus.sampleCount = block.count = 128;
            for (int i = 0; i < 128; ++i)
                block.samples[i] = Signal (b * 128 + i);
        }
        else
        {
            auto& block = bus.MakeStereo();
            bus.sampleCount = block.count = 128;
            for (int i = 0; i < 128; ++i)
            {
                block.left[i] = Signal (b * 128 + i);
                // The right side runs 77 samples ahead of the left, so swapped or merged sides
                // cannot pass for correct ones.
                block.right[i] = Signal (b * 128 + i + 77);
            }
        }
        EXPECT_EQ (h.module->Process (bus, &frame, nullptr), &frame);
        left.insert (left.end(), bus.stereo->left, bus.stereo->left + 128);
        right.insert (right.end(), bus.stereo->right, bus.stereo->right + 128);
    }
    return { left, right };
}
} // namespace

TEST (ATKChorusModule, MixAtZeroPassesTheInputExactly)
{
    HostedChorus h;
    h.module->SetParameter (ATKChorusModule::kDryWet, 0.0);
    h.module->Prepare (false, 48000, 128);
    const auto [left, right] = RunChorusBlocks (h, 30, false);
    // Compared for exact equality, not nearness: at a mix of zero not even a rounding error may
    // enter the signal.
    for (int i = 0; i < 30 * 128; ++i)
    {
        ASSERT_EQ (left[(size_t) i], Signal (i)) << i;
        ASSERT_EQ (right[(size_t) i], Signal (i + 77)) << i;
    }
}

TEST (ATKChorusModule, TwoInstancesAgreeAndMonoInputGivesDifferingSides)
{
    HostedChorus a, b;
    a.module->Prepare (false, 44100, 128);
    b.module->Prepare (false, 44100, 128);
    const auto first = RunChorusBlocks (a, 60, true);
    const auto second = RunChorusBlocks (b, 60, true);
    EXPECT_EQ (first.first, second.first);
    EXPECT_EQ (first.second, second.second);
    // The mean absolute difference between the sides over 60 * 128 = 7680 samples; both sides come
    // from one mono input, so the module itself must make them differ.
    double difference = 0.0;
    for (size_t i = 0; i < first.first.size(); ++i)
        difference += std::fabs (first.first[i] - first.second[i]);
    EXPECT_GT (difference / (double) first.first.size(), 1e-3);
}

TEST (ATKChorusModule, DeepestRightVoiceStaysInsideItsRoom)
{
    HostedChorus h;
    h.module->SetParameter (ATKChorusModule::kDepth, 1.0);
    h.module->SetParameter (ATKChorusModule::kRate, 1.0);
    h.module->Prepare (false, 48000, 128);
    ATKMonoChorus* right = h.module->GetVoice (2);
    ASSERT_NE (right, nullptr);
    EXPECT_EQ (right->GetRoom(), 3000);
    EXPECT_NEAR (right->GetDelayScale(), 1230.4f, 0.1f);
    // Starting values outside any possible delay, so the first sample replaces both.
    float low = 1e9f, high = -1e9f;
    float in = 0.0f, out = 0.0f;
    // Thirty seconds at 48 kHz, one sample per call, so that GetLastDelay is seen after every
    // sample and no short peak is missed.
    for (int i = 0; i < 48000 * 30; ++i)
    {
        in = Signal (i);
        right->Run (&in, &out, 1);
        low = std::min (low, right->GetLastDelay());
        high = std::max (high, right->GetLastDelay());
    }
    EXPECT_GE (low, 12.0f);
    EXPECT_LE (high, 2448.0f);
    EXPECT_GT (high - low, 200.0f); // it does wander
}

TEST (ATKChorusModule, StartingTextsAndSavedLines)
{
    HostedChorus h;
    EXPECT_EQ (ATKChorusModule::DepthText (0.5f), "11ms");
    EXPECT_EQ (ATKChorusModule::RateText (0.2f), "1 Hz");
    Texture* t = h.module->GetParameterTexture (ATKChorusModule::kDepth);
    ASSERT_NE (t, nullptr);
    // Cleared first, so the text found below must come from this render call.
    t->Clear();
    h.module->RenderParameterTexture (ATKChorusModule::kDepth, t, true);
    EXPECT_TRUE (t->ContainsText ("11ms"));
    EXPECT_EQ (test::Lines (h.Saved()), (std::vector<std::string> { "rate : 0.20", "depth : 0.50", "drywet : 0.75" }));

    HostedChorus loaded ("depth : 1.00\ndrywet : 0.10\n");
    loaded.module->Prepare (false, 48000, 128);
    // Full depth gives voice 1 a scale of 960 samples, while voice 2 reaches 1230.4 at the same
    // depth.
    EXPECT_NEAR (loaded.module->GetVoice (1)->GetDelayScale(), 960.0f, 1e-3f);
    EXPECT_FLOAT_EQ (loaded.module->PostedValue (ATKChorusModule::kDryWet), 0.1f);
    EXPECT_EQ (test::Lines (loaded.Saved()), (std::vector<std::string> { "rate : 0.20", "depth : 1.00", "drywet : 0.10" }));
}

TEST (ATKChorusModule, BinaryDepthPastTheKnobIsClampedToTheRoom)
{
    const float values[] = { 1.0f, 5.0f, 0.5f, 0.5f };
    std::vector<uint8_t> bytes (sizeof (values));
    std::memcpy (bytes.data(), values, sizeof (values));
    HostedChorus h (std::string(), &bytes);
    h.module->Prepare (false, 48000, 128);
    // The same scale that a depth of 1.0 gives, so the 5.0 in the state was held at the knob's
    // end.
    EXPECT_NEAR (h.module->GetVoice (2)->GetDelayScale(), 1230.4f, 0.1f);
}
} // namespace strumvex
