// The model resampling adapter: exact block lengths at differing rates, a fixed latency, direct
// running at equal rates, the order checks and the whole-number rate rule.
#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamModelLoader.h"
#include "dsp/nam/ResamplingNAM.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
// Captures standard error while alive.
struct ErrorCapture
{
    std::ostringstream text;
    std::streambuf* previous = std::cerr.rdbuf (text.rdbuf());
    ~ErrorCapture() { std::cerr.rdbuf (previous); }
};

std::unique_ptr<nam::DSP> Identity (double rate)
{
    return nam::LoadModelJson (nlohmann::json::parse (
        "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false},\"weights\":[1],"
        "\"sample_rate\":"
        + std::to_string (rate) + "}"));
}

std::unique_ptr<nam::DSP> loadModel (const char* name)
{
    return nam::LoadModelFile (strumvex::test::fixture (juce::String ("nam/") + name).getFullPathName().toStdString());
}

// Runs `blocks` sine blocks (1 kHz) through the adapter at engine rate `rate`; returns input and output.
std::pair<std::vector<float>, std::vector<float>> RunSine (ResamplingNAM& adapter, double rate, int blocks)
{
    std::vector<float> x ((size_t) blocks * 128), y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 1000.0 * (double) i / rate);
    for (int b = 0; b < blocks; ++b)
    {
        std::vector<float> block (x.begin() + b * 128, x.begin() + (b + 1) * 128);
        adapter.Process (block.data(), y.data() + b * 128, 128);
        adapter.CompleteBlock (128);
    }
    return { x, y };
}

// The delay (in samples) at which y best matches x, and the remaining error there.
std::pair<int, double> Latency (const std::vector<float>& x, const std::vector<float>& y, size_t from, size_t to)
{
    int best = 0;
    double bestError = 1e30;
    for (int lag = 0; lag < 200; ++lag)
    {
        double e = 0;
        for (size_t i = from; i < to; ++i)
            e = std::max (e, (double) std::fabs (y[i] - x[i - (size_t) lag]));
        if (e < bestError)
            bestError = e, best = lag;
    }
    return { best, bestError };
}

TEST (ResamplingNAMTest, StepsForFortyEightInFortyFourOne)
{
    nam_resampling::RateConverter up (44100.0, 48000.0);
    EXPECT_EQ (160, up.InputStep());
    EXPECT_EQ (147, up.OutputStep());
}

TEST (ResamplingNAMTest, ExactBlocksAndFixedLatencyAcrossRates)
{
    nam::activations::Activation::UseFastTanh();
    struct Case
    {
        double model, engine;
        int blocks;
    };
    for (const Case& c : { Case { 48000, 44100, 1000 }, Case { 44100, 48000, 3000 }, Case { 96000, 48000, 3000 }, Case { 48000, 96000, 3000 } })
    {
        SCOPED_TRACE (std::to_string (c.model) + " in " + std::to_string (c.engine));
        ErrorCapture errors;
        ResamplingNAM adapter (Identity (c.model), c.engine);
        adapter.Reset (c.engine, 128);
        const auto [x, y] = RunSine (adapter, c.engine, c.blocks);
        const auto early = Latency (x, y, 1000, 3000);
        const auto late = Latency (x, y, y.size() - 2000, y.size());
        EXPECT_EQ (early.first, late.first);
        EXPECT_GT (early.first, 0);
        // The latency may hold half an engine sample (an odd count at twice the rate): the best whole
        // lag then misses by up to half a sample of the 1 kHz sine, about 0.033 at 48 kHz.
        EXPECT_LT (late.second, 0.035);
        EXPECT_EQ ("", errors.text.str());
    }
}

TEST (ResamplingNAMTest, RealNetworksAtFortyEightInFortyFourOne)
{
    nam::activations::Activation::UseFastTanh();
    for (const char* name : { "wavenet.nam", "lstm.nam" })
    {
        SCOPED_TRACE (name);
        ErrorCapture errors;
        ResamplingNAM adapter (loadModel (name), 44100.0);
        adapter.Reset (44100.0, 128);
        EXPECT_TRUE (adapter.KnowsLoudness()); // the wrapped model's loudness shows through
        const auto [x, y] = RunSine (adapter, 44100.0, 1000);
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v));
        const auto [low, high] = std::minmax_element (y.begin() + 1000, y.end());
        EXPECT_GT (*high - *low, 1e-5f); // the signal reaches the output
        EXPECT_EQ ("", errors.text.str());
    }
}

TEST (ResamplingNAMTest, EqualRatesRunDirectly)
{
    ResamplingNAM adapter (Identity (48000), 48000.0);
    adapter.Reset (48000.0, 128);
    const auto [x, y] = RunSine (adapter, 48000.0, 10);
    EXPECT_EQ (x, y);
    // Without a "sample_rate" the model counts as a 48 kHz model.
    ResamplingNAM unrated (nam::LoadModelJson (nlohmann::json::parse (
                               // clang-format off
        "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false},\"weights\":[1]}")), 48000.0);
    // clang-format on
    unrated.Reset (48000.0, 128);
    const auto [x2, y2] = RunSine (unrated, 48000.0, 3);
    EXPECT_EQ (x2, y2);
}

TEST (ResamplingNAMTest, OrderAndSizeViolations)
{
    ResamplingNAM adapter (Identity (48000), 44100.0);
    adapter.Reset (44100.0, 128);
    std::vector<float> block (129, 0.0f);
    auto expectError = [] (auto&& call) {
        try
        {
            call();
            ADD_FAILURE();
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ ("NAM Resampling error", e.what());
        }
    };
    expectError ([&] { adapter.Process (block.data(), block.data(), 129); });
    expectError ([&] { adapter.CompleteBlock (128); });
    adapter.Process (block.data(), block.data(), 128);
    expectError ([&] { adapter.Process (block.data(), block.data(), 128); });
    expectError ([&] { adapter.CompleteBlock (64); });
    adapter.CompleteBlock (128);
    expectError ([&] { adapter.CompleteBlock (128); });
}

TEST (ResamplingNAMTest, FractionalRateWarnsAndTruncates)
{
    ErrorCapture errors;
    ResamplingNAM adapter (Identity (48000), 44100.5);
    adapter.Reset (44100.5, 128);
    EXPECT_NE (std::string::npos, errors.text.str().find ("Expected long-like sample rate; got 44100.5 instead! Truncating...\n"));
    const auto [x, y] = RunSine (adapter, 44100.0, 200);
    EXPECT_LT (Latency (x, y, 1000, y.size()).second, 0.01);
    nam_resampling::RateConverter up (44100.5, 48000.0);
    EXPECT_EQ (160, up.InputStep());
}
} // namespace
