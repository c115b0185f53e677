/*
 * Drives the pitch shifter in blocks and measures what comes out: frequency by zero crossings,
 * start-up silence against the stream's latency, and knob text and saved state. Shifter hosts a
 * module, sets its pitch from a knob or a settings text, prepares it at 48 kHz and then feeds it
 * 128 samples at a time through one bus. The module keeps its stream from block to block, so a
 * test that needs a fresh start makes a new Shifter. A stream for another rate is built on a
 * different thread, and the test for that has to poll for it.
 */
#include "modules/HostedModuleSupport.h"
#include "modules/effects/BungeeModule.h"

#include "common/SignalMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
struct Shifter
{
    // The knob argument counts only when the text is empty. With a text the pitch comes from
    // loading it, or stays at the module's default. The value is in place before Prepare is
    // called.
    explicit Shifter (float knob = 0.5f, const std::string& text = "") : h (text)
    {
        if (text.empty())
            h.Render()[BungeeModule::kPitch].SetValue (knob);
        h.Sync();
        h.module->Prepare (false, 48000, 128);
    }

    // Mono blocks of a signal; returns the output.
    std::vector<float> Mono (const std::vector<float>& x)
    {
        std::vector<float> out;
        // Only whole blocks are processed and a remainder is left out: 88200 samples make 689
        // blocks, or 88192 samples of output.
        for (size_t i = 0; i + 128 <= x.size(); i += 128)
        {
            bus.sampleCount = 128;
            auto& m = bus.MakeMono();
            std::copy_n (x.begin() + (long) i, 128, m.samples);
            h.module->Process (bus, &frame, nullptr);
            EXPECT_EQ (bus.layout, AudioBus::kMono);
            out.insert (out.end(), m.samples, m.samples + 128);
        }
        return out;
    }

    test::HostedModule<BungeeModule> h;
    AudioBus bus;
    OstinelFrame frame;
};
} // namespace

TEST (BungeeModule, KnobSetsTheShiftFromMinusToPlusAnOctave)
{
    struct Case
    {
        float knob;
        double hz;
    };
    // An octave either way halves or doubles the 440 Hz input, and the 1 % tolerance is 2.2 Hz at
    // the bottom and 8.8 Hz at the top.
    for (const auto& c : { Case { 0.0f, 220.0 }, Case { 0.5f, 440.0 }, Case { 1.0f, 880.0 } })
    {
        Shifter s (c.knob);
        const auto y = s.Mono (test::Sine (440.0, 0.5, 48000.0, 96000));
        EXPECT_NEAR (test::ZeroCrossingFrequency (y, 48000.0, 48000), c.hz, 0.01 * c.hz) << c.knob;
        const auto latency = (size_t) s.h.module->GetStream()->GetLatency();
        // (The resampler's window reaches a few samples ahead of the signal, over 100 dB down.)
        EXPECT_LT (test::Peak (std::vector<float> (y.begin(), y.begin() + (long) latency)), 1.0e-5f) << c.knob;
    }
}

TEST (BungeeModule, KnobTextShowsWholeSemitones)
{
    struct Case
    {
        float knob;
        const char* text;
    };
    // The travel covers 24 semitones around the middle, so 0.75 gives 0.25 * 24 = 6.
    for (const auto& c : { Case { 0.0f, "-12" }, Case { 0.5f, "0" }, Case { 1.0f, "12" }, Case { 0.75f, "6" } })
    {
        EXPECT_EQ (PitchKnobText (c.knob), c.text);
        Shifter s (c.knob);
        Texture* t = s.h.module->GetParameterTexture (BungeeModule::kPitch);
        ASSERT_NE (t, nullptr);
        t->Clear();
        s.h.module->RenderParameterTexture (BungeeModule::kPitch, t, true);
        EXPECT_TRUE (t->ContainsText (c.text)) << c.text;
        EXPECT_TRUE (t->ContainsText ("PITCH"));
    }
    EXPECT_EQ (PitchKnobText (0.5f + 0.5f / 24.0f), "1") << "halves away from zero";
    EXPECT_EQ (PitchKnobText (0.5f - 0.5f / 24.0f), "-1");
}

TEST (BungeeModule, SavedPitchIsRestored)
{
    Shifter loaded (0.5f, "pitch : 0.75\n");
    EXPECT_FLOAT_EQ ((float) loaded.h.Render()[BungeeModule::kPitch].Value(), 0.75f);
    // The shift glides to its target, so 300 silent blocks, 0.8 seconds at 48 kHz, are run before
    // it is compared with 6 semitones.
    loaded.Mono (std::vector<float> (128 * 300));
    EXPECT_NEAR (loaded.h.module->GetSmoothedShift(), 6.0f, 0.01f);
    EXPECT_NE (loaded.h.Saved().find ("pitch : 0.75"), std::string::npos);

    // The unrelated key makes the text non-empty, so the constructor leaves the knob alone and the
    // module's own default is what gets read.
    Shifter plain (0.5f, "other : 1\n");
    EXPECT_FLOAT_EQ ((float) plain.h.Render()[BungeeModule::kPitch].Value(), 0.5f) << "no key keeps the default";
}

TEST (BungeeModule, StereoComesOutAsTheShiftedMonoSum)
{
    Shifter stereo (0.75f), mono (0.75f);
    const auto left = test::Sine (300.0, 0.3, 48000.0, 128 * 80);
    const auto right = test::Sine (470.0, 0.2, 48000.0, 128 * 80);
    std::vector<float> sum (left.size()), out;
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = left[i] + right[i];
    for (size_t i = 0; i < left.size(); i += 128)
    {
        stereo.bus.sampleCount = 128;
        auto& s = stereo.bus.MakeStereo();
        std::copy_n (left.begin() + (long) i, 128, s.left);
        std::copy_n (right.begin() + (long) i, 128, s.right);
        stereo.h.module->Process (stereo.bus, &stereo.frame, nullptr);
        ASSERT_EQ (stereo.bus.layout, AudioBus::kMono);
        out.insert (out.end(), stereo.bus.mono->samples, stereo.bus.mono->samples + 128);
    }
    EXPECT_EQ (out, mono.Mono (sum));
    // Two silent outputs would also be equal, so this makes sure that there is a signal.
    EXPECT_GT (test::Peak (out), 0.1f);
}

TEST (BungeeModule, LongerBlocksPassUnchangedAndShorterOnesAreShifted)
{
    Shifter s (1.0f);
    struct Case
    {
        int length;
        bool shifted;
    };
    // The limit is 128 samples: 129 pass untouched and 127 are shifted. All cases share one
    // module, and the two shifted ones feed it only 191 samples together.
    for (const auto& c : { Case { 256, false }, Case { 129, false }, Case { 64, true }, Case { 127, true } })
    {
        AudioBus bus;
        bus.sampleCount = c.length;
        auto& stereo = bus.MakeStereo();
        // The sides add up to -0.25 and not to 0, so a zero in the shifted output comes from the
        // stream's latency and not from cancelling.
        std::fill_n (stereo.left, kMaxBlockSamples, 0.25f);
        std::fill_n (stereo.right, kMaxBlockSamples, -0.5f);
        s.h.module->Process (bus, &s.frame, nullptr);
        EXPECT_EQ (bus.layout, c.shifted ? AudioBus::kMono : AudioBus::kStereo) << c.length;
        if (c.shifted)
        {
            ASSERT_NE (bus.mono, nullptr);
            EXPECT_EQ (bus.mono->count, c.length);
            // Still within the stream's start-up silence.
            EXPECT_EQ (bus.mono->samples[0], 0.0f) << c.length;
        }
        else
        {
            EXPECT_EQ (stereo.left[c.length - 1], 0.25f) << c.length;
            EXPECT_EQ (stereo.right[0], -0.5f) << c.length;
        }
    }
}

TEST (BungeeModule, AfterARateChangeItShiftsAtTheNewRate)
{
    Shifter s (1.0f);
    ASSERT_EQ (s.h.module->GetStream()->GetSampleRate(), 48000) << "built for the engine's rate or 48 kHz";
    // The engine prepares the slot again at 44.1 kHz: the new stream is built off the audio thread.
    s.h.module->Prepare (false, 44100, 128);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    // One block of the 440 Hz tone at half scale, not silence. It keeps the module processing
    // while the new stream is awaited.
    const auto quiet = test::Sine (440.0, 0.5, 44100.0, 128);
    while (s.h.module->GetStream()->GetSampleRate() != 44100 && std::chrono::steady_clock::now() < until)
    {
        s.Mono (quiet);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // Stops here on a timeout, so a stream that never arrived is not reported as a wrong pitch.
    ASSERT_EQ (s.h.module->GetStream()->GetSampleRate(), 44100);
    const auto y = s.Mono (test::Sine (440.0, 0.5, 44100.0, 88200));
    EXPECT_NEAR (test::ZeroCrossingFrequency (y, 44100.0, 44100), 880.0, 8.8);
}
} // namespace strumvex
