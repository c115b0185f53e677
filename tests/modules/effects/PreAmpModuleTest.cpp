/*
 * Checks a preamp module from its static gain functions up to whole blocks run through a fake
 * host. Knob values are set through Render() or loaded from text or binary, Sync() follows where
 * audio is to run, then Prepare() and Process() are called in that order. The tests read results
 * from the bus that was processed in place, from the tone stacks of the left and right chains, or
 * from the knob row. Tone positions reach the chains at a Prepare() or at the next Process(), so
 * the order of calls decides what a test sees.
 */
#include "modules/effects/PreAmpModule.h"

#include "modules/HostedModuleSupport.h"
#include "modules/framework/drawing/Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace strumvex
{
using HostedPreAmp = test::HostedModule<PreAmpModule>;

namespace
{

// Writes the same sine, amplitude 0.2, to both sides. The phase is taken from block * 128 + i, so
// block 1 starts at sample 128 and successive calls join without a jump.
void FillStereo (AudioBus& bus, int block)
{
    auto& stereo = bus.MakeStereo();
    bus.sampleCount = stereo.count = 128;
    for (int i = 0; i < 128; ++i)
    {
        stereo.left[i] = 0.2f * (float) std::sin (0.13 * (block * 128 + i));
        stereo.right[i] = 0.2f * (float) std::sin (0.13 * (block * 128 + i));
    }
}
} // namespace

TEST (PreAmpModule, GainsOfTheDrive)
{
    struct Case
    {
        float drive, in, out;
    };
    // The input gains fit 1 + 100 * drive^3: at 0.5 that is 1 + 12.5 = 13.5, at 1.0 it is 101.
    const Case cases[] = { { 0.0f, 1.0f, 0.042642f }, { 0.5f, 13.5f, 0.0048624f }, { 1.0f, 101.0f, 0.00425f } };
    for (const auto& c : cases)
    {
        const float g = PreAmpModule::InputGain (c.drive);
        EXPECT_FLOAT_EQ (g, c.in) << c.drive;
        // The output gain is a function of the input gain, not of the knob, so g is passed on here
        // rather than c.drive.
        EXPECT_NEAR (PreAmpModule::OutputGain (g), c.out, 5e-6f) << c.drive;
    }
}

TEST (PreAmpModule, StringBlockIsOnlyScaledAndTheFrameIsFlagged)
{
    HostedPreAmp h;
    // Drive 0 gives an input gain of 1, which is why the expected scale below is OutputGain
    // (1.0f).
    h.Render()[PreAmpModule::kDrive].SetValue (0.0f);
    h.Sync();
    h.module->Prepare (false, 48000, 128);
    AudioBus bus;
    auto& hex = bus.MakeStrings();
    bus.sampleCount = hex.frames = 128;
    for (int c = 0; c < 8; ++c)
    {
        // Two channels share one entry of hex.channels, so c / 2 sets each of the four counts
        // twice. Each channel gets its own offset and a ramp, which would expose swapped channels
        // or shifted samples.
        hex.channels[c / 2].count = 128;
        for (int i = 0; i < 128; ++i)
            hex.Channel (c)[i] = 0.1f * (float) (c + 1) + 0.001f * (float) i;
    }
    OstinelFrame frame;
    EXPECT_EQ (h.module->Process (bus, &frame, nullptr), &frame);
    EXPECT_EQ (frame.flags & 1, 1);
    // About 0.042642. Channel 2, sample 10 goes in as 0.3 + 0.01 = 0.31 and must come out near
    // 0.01322.
    const float t = PreAmpModule::OutputGain (1.0f);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_FLOAT_EQ (hex.Channel (c)[i], (0.1f * (float) (c + 1) + 0.001f * (float) i) * t) << c << " " << i;
}

TEST (PreAmpModule, SettingsTextDefaultsAndReading)
{
    HostedPreAmp plain;
    EXPECT_EQ (test::Lines (plain.Saved()),
               (std::vector<std::string> { "drive : 0.50", "bass : 0.50", "mid : 0.50", "treble : 0.50" }));
    // Numbers outside the range are clamped: 7 becomes 1 and -2 becomes 0. Text that is no number,
    // or too large for a float, reads as 0. A key in the wrong case or without a value leaves the
    // default 0.5. Of two lines with one key the last wins, and trailing letters after a number
    // are dropped.
    struct Case
    {
        const char* text;
        float drive;
    };
    // clang-format off
    const Case cases[] = { { "drive : 7\n", 1.0f },    { "drive : abc\n", 0.0f }, { "drive : 1e40\n", 0.0f },
                           { "Drive : 0.1\n", 0.5f },  { "drive\n", 0.5f },       { "drive : 0.2\ndrive : 0.3x\n", 0.3f },
                           { "drive : -2\n", 0.0f } };
    // clang-format on
    for (const auto& c : cases)
    {
        HostedPreAmp h (c.text);
        EXPECT_FLOAT_EQ ((float) h.Render()[PreAmpModule::kDrive].Value(), c.drive) << c.text;
    }
}

TEST (PreAmpModule, BinaryStateOfSixteenBytes)
{
    HostedPreAmp h;
    // Three floats are one short of the four knobs. The load must be refused as a whole, leaving
    // the defaults rather than the first three values.
    const auto twelve = test::Floats ({ 0.1f, 0.2f, 0.3f });
    EXPECT_FALSE (h.module->LoadBinary (twelve.data(), twelve.size()));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ ((float) h.Render()[i].Value(), 0.5f);
    // The two values out of range, 2 and -1, are accepted but clamped to 1 and 0.
    const auto sixteen = test::Floats ({ 2.0f, -1.0f, 0.25f, 0.75f });
    EXPECT_TRUE (h.module->LoadBinary (sixteen.data(), sixteen.size()));
    const float expected[4] = { 1.0f, 0.0f, 0.25f, 0.75f };
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ ((float) h.Render()[i].Value(), expected[i]) << i;
    // The chains take the tone positions at the next preparation.
    h.module->Prepare (false, 48000, 128);
    EXPECT_EQ (h.module->GetLeftAmp()->GetToneStack().GetBass(), 0.0f);
    EXPECT_EQ (h.module->GetRightAmp()->GetToneStack().GetTreble(), 0.75f);
}

TEST (PreAmpModule, BassKnobReachesBothChainsAtTheNextBlock)
{
    HostedPreAmp h;
    h.Sync();
    h.module->Prepare (false, 44100, 128);
    // Held by value, so that it still has the old coefficients after the block has run.
    const PassiveToneStack::Coefficients before = h.module->GetLeftAmp()->GetToneStack().GetCoefficients();
    h.module->SetParameter (PreAmpModule::kBass, 0.9);
    EXPECT_EQ (h.module->GetLeftAmp()->GetToneStack().GetBass(), 0.5f); // not while a block may run
    AudioBus bus;
    FillStereo (bus, 0);
    OstinelFrame frame;
    h.module->Process (bus, &frame, nullptr);
    EXPECT_EQ (h.module->GetLeftAmp()->GetToneStack().GetBass(), 0.9f);
    EXPECT_EQ (h.module->GetRightAmp()->GetToneStack().GetBass(), 0.9f);
    // The new position alone is not enough: the filter coefficients must have been computed again
    // from it.
    EXPECT_NE (h.module->GetLeftAmp()->GetToneStack().GetCoefficients().b1, before.b1);
}

TEST (PreAmpModule, StereoSidesRunTheirOwnChainsAndMonoOnlyTheLeft)
{
    HostedPreAmp h;
    h.Sync();
    h.module->Prepare (false, 48000, 128);
    OstinelFrame frame;
    AudioBus stereo;
    for (int b = 0; b < 20; ++b)
    {
        // Twenty blocks also leave the left chain with a history, which the mono comparison below
        // depends on.
        FillStereo (stereo, b);
        h.module->Process (stereo, &frame, nullptr);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_TRUE (std::isfinite (stereo.stereo->left[i]));
            ASSERT_EQ (stereo.stereo->left[i], stereo.stereo->right[i]) << "same input, same fresh chain";
        }
    }
    // A mono block now runs the left chain alone: it differs from a fresh chain's answer.
    AudioBus mono;
    auto& block = mono.MakeMono();
    mono.sampleCount = block.count = 128;
    std::fill_n (block.samples, 128, 0.1f);
    h.module->Process (mono, &frame, nullptr);
    // The reference has the same settings and input but no earlier blocks, so any difference comes
    // from the state kept by the used left chain.
    HostedPreAmp fresh;
    fresh.Sync();
    fresh.module->Prepare (false, 48000, 128);
    AudioBus other;
    auto& freshBlock = other.MakeMono();
    other.sampleCount = freshBlock.count = 128;
    std::fill_n (freshBlock.samples, 128, 0.1f);
    fresh.module->Process (other, &frame, nullptr);
    EXPECT_NE (std::vector<float> (block.samples, block.samples + 128), std::vector<float> (freshBlock.samples, freshBlock.samples + 128));
}

TEST (PreAmpModule, KnobCaptions)
{
    HostedPreAmp h;
    const char* captions[4] = { "DRIVE", "BASS", "MID", "TREBLE" };
    for (int i = 0; i < 4; ++i)
    {
        Texture* t = h.module->GetParameterTexture (i);
        ASSERT_NE (t, nullptr);
        // Cleared first, so that a caption found afterwards was drawn by this call.
        t->Clear();
        h.module->RenderParameterTexture (i, t, false);
        EXPECT_TRUE (t->ContainsText (captions[i])) << i;
    }
}
} // namespace strumvex
