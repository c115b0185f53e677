#include "modules/HostedModuleSupport.h"
#include "modules/effects/OverdriveModule.h"

#include "common/SignalMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
struct Drive
{
    explicit Drive (float v)
    {
        h.Render()[OverdriveModule::kDrive].SetValue (v);
        h.Sync();
        h.module->Prepare (false, 48000, 128);
    }

    // Runs stereo blocks of a full-scale 1 kHz sine on both channels; returns the left outputs.
    std::vector<float> Stereo (int blocks)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b, t += 128)
        {
            bus.sampleCount = 128;
            auto& s = bus.MakeStereo();
            s.count = 128;
            for (int i = 0; i < 128; ++i)
                s.left[i] = s.right[i] = (float) std::sin (2.0 * M_PI * 1000.0 * (t + i) / 48000.0);
            h.module->Process (bus, &frame, nullptr);
            out.insert (out.end(), s.left, s.left + 128);
        }
        return out;
    }

    // One strings block with a ramp on every channel; returns channel 3.
    std::vector<float> Strings (float level)
    {
        bus.sampleCount = 128;
        auto& hex = bus.MakeStrings();
        hex.frames = 128;
        for (auto& block : hex.channels)
            block.count = 128;
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < 128; ++i)
                hex.Channel (c)[i] = level * (float) std::sin (0.05 * i + c);
        h.module->Process (bus, &frame, nullptr);
        return { hex.Channel (3), hex.Channel (3) + 128 };
    }

    test::HostedModule<OverdriveModule> h;
    AudioBus bus;
    OstinelFrame frame;
    long t = 0;
};
} // namespace

TEST (OverdriveModule, DriveSetsTheSaturationAndTheCompensationKeepsQuietLevels)
{
    // v = 0: tanh(1) peaks. v = 1: a near-square wave of height about 0.05 (its band-limited edges
    // overshoot, so its level is measured as the mean magnitude of the last 100 ms).
    Drive soft (0.0f);
    auto out = soft.Stereo (300);
    EXPECT_NEAR (test::Peak (out, out.size() - 4800), 0.762f, 0.02f);
    EXPECT_NEAR (soft.h.module->GetSmoothedDrive(), 1.0, 1e-6);

    Drive hard (1.0f);
    out = hard.Stereo (300);
    double magnitude = 0.0;
    for (size_t i = out.size() - 4800; i < out.size(); ++i)
        magnitude += std::abs (out[i]);
    EXPECT_NEAR (magnitude / 4800, 0.05, 0.003);
    EXPECT_LT (test::Peak (out, out.size() - 4800), 0.08f);
    EXPECT_NEAR (hard.h.module->GetSmoothedDrive(), 100.0, 1e-4);
}

TEST (OverdriveModule, DriveBuildsUpOverTheFirstBlocks)
{
    Drive d (0.1f);
    d.Stereo (1);
    const double target = std::pow (10.0, 4.0 / 20.0);
    EXPECT_NEAR (d.h.module->GetSmoothedDrive(), 0.05 * target, 1e-6);
    d.Stereo (19);
    EXPECT_NEAR (d.h.module->GetSmoothedDrive(), (1.0 - std::pow (0.95, 20)) * target, 1e-6);
}

TEST (OverdriveModule, SwitchingToStringsUsesAClearedEightChannelBank)
{
    // Both modules see the same blocks except the first strings block: loud in one, silent in the
    // other. After stereo blocks in between, the next strings block must come out the same.
    Drive used (0.5f), fresh (0.5f);
    used.Strings (0.9f);
    fresh.Strings (0.0f);
    ASSERT_NE (used.h.module->GetBank(), nullptr);
    EXPECT_EQ (used.h.module->GetBank()->GetNumChannels(), 8u);
    used.Stereo (3);
    fresh.Stereo (3);
    EXPECT_EQ (used.h.module->GetBank()->GetNumChannels(), 2u);
    EXPECT_EQ (used.Strings (0.4f), fresh.Strings (0.4f));
    EXPECT_EQ (used.h.module->GetBank()->GetNumChannels(), 8u);
}

TEST (OverdriveModule, MonoIsDrivenOtherLayoutsPass)
{
    Drive d (1.0f);
    AudioBus mono;
    mono.sampleCount = 128;
    auto& m = mono.MakeMono();
    std::fill_n (m.samples, 128, 0.8f);
    for (int b = 0; b < 100; ++b)
        d.h.module->Process (mono, nullptr, nullptr);
    EXPECT_NEAR (m.samples[127], 0.05f, 0.005f) << "a constant saturates near 0.05";

    AudioBus none;
    none.sampleCount = 128;
    EXPECT_EQ (d.h.module->Process (none, &d.frame, nullptr), &d.frame);
    EXPECT_EQ (none.layout, AudioBus::kNone);
}

TEST (OverdriveModule, KnobTextureShowsWholeDecibels)
{
    struct Case
    {
        float v;
        const char* text;
    };
    for (const auto& c : { Case { 0.1f, "4dB" }, Case { 1.0f, "40dB" }, Case { 0.26f, "10dB" } })
    {
        Drive d (c.v);
        Texture* t = d.h.module->GetParameterTexture (OverdriveModule::kDrive);
        ASSERT_NE (t, nullptr);
        t->Clear();
        d.h.module->RenderParameterTexture (OverdriveModule::kDrive, t, true);
        EXPECT_TRUE (t->ContainsText (c.text)) << c.text;
        EXPECT_TRUE (t->ContainsText ("DRIVE"));
    }
    test::HostedModule<OverdriveModule> fresh;
    EXPECT_FLOAT_EQ ((float) fresh.Render()[OverdriveModule::kDrive].Value(), 0.1f);
    EXPECT_FLOAT_EQ ((float) fresh.Render()[OverdriveModule::kSwitch].Value(), 1.0f);
}
} // namespace strumvex
