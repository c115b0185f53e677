/*
 * Tests a gain processor on its own and then the module that hosts it. The processor tests feed
 * blocks of 128 samples straight in and watch the look-ahead delay, the sample rates and the XML
 * state. The module tests go through HostedZovozUriv, where seven normalised parameters come from
 * defaults, a settings text or a binary state. Prepare carries them into the processor, so a test
 * that reads the processor's values or expects processed audio has to call Prepare before Process.
 */
#include "modules/effects/ZovozUrivModule.h"

#include "modules/HostedModuleSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace strumvex
{
using HostedZovozUriv = test::HostedModule<ZovozUriv::ZovozUrivModule>;
using ZovozGainProcessor = ZovozUriv::GainProcessor;

namespace
{
// Makes the bus stereo with a constant on either side. The length is held both in the bus and in
// the stereo block, so both are set to 128.
void FillBlock (AudioBus& bus, float left, float right)
{
    auto& stereo = bus.MakeStereo();
    bus.sampleCount = 128;
    stereo.count = 128;
    std::fill_n (stereo.left, 128, left);
    std::fill_n (stereo.right, 128, right);
}
} // namespace

// The sides get different input, a sine on the left and a constant 0.9 on the right, so equal
// outputs show that the right input was replaced by the left result.
TEST (ZovozUrivGainProcessor, RightOutputCopiesTheProcessedLeft)
{
    ZovozGainProcessor p (48000);
    p.Reinitialise (48000, 128);
    StereoBlock block;
    block.count = 128;
    for (int b = 0; b < 4; ++b)
    {
        for (int i = 0; i < 128; ++i)
        {
            // The phase runs on from block to block (block 1 starts at sample 128), so the sine
            // has no jump at the block edges.
            block.left[i] = 0.3f * (float) std::sin (0.05 * (b * 128 + i));
            block.right[i] = 0.9f;
        }
        p.ProcessStereoBlock (block);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (block.right[i], block.left[i]);
    }
}

TEST (ZovozUrivGainProcessor, LookAheadDelaysTheFirstMillisecond)
{
    ZovozGainProcessor p (48000);
    p.Reinitialise (48000, 128);
    // One millisecond at 48000 Hz is 48 samples, so outputs 0 to 47 come from the still empty
    // delay line and must be exactly zero.
    EXPECT_EQ (p.GetDelayLength(), 48);
    StereoBlock block;
    block.count = 128;
    std::fill_n (block.left, 128, 0.5f);
    p.ProcessStereoBlock (block);
    for (int i = 0; i < 48; ++i)
        ASSERT_EQ (block.left[i], 0.0f) << i;
    EXPECT_NE (block.left[100], 0.0f);
}

TEST (ZovozUrivGainProcessor, RatesAboveTheTopPassUnchangedAndLowRatesKeepADelay)
{
    ZovozGainProcessor high (48000);
    // At this rate the processor reports itself unprepared and leaves the block alone. The right
    // side keeps its own 0.75 instead of becoming a copy of the left.
    high.Reinitialise (192001, 128);
    EXPECT_FALSE (high.IsPrepared());
    StereoBlock block;
    block.count = 128;
    std::fill_n (block.left, 128, 0.25f);
    std::fill_n (block.right, 128, 0.75f);
    high.ProcessStereoBlock (block);
    EXPECT_EQ (block.left[9], 0.25f);
    EXPECT_EQ (block.right[9], 0.75f);

    ZovozGainProcessor low (48000);
    // A millisecond at 400 Hz is only 0.4 of a sample, yet the delay must still be one sample
    // long.
    low.Reinitialise (400, 128);
    EXPECT_EQ (low.GetDelayLength(), 1);
    low.ProcessStereoBlock (block);
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (std::isfinite (block.left[i]));
}

TEST (ZovozUrivGainProcessor, ProgramStateRoundTripsThroughXml)
{
    ZovozGainProcessor a (48000);
    a.setCurrentProgram (2);
    EXPECT_EQ (a.getProgramName (2), "Fusion Lead 1");
    EXPECT_FLOAT_EQ (a.GetValue (ZovozGainProcessor::kMidGain), 15.0f);
    juce::MemoryBlock state;
    a.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // The tag and the attribute positions are checked as well as the values, so writing the
    // attributes in another order fails here even when the round trip below still works.
    EXPECT_EQ (xml->getTagName(), "Zovozuriv");
    EXPECT_EQ (xml->getAttributeName (0), "bassCutInt");
    EXPECT_EQ (xml->getAttributeName (7), "midFreq");

    ZovozGainProcessor b (48000);
    b.setStateInformation (state.getData(), (int) state.getSize());
    for (int i = 0; i < ZovozGainProcessor::kNumParameters; ++i)
        EXPECT_FLOAT_EQ (b.GetValue (i), a.GetValue (i)) << i;
}

TEST (ZovozUrivGainProcessor, MissingOrUnreadableAttributesReadAsOne)
{
    juce::XmlElement xml ("Zovozuriv");
    // Only these two attributes are present; the gains and midFreq checked below are absent and
    // start from 1. For the limiter's "nan" the test asks no more than a finite result.
    xml.setAttribute ("limiter", "nan");
    xml.setAttribute ("level", "-5");
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    ZovozGainProcessor p (48000);
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (p.GetValue (ZovozGainProcessor::kGain), 1.0f);
    EXPECT_FLOAT_EQ (p.GetValue (ZovozGainProcessor::kMidGain), 1.0f);
    EXPECT_FLOAT_EQ (p.GetValue (ZovozGainProcessor::kLevel), -5.0f);
    EXPECT_FLOAT_EQ (p.GetValue (ZovozGainProcessor::kMidFreq), 40.0f); // 1 limited to the range
    EXPECT_TRUE (std::isfinite (p.GetValue (ZovozGainProcessor::kLimiter)));

    // Data that holds no XML state must leave the values of the previous call in place, so the
    // level is still -5.
    const char junk[] = "not a state";
    p.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_FLOAT_EQ (p.GetValue (ZovozGainProcessor::kLevel), -5.0f);
}

TEST (ZovozUrivModule, DefaultValueTexts)
{
    HostedZovozUriv h;
    const char* texts[7] = { "10dB", "-60dB", "18Hz", "0dB", "330Hz", "21096Hz", "0dB" };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (h.module->ValueText (i), texts[i]) << i;
    Texture* t = h.module->GetParameterTexture (5);
    // Cleared first, so the texts found afterwards come from this render.
    t->Clear();
    h.module->RenderParameterTexture (5, t, true);
    EXPECT_TRUE (t->ContainsText ("High"));
    EXPECT_TRUE (t->ContainsText ("21096Hz"));
}

TEST (ZovozUrivModule, BinaryStateVersionAndSize)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool accepted;
        float gain; // parameter 0 afterwards
    };
    // The first float is the version and the next seven are the parameters in order. Version 1.2
    // is taken and 1.6 refused, and a NaN in the version or in a value refuses the whole state.
    // Three values after the version are accepted but leave the gain at its default 0.35. The last
    // case is the four bytes of 1.0f in little-endian order, a version with nothing after it, and
    // is refused.
    const Case cases[] = {
        { test::Floats ({ 1.2f, 0.9f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 2.0f }), true, 0.9f },
        { test::Floats ({ 1.6f, 0.9f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }), false, 0.35f },
        { test::Floats ({ 1.0f, 0.9f, 0.1f, 0.2f }), true, 0.35f },
        { test::Floats ({ 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }), false, 0.35f },
        { test::Floats ({ std::numeric_limits<float>::quiet_NaN(), 0.9f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }), false, 0.35f },
        { { 0, 0, 0x80, 0x3f }, false, 0.35f },
    };
    for (const auto& c : cases)
    {
        // A new host for each case, so a refused state is compared with the default gain and not
        // with what an earlier case loaded.
        HostedZovozUriv h;
        EXPECT_EQ (h.module->LoadBinary (c.bytes.data(), c.bytes.size()), c.accepted) << c.bytes.size();
        EXPECT_FLOAT_EQ ((float) h.Render()[0].Value(), c.gain) << c.bytes.size();
    }
    HostedZovozUriv h;
    ASSERT_TRUE (h.module->LoadBinary (cases[0].bytes.data(), cases[0].bytes.size()));
    EXPECT_FLOAT_EQ ((float) h.Render()[6].Value(), 1.0f); // 2.0 clamped
}

TEST (ZovozUrivModule, SettingsNodeWithOnlyMidChangesOnlyMid)
{
    HostedZovozUriv h ("mid : 0.60\n");
    // Index 4 is mid; the other six are the defaults, which the saved text repeats with two
    // decimals.
    const float expected[7] = { 0.35f, 0.5f, 0.0f, 0.5f, 0.6f, 1.0f, 0.0f };
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ ((float) h.Render()[i].Value(), expected[i]) << i;
    const auto lines = test::Lines (h.Saved());
    const std::vector<std::string> saved = { "gain : 0.35", "noisegate : 0.50", "low : 0.00", "midamount : 0.50",
                                             "mid : 0.60", "high : 1.00", "drive : 0.00" };
    EXPECT_EQ (lines, saved);
}

TEST (ZovozUrivModule, PrepareHandsTheParametersToTheProcessorAndProcessMakesTheBusStereo)
{
    HostedZovozUriv h ("drive : 0.50\n");
    AudioBus bus;
    FillBlock (bus, 0.2f, 0.6f);
    OstinelFrame frame;
    EXPECT_EQ (h.module->Process (bus, &frame, nullptr), &frame);
    EXPECT_EQ (bus.stereo->right[3], 0.6f) << "before the first Prepare the block passes";

    h.module->Prepare (false, 48000, 128);
    EXPECT_FLOAT_EQ (h.module->Processor().GetValue (ZovozGainProcessor::kGain), 20.0f);
    EXPECT_FLOAT_EQ (h.module->Processor().GetValue (ZovozGainProcessor::kLevel), -10.0f);
    auto& mono = bus.MakeMono();
    std::fill_n (mono.samples, 128, 0.2f);
    // The mono bus must come back as stereo. Sample 10 is zero because it lies within the 48
    // samples of look-ahead, while sample 100 lies past them and shows both sides equal.
    h.module->Process (bus, &frame, nullptr);
    ASSERT_EQ (bus.layout, AudioBus::kStereo);
    EXPECT_EQ (bus.stereo->left[100], bus.stereo->right[100]);
    EXPECT_EQ (bus.stereo->left[10], 0.0f);
}

TEST (ZovozUrivModule, CurveMarksTheToneControls)
{
    HostedZovozUriv h;
    h.module->Prepare (false, 48000, 128);
    h.module->ComputeCurve();
    const auto& curve = h.module->Curve();
    // Entry i belongs to note i + 20, so this range covers notes 20 to 135 and note 64 is entry
    // 44.
    for (int i = 0; i < 116; ++i)
        ASSERT_TRUE (curve[(size_t) i] >= 0.0f && curve[(size_t) i] <= 1.0f) << i;
    for (int i = 116; i < 128; ++i)
        EXPECT_EQ (curve[(size_t) i], 1.0f);
    // The mid band at note 64 (about 330 Hz): raising its amount lifts the curve there (y falls).
    const float flat = curve[64 - 20];
    // The value in flat was copied out beforehand, since curve may refer to the very array that
    // ComputeCurve rewrites. Parameter 3, the mid amount, goes from its default 0.5 to 1.
    h.Render()[3].SetValue (1.0f);
    h.module->ComputeCurve();
    EXPECT_LT (h.module->Curve()[64 - 20], flat - 0.1f);
    // Far below the bass cut and far above the top, the curve is at its bottom or clamped quiet.
    EXPECT_GT (h.module->Curve()[0], h.module->Curve()[64 - 20]);
}
} // namespace strumvex

namespace strumvex
{
TEST (ZovozUrivGainProcessor, HostileXmlStatesLeaveEveryParameterInRange)
{
    ZovozGainProcessor source (48000);
    source.setCurrentProgram (5);
    juce::MemoryBlock valid;
    source.getStateInformation (valid);

    juce::XmlElement odd ("Zovozuriv");
    for (const char* name : { "bassCutInt", "midGain", "noisegate", "gain", "driveToneInt", "limiter", "level" })
        odd.setAttribute (name, "nan");
    odd.setAttribute ("midFreq", "99999999999999999999999999");
    juce::MemoryBlock nanFilled;
    juce::AudioProcessor::copyXmlToBinary (odd, nanFilled);

    std::vector<juce::MemoryBlock> blocks;
    // Prefixes of a valid state in steps of three bytes, beginning with the empty one at cut 0.
    // The oversized block is the opposite case, a complete state with ten stray bytes behind it.
    for (size_t cut = 0; cut < valid.getSize(); cut += 3)
        blocks.emplace_back (valid.getData(), cut);
    juce::MemoryBlock oversized (valid);
    oversized.append ("\xff\xfe garbage", 10);
    blocks.push_back (oversized);
    blocks.push_back (nanFilled);

    for (const auto& block : blocks)
    {
        // A fresh processor per block keeps the result of one damaged state from hiding that of
        // the next.
        ZovozGainProcessor p (48000);
        p.setStateInformation (block.getData(), (int) block.getSize());
        for (int i = 0; i < ZovozGainProcessor::kNumParameters; ++i)
        {
            const float n = p.GetParameterNormalised (i);
            ASSERT_TRUE (std::isfinite (n) && n >= 0.0f && n <= 1.0f) << block.getSize() << " " << i;
        }
    }
}
} // namespace strumvex
