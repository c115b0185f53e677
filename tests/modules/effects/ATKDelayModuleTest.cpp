/*
 * Checks the delay module from its settings down to the samples it puts out, then the effect
 * registry and the shared mixing step. A value passes through stages that the tests look at
 * separately: text, binary state or a knob fills the render descriptors, and preparation or the
 * next processed block carries it into the left and right delay lines. Limits differ between the
 * stages, so a descriptor and its line may rightly hold different numbers. MonoImpulse exposes the
 * echoes as single samples, which lets the tests state the expected output for each index.
 */
#include "modules/effects/ATKDelayModule.h"

#include "modules/HostedModuleSupport.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/BuiltInProcessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace strumvex
{
using HostedDelay = test::HostedModule<ATKDelayModule>;

namespace
{

// Runs an impulse through the module on a mono bus in 128-sample blocks; returns the samples.
std::vector<float> MonoImpulse (HostedDelay& h, int length)
{
    std::vector<float> out;
    AudioBus bus;
    OstinelFrame frame;
    // Works in whole blocks, so a length that is no multiple of 128 is rounded up; the callers
    // pass multiples, such as 48128 = 376 * 128.
    for (int start = 0; start < length; start += 128)
    {
        auto& mono = bus.MakeMono();
        bus.sampleCount = 128;
        mono.count = 128;
        std::fill_n (mono.samples, 128, 0.0f);
        if (start == 0)
            mono.samples[0] = 1.0f;
        EXPECT_EQ (h.module->Process (bus, &frame, nullptr), &frame);
        // Read back through the same reference, since the module works in place and a mono bus
        // keeps its mono block.
        out.insert (out.end(), mono.samples, mono.samples + 128);
    }
    return out;
}

HostedDelay& Prepared (HostedDelay& h, int rate = 48000)
{
    h.Sync();
    h.module->Prepare (false, rate, 128);
    return h;
}

// The values the left and right lines hold.
void ExpectLines (HostedDelay& h, int delay, float feedback, float feedforward)
{
    for (auto* unit : { h.module->GetLeftDelay(), h.module->GetRightDelay() })
    {
        ASSERT_NE (unit, nullptr);
        EXPECT_EQ (unit->GetLine()->GetDelay(), delay);
        EXPECT_FLOAT_EQ (unit->GetLine()->GetFeedback(), feedback);
        EXPECT_FLOAT_EQ (unit->GetLine()->GetFeedforward(), feedforward);
    }
}
} // namespace

TEST (ATKDelayModule, DefaultsEchoEveryHalfSecondAtAQuarter)
{
    HostedDelay h;
    Prepared (h);
    ExpectLines (h, 24000, 0.25f, 0.0f);
    const auto y = MonoImpulse (h, 48128);
    // Half a second at 48 kHz is 24000 samples. Each trip through the line multiplies by the
    // feedback of 0.25, so the second echo, at 48000, is 0.25 * 0.25 = 0.0625. The run is just
    // long enough to include it.
    for (size_t i = 0; i < y.size(); ++i)
    {
        // clang-format off
        const float expected = i == 0 ? 1.0f : i == 24000 ? 0.25f : i == 48000 ? 0.0625f : 0.0f;
        // clang-format on
        ASSERT_FLOAT_EQ (y[i], expected) << i;
    }
}

TEST (ATKDelayModule, SlapbackWithoutFeedbackGivesOneEcho)
{
    HostedDelay h ("feedback : 0\nslapback : 0.5\ndelaytime : 0.1\n");
    Prepared (h);
    // The echo falls at 0.1 * 48000 = 4800 with the slapback as its level. The run goes past 9600,
    // where a second echo would show if any feedback were left.
    const auto y = MonoImpulse (h, 9728);
    for (size_t i = 0; i < y.size(); ++i)
    {
        // clang-format off
        const float expected = i == 0 ? 1.0f : i == 4800 ? 0.5f : 0.0f;
        // clang-format on
        ASSERT_FLOAT_EQ (y[i], expected) << i;
    }
}

TEST (ATKDelayModule, SettingsLinesSetTheDescriptorsAndTheLinesAtPreparation)
{
    struct Case
    {
        const char* text;
        float delayTime, feedback, slapback; // descriptors after loading
        int delay;                           // samples at 48 kHz after preparation
        float lineFeedback;
    };
    // An unreadable, too small or overflowing delay time ends at the minimum of 0.05 s, which is
    // 2400 samples. Keys are case sensitive and a key without a value changes nothing, so the
    // fourth case keeps 0.5 s. A repeated key takes its last value, and words after the number are
    // ignored. Feedback 7 is held at 1.0 in the descriptor and at 0.9 in the line; nan becomes 0.
    const Case cases[] = {
        { "delaytime : abc\n", 0.05f, 0.25f, 0.0f, 2400, 0.25f },
        { "delaytime : 0\nfeedback : 7\n", 0.05f, 1.0f, 0.0f, 2400, 0.9f },
        { "delaytime : 1e40\nslapback : -3\n", 0.05f, 0.25f, 0.0f, 2400, 0.25f },
        { "Delaytime : 0.2\ndelaytime\nfeedback : nan\n", 0.5f, 0.0f, 0.0f, 24000, 0.0f },
        { "delaytime : 0.3\ndelaytime : 0.75 seconds\nslapback : 0.4\n", 0.75f, 0.25f, 0.4f, 36000, 0.25f },
    };
    for (const auto& c : cases)
    {
        HostedDelay h (c.text);
        EXPECT_FLOAT_EQ ((float) h.Render()[0].Value(), c.delayTime) << c.text;
        EXPECT_FLOAT_EQ ((float) h.Render()[1].Value(), c.feedback) << c.text;
        EXPECT_FLOAT_EQ ((float) h.Render()[3].Value(), c.slapback) << c.text;
        Prepared (h);
        ExpectLines (h, c.delay, c.lineFeedback, c.slapback);
    }
}

TEST (ATKDelayModule, KnobValuesReachTheLinesAtTheNextBlock)
{
    HostedDelay h;
    Prepared (h);
    h.module->SetParameter (ATKDelayModule::kFeedback, 1.0);
    h.module->SetParameter (ATKDelayModule::kDelayTime, 0.0);
    h.module->SetParameter (ATKDelayModule::kSlapback, 0.3);
    // The knob stops at 0.999, whereas loading text may reach 1.0. The line limits either to 0.9.
    EXPECT_FLOAT_EQ ((float) h.Render()[1].Value(), 0.999f);
    EXPECT_FLOAT_EQ ((float) h.Render()[0].Value(), 0.05f);
    ExpectLines (h, 24000, 0.25f, 0.0f); // the audio thread has not run a block yet

    AudioBus bus;
    bus.MakeStereo().count = 64;
    bus.sampleCount = 64;
    OstinelFrame frame;
    h.module->Process (bus, &frame, nullptr);
    // One block, even a short one of 64 samples, is enough to carry the new values over: 0.05 s
    // becomes 2400 samples.
    ExpectLines (h, 2400, 0.9f, 0.3f);
}

TEST (ATKDelayModule, RefusedSettingsKeepTheLinesAndAreLoggedOnce)
{
    HostedDelay h;
    Prepared (h);
    // Empties the log, so the lines read at the end come from the loop alone.
    test::readLogLines (h.processor.GetModuleAPI());
    AudioBus bus;
    bus.MakeStereo().count = 16;
    bus.sampleCount = 16;
    OstinelFrame frame;
    // The same bad values are set three times, yet one line per message is expected, so a repeated
    // refusal must stay quiet.
    for (int b = 0; b < 3; ++b)
    {
        h.module->SetParameter (ATKDelayModule::kFeedback, -1.5);
        h.module->SetParameter (ATKDelayModule::kDelayTime, 2.5); // past the line's room
        h.module->Process (bus, &frame, nullptr);
    }
    ExpectLines (h, 24000, 0.25f, 0.0f);
    const auto lines = test::readLogLines (h.processor.GetModuleAPI());
    // The delay message comes first although the feedback was set first: the order is that of the
    // module's own checks, not of the calls.
    const std::vector<std::string> expected = { "Delay must be less than delay line size",
                                                "Feedback must be between -1 and 1 to avoid divergence" };
    EXPECT_EQ (lines, expected);
}

TEST (ATKDelayModule, BinaryStateVersionLengthAndRange)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool accepted;
        float values[4];
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A state is five floats: version, delay time, feedback, dry/wet and slapback. Versions 1.0
    // and 1.4 are accepted and 1.5 is not, in line with rounding to the nearest whole number.
    // Values out of range are clamped, so 9 becomes 1 and -2 becomes 0, but a NaN or a short block
    // refuses the whole state.
    const Case cases[] = {
        { test::Floats ({ 1.0f, 0.2f, 0.1f, 0.3f }), false, { 0.5f, 0.25f, 1.0f, 0.0f } },
        { test::Floats ({ 1.0f, 0.2f, 0.1f, 0.3f, 0.4f }), true, { 0.2f, 0.1f, 0.3f, 0.4f } },
        { test::Floats ({ 1.4f, 0.2f, 0.1f, 0.3f, 0.4f }), true, { 0.2f, 0.1f, 0.3f, 0.4f } },
        { test::Floats ({ 1.5f, 0.2f, 0.1f, 0.3f, 0.4f }), false, { 0.5f, 0.25f, 1.0f, 0.0f } },
        { test::Floats ({ 1.0f, 9.0f, -2.0f, 3.0f, -1.0f }), true, { 1.0f, 0.0f, 1.0f, 0.0f } },
        { test::Floats ({ 1.0f, 0.2f, nan, 0.3f, 0.4f }), false, { 0.5f, 0.25f, 1.0f, 0.0f } },
        { test::Floats ({ nan, 0.2f, 0.1f, 0.3f, 0.4f }), false, { 0.5f, 0.25f, 1.0f, 0.0f } },
        { { 0, 0, 0x80, 0x3f }, false, { 0.5f, 0.25f, 1.0f, 0.0f } },
    };
    for (size_t k = 0; k < std::size (cases); ++k)
    {
        const auto& c = cases[k];
        // A new module for each case, so a refused state must show the defaults in all four
        // descriptors and not a partly loaded mix.
        HostedDelay h;
        EXPECT_EQ (h.module->LoadBinary (c.bytes.data(), c.bytes.size()), c.accepted) << k;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ ((float) h.Render()[i].Value(), c.values[i]) << k << " parameter " << i;
    }
    // A state whose delay time lay past the line is held at a second: the lines take it.
    HostedDelay h (std::string(), &cases[4].bytes);
    Prepared (h);
    ExpectLines (h, 48000, 0.0f, 0.0f);
}

TEST (ATKDelayModule, SavesFourLinesAndKeepsACableOnDryWet)
{
    HostedDelay plain;
    EXPECT_EQ (test::Lines (plain.Saved()),
               (std::vector<std::string> { "drywet : 1.00", "delaytime : 0.50", "feedback : 0.25", "slapback : 0.00" }));

    HostedDelay cabled ("drywet : Cable\n{\nhost : 3\nparameter : 2\n}\ndelaytime : 0.25\n");
    EXPECT_EQ (cabled.Render()[2].kind, ModulationDesc::SOURCED);
    const std::string saved = cabled.Saved();
    // Saving, loading and saving again must give the same text, which shows that the cable's block
    // survives along with the plain values.
    HostedDelay again (saved);
    EXPECT_EQ (again.Render()[2].kind, ModulationDesc::SOURCED);
    EXPECT_EQ (again.Saved(), saved);
    EXPECT_EQ (test::Lines (saved)[0], "drywet : Cable");
}

TEST (ATKDelayModule, DryWetFollowsTheProcessingRowEveryBlock)
{
    HostedDelay h;
    Prepared (h);
    // Written straight to the processing row, past the render row, to show which of the two
    // Process reads.
    h.Processing()[2].SetValue (0.0f);
    const auto dry = MonoImpulse (h, 24064);
    EXPECT_EQ (dry[0], 1.0f);
    EXPECT_EQ (dry[24000], 0.0f);
    // The earlier impulse cannot disturb this block: its echo was due at sample 24000 and 24064
    // have already run. That leaves 0.5 * 1 + 0.5 * 1 = 1 on the left and twice that on the right.
    h.Processing()[2].SetValue (0.5f);
    AudioBus bus;
    auto& stereo = bus.MakeStereo();
    bus.sampleCount = stereo.count = 4;
    stereo.left[0] = 1.0f;
    stereo.right[0] = 2.0f;
    OstinelFrame frame;
    h.module->Process (bus, &frame, nullptr);
    EXPECT_FLOAT_EQ (stereo.left[0], 1.0f); // half dry plus half of the line's direct signal
    EXPECT_FLOAT_EQ (stereo.right[0], 2.0f);
}

TEST (ATKDelayModule, KnobTexts)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // The last two steps below one second mark the change of unit: 0.9994 still reads 999MS, while
    // 0.9995 goes to seconds, so 1000MS does not appear.
    const Case cases[] = { { 0.05f, "50MS" }, { 0.5f, "500MS" }, { 0.9994f, "999MS" }, { 0.9995f, "1.0SEC" }, { 1.0f, "1.0SEC" } };
    for (const auto& c : cases)
        EXPECT_EQ (ATKDelayModule::DelayTimeText (c.value), c.text) << c.value;

    HostedDelay h;
    h.module->SetParameter (ATKDelayModule::kDelayTime, 0.0);
    Texture* t = h.module->GetParameterTexture (0);
    ASSERT_NE (t, nullptr);
    t->Clear();
    h.module->RenderParameterTexture (0, t, true);
    EXPECT_TRUE (t->ContainsText ("DELAY TIME"));
    EXPECT_TRUE (t->ContainsText ("50MS"));
}

TEST (EffectProcessors, DelayFlangerChorusAndTubeAmpRowsHaveMakers)
{
    // Must come before the lookups, which need the makers to be registered.
    RegisterEffectProcessors();
    for (const char* name : { "Delay", "Flanger", "Chorus", "Tube Amp", "Tube Amp (HQ)" })
    {
        const auto* row = FindBuiltInRow (GetBuiltInRows(), name);
        ASSERT_NE (row, nullptr) << name;
        EXPECT_TRUE (IsBuiltInProcessorAvailable (row->processorClass)) << name;
    }
}
} // namespace strumvex

namespace strumvex
{
TEST (ATKEffect, ProcessMixLeavesOtherLayoutsAndEmptyBusesAlone)
{
    HostedDelay h;
    Prepared (h);
    OstinelFrame frame;

    AudioBus strings;
    auto& hex = strings.MakeStrings();
    strings.sampleCount = hex.frames = 128;
    for (int c = 0; c < 8; ++c)
    {
        // Eight channels sit in four blocks of two, so c / 2 picks the block: channel 5 belongs to
        // block 2. Each channel gets its own level, 0.6 for channel 5, so a mix-up between
        // channels would show.
        hex.channels[c / 2].count = 128;
        std::fill_n (hex.Channel (c), 128, 0.1f * (float) (c + 1));
    }
    h.module->ProcessMix (strings, 0.25f, 0.75f);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ (hex.Channel (c)[5], 0.1f * (float) (c + 1)) << c;

    AudioBus empty;
    auto& stereo = empty.MakeStereo();
    empty.sampleCount = stereo.count = 0;
    // The buffer holds a value although the count is zero; it must come through untouched by the
    // weights of 0.5.
    stereo.left[0] = 0.7f;
    h.module->ProcessMix (empty, 0.5f, 0.5f);
    EXPECT_EQ (stereo.left[0], 0.7f);

    AudioBus mono;
    auto& block = mono.MakeMono();
    mono.sampleCount = block.count = 128;
    for (int i = 0; i < 128; ++i)
        block.samples[i] = std::sin (0.1f * (float) i);
    // Weights of 1 and 0 must return the input bit for bit, hence the exact comparison.
    h.module->ProcessMix (mono, 1.0f, 0.0f);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (block.samples[i], std::sin (0.1f * (float) i)) << i;

    // A mono bus without its block gets one, silent.
    AudioBus bare;
    // The layout is set by hand instead of through MakeMono, which leaves the block pointer null.
    // The new block must take its count from sampleCount.
    bare.layout = AudioBus::kMono;
    bare.sampleCount = 64;
    h.module->ProcessMix (bare, 0.0f, 1.0f);
    ASSERT_NE (bare.mono, nullptr);
    EXPECT_EQ (bare.mono->count, 64);
    EXPECT_EQ (bare.mono->samples[10], 0.0f);
}
} // namespace strumvex
