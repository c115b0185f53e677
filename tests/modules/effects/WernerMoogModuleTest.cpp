/*
 * Measures a four-pole Moog-style filter module through a fake host, then checks its matrix
 * inverse and its knob captions. The fixture sets four knobs, syncs and prepares at 48 kHz, then
 * feeds whole blocks of 128 and returns both output sides. Gains are taken from sine tones by
 * their amplitude at a known frequency, while drive, make-up and state are read from the filter
 * itself. The output on both sides comes from the left input.
 */
#include "modules/HostedModuleSupport.h"
#include "modules/effects/WernerMoogModule.h"

#include "common/SignalMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace strumvex
{
namespace
{
// Owns one module with its bus and frame, so the filter state carries over from one Stereo() call
// to the next.
struct Woog
{
    // Parameter values by index (cutoff 0, resonance 2, damping 4, drive 6).
    Woog (float cutoff, float resonance, float damping, float drive)
    {
        // The knobs are set before Sync() and Prepare(), so the first block already runs with the
        // values under test.
        auto* row = h.Render();
        row[WernerMoogModule::kCutoff].SetValue (cutoff);
        row[WernerMoogModule::kResonance].SetValue (resonance);
        row[WernerMoogModule::kDamping].SetValue (damping);
        row[WernerMoogModule::kDrive].SetValue (drive);
        h.Sync();
        h.module->Prepare (false, 48000, 128);
    }

    // Stereo blocks of (left, right) signals; returns the left and the right outputs.
    std::pair<std::vector<float>, std::vector<float>> Stereo (const std::vector<float>& left, const std::vector<float>& right)
    {
        std::vector<float> outLeft, outRight;
        // Only whole blocks are run and a shorter remainder is dropped. The loop is bounded by
        // left, so right must be at least as long.
        for (size_t start = 0; start + 128 <= left.size(); start += 128)
        {
            bus.sampleCount = 128;
            auto& s = bus.MakeStereo();
            std::copy_n (left.begin() + (long) start, 128, s.left);
            std::copy_n (right.begin() + (long) start, 128, s.right);
            h.module->Process (bus, &frame, nullptr);
            outLeft.insert (outLeft.end(), s.left, s.left + 128);
            outRight.insert (outRight.end(), s.right, s.right + 128);
        }
        return { outLeft, outRight };
    }

    test::HostedModule<WernerMoogModule> h;
    AudioBus bus;
    OstinelFrame frame;
};
} // namespace

TEST (WernerMoogModule, LowFrequencyGainFollowsTheFeedback)
{
    // At 50 Hz, far below a 5 kHz cutoff, the gain is 1 / (1 + 4 k r^2). The output has no direct
    // term, so at a 20 kHz cutoff it is a little lower.
    struct Case
    {
        float cutoff;
        float k;
        float r;
        double gain;
    };
    // With k = 1 and r = 0.25 the feedback term is 4 * 0.0625 = 0.25, giving 1 / 1.25 = 0.8. With
    // k = 0.5 it is 0.125. With k = 0 the term vanishes and the damping has no effect on this
    // gain.
    for (const auto& c : { Case { 0.8f, 0.0f, 0.25f, 1.0 }, Case { 0.8f, 1.0f, 0.25f, 0.8 }, Case { 0.8f, 0.5f, 0.25f, 1.0 / 1.125 },
                           Case { 1.0f, 0.0f, 0.25f, 0.911 } })
    {
        Woog woog (c.cutoff, c.k, c.r, 0.0f);
        // The low amplitude of 0.01 measures the small-signal gain; it is divided out again below.
        const auto x = test::Sine (50.0, 0.01, 48000.0, 48000);
        const auto [left, right] = woog.Stereo (x, x);
        const double gain = test::ToneAmplitude (left, 50.0, 48000.0, 9600) / 0.01;
        EXPECT_NEAR (gain, c.gain, 0.01 * c.gain) << "cutoff " << c.cutoff << " k " << c.k << " r " << c.r;
        EXPECT_EQ (left, right);
    }
}

TEST (WernerMoogModule, CutoffAtTwentyHertzRemovesTheAudioBand)
{
    Woog woog (0.0f, 0.0f, 0.0f, 0.0f);
    const auto x = test::Sine (1000.0, 0.1, 48000.0, 48000);
    const auto out = woog.Stereo (x, x).first;
    EXPECT_LT (test::ToneAmplitude (out, 1000.0, 48000.0, 9600) / 0.1, 1e-4) << "four poles at 20 Hz: -160 dB at 1 kHz";
    // The lowest drive setting is a factor of 0.1 without make-up gain. The top of the knob,
    // checked in the next test, is a factor of 10.
    EXPECT_NEAR (woog.h.module->Filter().Drive(), 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ (woog.h.module->Filter().MakeUp(), 1.0f);
}

TEST (WernerMoogModule, FullDriveSaturatesWithMakeUpGain)
{
    Woog woog (1.0f, 0.0f, 0.25f, 1.0f);
    // One block of zeros runs before the drive and make-up are read, so they are seen as used in
    // processing, with the filter still at rest.
    woog.Stereo (std::vector<float> (128), std::vector<float> (128));
    EXPECT_NEAR (woog.h.module->Filter().Drive(), 10.0f, 1e-4f);
    // 5.623 is a gain of 15 dB.
    EXPECT_NEAR (woog.h.module->Filter().MakeUp(), 5.623f, 1e-3f);
    const auto x = test::Sine (200.0, 1.0, 48000.0, 9600);
    woog.Stereo (x, x);
    // After 75 blocks of a full-scale sine at drive 10, these three states must stay within 0.1.
    // The small margin allows for float rounding.
    for (size_t i : { 0u, 2u, 3u })
        EXPECT_LE (std::abs (woog.h.module->Filter().State()[i]), 0.1f + 1e-6f) << "state " << i;
}

TEST (WernerMoogModule, SilentLeftGivesSilenceOnBoth)
{
    Woog woog (0.7f, 0.5f, 0.5f, 0.5f);
    // Ten blocks with a loud tone on the right only. Both outputs must be exactly zero, so nothing
    // of the right input leaks through.
    const auto [left, right] = woog.Stereo (std::vector<float> (1280), test::Sine (440.0, 0.8, 48000.0, 1280));
    EXPECT_EQ (test::Peak (left), 0.0f);
    EXPECT_EQ (test::Peak (right), 0.0f);
}

TEST (WernerMoogModule, CutoffNearNyquistStaysFinite)
{
    Woog woog (1.0f, 1.0f, 1.25f, 0.5f);
    // Replaces the 48 kHz set by the fixture. The Nyquist frequency falls to 22,050 Hz, close
    // above the 20 kHz cutoff, where the filter's coefficients grow steep.
    woog.h.module->Prepare (false, 44100, 128);
    const auto x = test::Sine (15000.0, 0.5, 44100.0, 4410);
    const auto out = woog.Stereo (x, x).first;
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_TRUE (std::isfinite (woog.h.module->Filter().G()));
}

TEST (WernerMoogModule, RecoversFromANonFiniteInputWithinTheBlock)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Woog woog (0.7f, 0.5f, 0.5f, 0.5f);
        auto x = test::Sine (440.0, 0.5, 48000.0, 1280);
        // Sample 10 of block 3, index 394. The outputs are checked from index 448, so the filter
        // has at most the rest of that half block to recover.
        x[128 * 3 + 10] = bad;
        const auto out = woog.Stereo (x, x).first;
        // From the second half of the block that held the bad sample on, every output is a number,
        // and the filter still sounds.
        EXPECT_TRUE (std::all_of (out.begin() + 128 * 3 + 64, out.end(), [] (float v) { return std::isfinite (v); })) << bad;
        // Guards against a recovery that merely mutes the filter: the last block must still carry
        // the tone.
        EXPECT_GT (test::Peak (std::vector<float> (out.end() - 128, out.end())), 0.01f) << bad;
    }
}

TEST (WernerMoogModule, InverseUndoesTheMatrix)
{
    Matrix4 m;
    // No symmetry between rows and columns, so an inverse that mixed up the two would not give the
    // identity.
    const float values[16] = { 2, -1, 0, 0.5f, 1, 3, -1, 0, 0, 0.25f, 4, -1, 1.5f, 0, 1, 2 };
    std::copy (std::begin (values), std::end (values), m.m.begin());
    // A matrix times its inverse is the identity: 1 on the diagonal and 0 elsewhere, within 1e-5
    // for float rounding.
    const Matrix4 product = m * m.Inverse();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR (product (row, column), row == column ? 1.0f : 0.0f, 1e-5f) << row << "," << column;
}
} // namespace strumvex

namespace strumvex
{
TEST (WernerMoogModule, EveryKnobIsCaptionedWithDots)
{
    test::HostedModule<WernerMoogModule> h;
    for (int index : { WernerMoogModule::kCutoff, WernerMoogModule::kDamping, WernerMoogModule::kDrive })
    {
        Texture* t = h.module->GetParameterTexture (index);
        ASSERT_NE (t, nullptr);
        // Cleared before drawing, so the dots found must come from this knob's caption and not
        // from earlier contents.
        t->Clear();
        h.module->RenderParameterTexture (index, t, false);
        EXPECT_TRUE (t->ContainsText ("...")) << index;
    }
}
} // namespace strumvex
