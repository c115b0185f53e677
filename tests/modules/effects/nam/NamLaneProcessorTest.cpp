// One neural amp lane: the dry path without a model, gains, loudness normalisation, the control
// smoothing and failed loads.
#include "modules/effects/NamLaneProcessor.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace strumvex
{
namespace
{
// Sends std::cerr into text for as long as the object lives; the destructor puts the old buffer
// back, so the stream does not keep pointing at a destroyed one.
struct ErrorCapture
{
    std::ostringstream text;
    // Must stay declared after text: members initialise in declaration order, and this one hands
    // text's buffer to std::cerr.
    std::streambuf* previous = std::cerr.rdbuf (text.rdbuf());
    ~ErrorCapture() { std::cerr.rdbuf (previous); }
};

// Writes a one-weight model that returns its input unchanged. The extra text is spliced in after
// the sample rate, so it must be empty or start with a comma to keep the JSON valid.
std::string IdentityModel (const test::TempFolder& folder, const std::string& extra)
{
    return folder.write ("identity.nam", "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false},"
                                         "\"weights\":[1],\"sample_rate\":48000"
                                             + extra + "}")
        .getFullPathName()
        .toStdString();
}

// Runs blocks of a loud sine through the lane; returns the last block's input and output.
std::pair<std::vector<float>, std::vector<float>> RunLoud (Processor& lane, int blocks, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (1, 128);
    juce::MidiBuffer midi;
    std::vector<float> in (128), out (128);
    for (int b = 0; b < blocks; ++b)
    {
        // The phase runs on from block to block, so the lane sees one unbroken sine; each new call
        // starts again at phase zero.
        for (int i = 0; i < 128; ++i)
            in[(size_t) i] = amplitude * (float) std::sin (0.07 * (b * 128 + i));
        std::copy (in.begin(), in.end(), buffer.getWritePointer (0));
        lane.processBlock (buffer, midi);
    }
    // The lane works in place, so the buffer now holds the output while in still holds the same
    // block's input.
    std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + 128, out.begin());
    return { in, out };
}

TEST (NamLaneProcessorTest, WithoutModelPassesGatedInputTimesOutputGain)
{
    Processor lane;
    lane.prepareToPlay (48000.0, 128);
    EXPECT_EQ ("Neural Amp", lane.getName());
    auto& nam = lane.GetNAMProcessor();
    nam.SetParameter (1, 20.0f); // input gain: no effect without a model
    nam.SetParameter (3, 6.0f);
    const auto [in, out] = RunLoud (lane, 20);
    // 6 dB is a factor of 10^(6/20) = 10^0.3, about 1.995; the 20 dB input gain must not show.
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR (in[(size_t) i] * std::pow (10.0f, 0.3f), out[(size_t) i], 1e-5);
    // Exact zeros are expected: a plain -100 dB factor of 0.00001 would still leave small non-zero
    // samples.
    nam.SetParameter (3, -100.0f);
    const auto [in2, silent] = RunLoud (lane, 2);
    for (float v : silent)
        ASSERT_EQ (0.0f, v);
    // A quiet signal under the threshold is gated.
    nam.SetParameter (3, 0.0f);
    // An amplitude of 0.001 is -60 dB, 20 dB under this threshold. Just the last of the 50 blocks
    // is checked, which leaves the gate time to close.
    lane.gateThresholdDb = -40.0f;
    const auto [in3, gated] = RunLoud (lane, 50, 0.001f);
    for (float v : gated)
        ASSERT_LT (std::fabs (v), 1e-6f);
}

TEST (NamLaneProcessorTest, LoudnessNormalisesToMinusEighteen)
{
    test::TempFolder folder;
    struct Case
    {
        std::string extra;
        float factor;
    };
    // A stated loudness of -12 needs -6 dB to reach -18, a factor of about 0.501; without metadata
    // the factor stays 1.
    for (const Case& c : { Case { ",\"metadata\":{\"loudness\":-12.0}", std::pow (10.0f, 0.05f * -6.0f) }, Case { "", 1.0f } })
    {
        Processor lane;
        lane.prepareToPlay (48000.0, 128);
        ASSERT_TRUE (lane.LoadModel (IdentityModel (folder, c.extra)));
        lane.GetNAMProcessor().SetParameter (1, 6.0f);
        lane.GetNAMProcessor().SetParameter (3, -3.0f);
        const auto [in, out] = RunLoud (lane, 20);
        // With metadata the sum is 6 - 3 - 6 = -3 dB, about 0.708; without it 3 dB, about 1.413.
        const float gains = std::pow (10.0f, 0.05f * 6.0f) * std::pow (10.0f, 0.05f * -3.0f) * c.factor;
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR (in[(size_t) i] * gains, out[(size_t) i], 1e-5) << c.extra;
        // Input gain at -100 dB feeds the model zeros.
        lane.GetNAMProcessor().SetParameter (1, -100.0f);
        const auto [in2, out2] = RunLoud (lane, 1);
        for (float v : out2)
            ASSERT_EQ (0.0f, v);
    }
}

TEST (NamLaneProcessorTest, FirstControlUpdateSendsAllThreeThenGlides)
{
    Processor lane;
    lane.prepareToPlay (48000.0, 128);
    auto* input = lane.GetParameters().getRawParameterValue ("PARAM_INPUT");
    auto* gate = lane.GetParameters().getRawParameterValue ("PARAM_NOISEGATE_THRESHOLD");
    auto* output = lane.GetParameters().getRawParameterValue ("PARAM_OUTPUT");
    // The first update must land on the targets at once, hence the exact comparisons: 0.5 is the
    // middle of the input's -20 to 20 dB.
    lane.UpdateControls (0.5f, 0.5f, 0.5f);
    EXPECT_EQ (0.0f, input->load());
    EXPECT_EQ (-50.0f, gate->load());
    EXPECT_EQ (0.0f, output->load());
    // At 1 % of the remaining distance per update, 3000 updates leave practically nothing of the
    // 20 dB to travel.
    for (int i = 0; i < 3000; ++i)
        lane.UpdateControls (0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (-20.0f, input->load(), 1e-3);
    lane.UpdateControls (1.0f, 0.0f, 0.0f);
    EXPECT_NEAR (-20.0f + 0.4f, input->load(), 1e-3); // 1 % of the 40 dB distance
}

TEST (NamLaneProcessorTest, FailedLoadReportsAndKeepsTheActiveModel)
{
    test::TempFolder folder;
    Processor lane;
    lane.prepareToPlay (48000.0, 128);
    ASSERT_TRUE (lane.LoadModel (IdentityModel (folder, "")));
    RunLoud (lane, 1);
    ASSERT_TRUE (lane.GetNAMProcessor().HasActiveModel());
    // Starts after the good load, so the captured text can be required to begin with the failed
    // load's message.
    ErrorCapture errors;
    const std::string bad = folder.write ("bad.nam", "not json").getFullPathName().toStdString();
    EXPECT_FALSE (lane.LoadModel (bad));
    // Reports the latest load, which failed, while HasActiveModel below still finds the earlier
    // model.
    EXPECT_FALSE (lane.IsModelLoaded());
    EXPECT_EQ (0u, errors.text.str().find ("Error reading file: " + bad + "\n"));
    // A block runs before the check, so a model change taken up only during processing would show.
    RunLoud (lane, 1);
    EXPECT_TRUE (lane.GetNAMProcessor().HasActiveModel());
}
} // namespace
} // namespace strumvex
