// The scripted effect's contract, driven by a test callback table: chain order, one renderer per
// note, fades, release and deletion, residual, null frames and the parameter texts.
#include "modules/vudu/ScriptedVODEffect.h"

#include "modules/vudu/VuduTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace strumvex
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr int kRate = 48000;

// A callback table that records what the renderers hand it.
struct Probe
{
    // Index 0 of each array is harmonic 1, the note's fundamental.
    std::map<int, std::array<double, 8>> loudestEnvelope; // by note
    std::map<int, std::array<double, 8>> lastEnvelope;    // by note
    std::vector<std::pair<int, int>> modes;               // (note, mode) per call
    double residualGain = 2.0;

    // Replaces the whole table, so a callback that is not asked for goes back to its default. The
    // table keeps a plain pointer to this probe, which therefore has to outlive each block the
    // effect processes.
    void bind (ScriptedCallbacks& table, bool voice, bool residual)
    {
        table = ScriptedCallbacks();
        table.context = this;
        if (voice)
            table.processVoice = [] (void* c, uint8_t note, int32_t mode, double*, const double* env) {
                auto& p = *static_cast<Probe*> (c);
                // A note seen for the first time gets an array of zeros from the map, so the
                // running maximum starts at 0.
                auto& loudest = p.loudestEnvelope[note];
                for (int h = 0; h < 8; ++h)
                    loudest[(size_t) h] = std::max (loudest[(size_t) h], env[h]);
                std::copy_n (env, 8, p.lastEnvelope[note].begin());
                p.modes.emplace_back (note, mode);
            };
        if (residual)
            table.processResidual = [] (void* c, double x, double) { return static_cast<Probe*> (c)->residualGain * x; };
    }
};

// A sine whose phase counts from sample `offset`. Passing the number of samples already played
// joins consecutive blocks without a click, which would otherwise spread energy into other
// harmonics.
std::vector<float> Sine (double frequency, int n, int offset = 0, double level = 0.3)
{
    std::vector<float> s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = (float) (level * std::sin (2.0 * kPi * frequency * (i + offset) / kRate));
    return s;
}

// A prepared effect, its bus and a voice frame.
class ScriptedVODEffectChain : public ::testing::Test
{
protected:
    // Prepares at 48 kHz up front, so the tests on this fixture start from a known rate. The tests
    // written with plain TEST build their own effect.
    ScriptedVODEffectChain() { effect.Prepare (kRate); }

    // Runs one block of the given samples on the frame; returns the stereo block.
    const StereoBlock& run (OstinelFrame& voices, const std::vector<float>& in)
    {
        // The returned reference points into the shared bus, so the next run overwrites it.
        // Compare or copy the samples before running another block.
        test::fillMono (bus, in.data(), (int) in.size());
        effect.ProcessBlock (bus, &voices);
        return *bus.stereo;
    }
    // Blocks of a sine going on from the last one, the frame's voices stepped after each block.
    void play (int blocks, double frequency = 220.0)
    {
        for (int b = 0; b < blocks; ++b)
        {
            run (frame, Sine (frequency, test::kVuduBlock, offset));
            offset += test::kVuduBlock;
            // Steps the voices after the block, not before, so a voice just added is first seen by
            // the effect exactly as addVoice made it.
            test::stepVoices (frame);
        }
    }
    // A block of the 220 Hz sine on a frame without voices.
    const StereoBlock& runEmpty() { return run (empty, Sine (220.0, test::kVuduBlock)); }

    ScriptedVODEffect effect;
    AudioBus bus;
    OstinelFrame frame, empty;
    int offset = 0;
};
} // namespace

TEST (ScriptedVODEffect, RateReads64100BeforePrepareAndTheGivenRateAfter)
{
    ScriptedVODEffect effect;
    EXPECT_EQ (effect.sampleRate, 64100.0);
    effect.Prepare (kRate);
    EXPECT_EQ (effect.sampleRate, 48000.0);
}

// Compares with exact equality: with no renderer and no callback the samples must be copied, not
// passed through arithmetic that could round them.
TEST_F (ScriptedVODEffectChain, WithoutRenderersOrResidualCallbackTheInputPassesToBothChannels)
{
    const auto in = Sine (440.0, test::kVuduBlock);
    const StereoBlock& out = run (frame, in);
    for (int i = 0; i < test::kVuduBlock; ++i)
    {
        ASSERT_EQ (out.left[i], in[(size_t) i]) << i;
        ASSERT_EQ (out.right[i], in[(size_t) i]) << i;
    }
}

// With no voices nothing is taken out of the chain, so the residual is the whole input, and the
// probe's gain of 2 doubles it.
TEST_F (ScriptedVODEffectChain, WithoutRenderersTheOutputIsTheProcessedResidual)
{
    Probe probe;
    probe.bind (effect.callbacks, false, true);
    const auto in = Sine (440.0, test::kVuduBlock);
    const StereoBlock& out = run (frame, in);
    for (int i = 0; i < test::kVuduBlock; ++i)
        ASSERT_FLOAT_EQ (out.right[i], 2.0f * in[(size_t) i]) << i;
}

TEST_F (ScriptedVODEffectChain, RenderersWithoutCallbacksRebuildTheInput)
{
    // Each renderer outputs what it took out of the chain, so without callbacks the sum is the input.
    test::addVoice (frame, 1, 57);
    // Note 64 is not a harmonic relation of the 220 Hz input, while note 57 is 220 Hz itself. The
    // sum has to hold for a renderer that takes much of the signal and for one that takes little.
    test::addVoice (frame, 2, 64);
    for (int b = 0; b < 20; ++b)
    {
        const auto in = Sine (220.0, test::kVuduBlock, offset);
        const StereoBlock& out = run (frame, in);
        // A small tolerance instead of equality, because each band is subtracted and later added
        // back in floating point.
        for (int i = 0; i < test::kVuduBlock; ++i)
            ASSERT_NEAR (out.left[i], in[(size_t) i], 1e-5) << "block " << b << " sample " << i;
        offset += test::kVuduBlock;
        test::stepVoices (frame);
    }
    EXPECT_EQ (effect.GetNumRenderers(), 2);
}

TEST_F (ScriptedVODEffectChain, NullFrameLeavesTheBlockUntouched)
{
    Probe probe;
    // Both callbacks are bound on purpose: the residual gain of 2 would show at once if the block
    // were processed despite the null frame.
    probe.bind (effect.callbacks, true, true);
    const auto in = Sine (440.0, test::kVuduBlock);
    test::fillMono (bus, in.data(), test::kVuduBlock);
    EXPECT_EQ (effect.ProcessBlock (bus, nullptr), nullptr);
    EXPECT_EQ (bus.layout, AudioBus::kMono);
    for (int i = 0; i < test::kVuduBlock; ++i)
        ASSERT_EQ (bus.mono->samples[i], in[(size_t) i]);
}

TEST_F (ScriptedVODEffectChain, EmptyFrameFadesEachRendererAndDeletesItInTheBlockAfterItsFadeReaches0)
{
    test::addVoice (frame, 1, 57);
    // Ten blocks are 1280 samples. The attack lasts 7 ms, or 336 samples, so the fade is complete
    // well before the release begins.
    play (10);
    ASSERT_EQ (effect.GetNumRenderers(), 1);
    EXPECT_GE (effect.GetRenderer (0).Fade(), 1.0);

    double fade = effect.GetRenderer (0).Fade();
    const double factor = effect.GetRenderer (0).ReleaseFactor();
    // 100 ms at 48 kHz are 4800 samples. Multiplying by this factor once per sample brings the
    // fade down to about 0.0001 of its start over that time, which is 37.5 blocks of 128.
    EXPECT_NEAR (factor, std::exp (-9.210440366976517 / (100.0 * kRate / 1000.0)), 1e-15);
    int blocks = 0;
    while (effect.GetNumRenderers() == 1 && effect.GetRenderer (0).Fade() > 0.0)
    {
        runEmpty();
        ASSERT_EQ (effect.GetNumRenderers(), 1) << "deleted before its fade reached 0";
        const double now = effect.GetRenderer (0).Fade();
        // One block multiplies the fade by the factor 128 times, to about 0.78 of its value. The
        // block that ends at exactly 0 is left out, since that last step does not follow the
        // curve.
        if (now > 0.0)
            ASSERT_NEAR (now, fade * std::pow (factor, test::kVuduBlock), 1e-12 + 1e-9 * fade);
        fade = now;
        // Bounds the loop, so a fade that never reaches 0 fails the test instead of hanging it.
        ASSERT_LT (++blocks, 200);
    }
    // Reaching 0 only marks the renderer dead; it is still in the list and can be read here. The
    // next block removes it, so GetRenderer (0) must not be called after that.
    EXPECT_TRUE (effect.GetRenderer (0).IsDead());
    runEmpty();
    EXPECT_EQ (effect.GetNumRenderers(), 0);
}

TEST_F (ScriptedVODEffectChain, TwoVoicesOnOneNoteShareOneRendererThatFollowsTheLaterVoice)
{
    test::addVoice (frame, 1, 57, 100.0f, 0, 57.0f);
    // Same note but another id and a slightly higher pitch, which shows which of the two voices
    // the shared renderer kept.
    test::addVoice (frame, 2, 57, 100.0f, 1, 57.3f);
    play (1);
    ASSERT_EQ (effect.GetNumRenderers(), 1);
    EXPECT_EQ (effect.GetRenderer (0).voice.id, 2);
    EXPECT_FLOAT_EQ (effect.GetRenderer (0).voice.GetPitch(), 57.3f);
}

TEST_F (ScriptedVODEffectChain, ReStrikeDuringReleaseResumesTheFadeFromItsCurrentValue)
{
    test::addVoice (frame, 1, 57);
    play (10);
    // 20 blocks of release are 2560 samples and bring the fade from 1 to about 0.007: low, but not
    // yet 0, so the renderer is still there to be picked up again.
    for (int b = 0; b < 20; ++b)
        runEmpty();
    const double released = effect.GetRenderer (0).Fade();
    ASSERT_GT (released, 0.0);
    ASSERT_LT (released, 0.5);

    OstinelFrame again;
    // The new voice has id 7 instead of 1. The renderer is found again by its note, so no second
    // one appears.
    test::addVoice (again, 7, 57);
    run (again, Sine (220.0, test::kVuduBlock));
    ASSERT_EQ (effect.GetNumRenderers(), 1);
    const auto& r = effect.GetRenderer (0);
    EXPECT_FALSE (r.IsReleased());
    EXPECT_EQ (r.IsInRelease(), 0);
    // The attack adds 1 / (7 ms of samples) per sample on top of where the release left it.
    EXPECT_NEAR (r.Fade(), released + test::kVuduBlock / (7.0 * kRate / 1000.0), 1e-9);
}

TEST (ScriptedVODEffect, FirstRendererSeesTheInputAndLaterOnesWhatEarlierOnesLeft)
{
    // 440 Hz is harmonic 1 of note 69 and harmonic 2 of note 57: whichever renderer comes first in
    // the chain takes it out, so the later one hardly sees it.
    const auto settledOf69 = [] (std::vector<int> notes) {
        ScriptedVODEffect effect;
        Probe probe;
        probe.bind (effect.callbacks, true, false);
        effect.Prepare (kRate);
        AudioBus bus;
        OstinelFrame frame;
        // Adds one voice per silent block, so the renderers are created in the order of the list.
        // The silence keeps the bands empty until both renderers exist.
        for (int n : notes)
        {
            test::addVoice (frame, n, n);
            test::fillMono (bus, std::vector<float> (test::kVuduBlock, 0.0f).data(), test::kVuduBlock);
            effect.ProcessBlock (bus, &frame);
            test::stepVoices (frame);
        }
        // 40 blocks are about 107 ms of tone, time for the envelopes to settle before the last one
        // is read.
        for (int b = 0; b < 40; ++b)
        {
            test::fillMono (bus, Sine (440.0, test::kVuduBlock, b * test::kVuduBlock).data(), test::kVuduBlock);
            effect.ProcessBlock (bus, &frame);
            test::stepVoices (frame);
        }
        return probe.lastEnvelope[69][0];
    };
    const double alone = settledOf69 ({ 69 });
    const double first = settledOf69 ({ 69, 57 });
    const double second = settledOf69 ({ 57, 69 });
    // The sine has level 0.3, so a settled envelope above 0.25 shows that the band really caught
    // it and that the comparisons below mean something.
    EXPECT_GT (alone, 0.25);
    // A renderer further down the chain must not influence an earlier one, hence the tight
    // tolerance.
    EXPECT_NEAR (first, alone, 1e-6);
    EXPECT_LT (second, 0.2 * alone);
}

TEST_F (ScriptedVODEffectChain, VoiceCallbackGetsMode1OnTheFirstSampleThen2AndAfterRelease3)
{
    Probe probe;
    probe.bind (effect.callbacks, true, false);
    test::addVoice (frame, 1, 57);
    play (2);
    runEmpty();
    // One call per sample for the single renderer: two blocks with the voice and one without make
    // 384 calls.
    ASSERT_EQ (probe.modes.size(), 3u * test::kVuduBlock);
    EXPECT_EQ (probe.modes[0].second, 1);
    for (size_t i = 1; i < 2 * test::kVuduBlock; ++i)
        ASSERT_EQ (probe.modes[i].second, 2) << i;
    // Mode 3 starts on the very first sample of the block whose frame no longer holds the voice.
    for (size_t i = 2 * test::kVuduBlock; i < probe.modes.size(); ++i)
        ASSERT_EQ (probe.modes[i].second, 3) << i;
    EXPECT_EQ (probe.modes[0].first, 57);
}

TEST_F (ScriptedVODEffectChain, RendererReleasedBeforeItsFirstSampleStillFadesAndDies)
{
    test::addVoice (frame, 1, 57);
    // The empty block creates the renderer while its fade is still 0. A release that waited for a
    // first sample, or for a fade above 0, would keep it in the list for good.
    run (frame, {}); // a block of no samples: the renderer exists, rendered nothing
    ASSERT_EQ (effect.GetNumRenderers(), 1);
    ASSERT_EQ (effect.GetRenderer (0).RenderedSamples(), 0);
    for (int b = 0; b < 200 && effect.GetNumRenderers() > 0; ++b)
        runEmpty();
    EXPECT_EQ (effect.GetNumRenderers(), 0);
}

TEST_F (ScriptedVODEffectChain, VoicesOutsideNotes1To127GetNoRenderer)
{
    test::addVoice (frame, 1, 0);
    test::addVoice (frame, 2, 128);
    // 127 is the highest note accepted. It is added last, so the two rejected voices must not stop
    // the loop over the frame.
    test::addVoice (frame, 3, 127);
    play (1);
    ASSERT_EQ (effect.GetNumRenderers(), 1);
    EXPECT_EQ (effect.GetRenderer (0).voice.note, 127);
}

TEST_F (ScriptedVODEffectChain, HarmonicsAtOrAboveNearlyHalfTheRateAreLeftOutAndTheOutputStaysFinite)
{
    // The limit is 0.45 * 48000 = 21600 Hz. Harmonic 2 at 16744 Hz lies below it, harmonic 3 at
    // 25116 Hz above.
    test::addVoice (frame, 1, 120); // 8372 Hz: harmonic 3 would sit above 0.45 of the rate
    for (int b = 0; b < 40; ++b)
    {
        play (1, 8372.0);
        // The input peaks at 0.3, so a sample reaching 1 points to a filter that is running away,
        // even while its values are still finite.
        for (int i = 0; i < test::kVuduBlock; ++i)
            ASSERT_TRUE (std::isfinite (bus.stereo->left[i]) && std::fabs (bus.stereo->left[i]) < 1.0f) << b << " " << i;
    }
    const auto& r = effect.GetRenderer (0);
    EXPECT_TRUE (r.IsBandActive (0));
    // Band h holds harmonic h + 1, so bands 0 and 1 stay on and bands 2 to 7 are off.
    EXPECT_TRUE (r.IsBandActive (1));
    for (int h = 2; h < 8; ++h)
        EXPECT_FALSE (r.IsBandActive (h)) << h;
}

TEST (ScriptedVODEffect, ParameterTextsComeFromTheDisplayPositionElseTheValue)
{
    struct Case
    {
        bool display;
        std::string expected;
    };
    // The value callback is set in both cases, so the first one shows that the display callback
    // wins when both exist. Without it, 0.25 is printed with six decimals.
    for (const Case& c : { Case { true, "~42 Hz" }, Case { false, "0.250000" } })
    {
        ScriptedVODEffect effect;
        effect.callbacks.getParameterValue = [] (void*, int32_t) { return 0.25; };
        if (c.display)
            effect.callbacks.getParameterDisplay = [] (void*, int32_t, char* prefix, int32_t* number, char* unit) {
                // The callback fills buffers that belong to the caller; the effect joins prefix,
                // number and unit into "~42 Hz".
                std::strcpy (prefix, "~");
                *number = 42;
                std::strcpy (unit, " Hz");
            };
        EXPECT_EQ (effect.GetParameterText (3), c.expected);
    }
    ScriptedVODEffect none;
    EXPECT_EQ (none.GetParameterText (0), "0.000000");
}

TEST (ScriptedVODEffect, ParameterNamesAreAskedUntilNull)
{
    ScriptedVODEffect effect;
    effect.callbacks.getParameterName = [] (void*, int32_t i) -> const char* {
        // Static, so the returned pointers stay valid after the callback has returned.
        static const char* names[] = { "A", "B", "C" };
        return i < 3 ? names[i] : nullptr;
    };
    effect.FillParameterNames();
    // Indices 0 to 2 give names and index 3 gives null, which ends the list at 3. Reading outside
    // it, on either side, yields an empty string.
    EXPECT_EQ (effect.GetNumParameters(), 3);
    EXPECT_EQ (effect.GetParameterName (2), "C");
    EXPECT_EQ (effect.GetParameterName (3), "");
    EXPECT_EQ (effect.GetParameterName (-1), "");
}
} // namespace strumvex
