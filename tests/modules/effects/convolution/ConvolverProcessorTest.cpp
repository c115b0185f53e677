/*
 * Tests the convolution processor against a direct sum, along with the source that plays a float
 * buffer. MakePrepared takes a response, its rate, the processing rate and the block size, and
 * from them come the resampled side length, the output gain and the number of convolvers. The
 * response's channel count decides how stereo input is used: a stereo response gets the mono sum,
 * a mono one treats the sides separately unless they are equal. Blocks are processed in place, so
 * tests keep a copy of any input they need later.
 */
#include "modules/effects/ConvolverProcessor.h"
#include "modules/effects/ImpulseResponseLoading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace strumvex
{
namespace
{
// Uniform noise from a seeded generator: the same arguments give the same buffer again, and
// different seeds keep responses and inputs unrelated.
juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed, float scale)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-scale, scale);
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, d (rng));
    return b;
}

// The rate is cut to a whole number of Hz, which loses nothing for the rates used here.
std::unique_ptr<ConvolverProcessor> prepared (const juce::AudioBuffer<float>& ir, int irRate, double rate, int block)
{
    return ConvolverProcessor::MakePrepared (ir, irRate, (int) rate, block);
}

// y = x * h over the block, h taken at gain g.
std::vector<double> convolve (const float* x, int n, const float* h, int m, double g)
{
    // Input before the block counts as zero (k stops at t), so the result matches only the first
    // block of a freshly prepared processor. The sum is kept in double so that its own rounding
    // stays far below the tolerance.
    std::vector<double> y ((size_t) n, 0.0);
    for (int t = 0; t < n; ++t)
        for (int k = 0; k <= t && k < m; ++k)
            y[(size_t) t] += (double) x[t - k] * h[k] * g;
    return y;
}
} // namespace

TEST (ConvolverProcessor, StereoResponseConvolvesTheMonoSumOfStereoInput)
{
    const auto ir = noise (2, 300, 1, 0.05f);
    auto p = prepared (ir, 44100, 44100.0, 128);
    ASSERT_EQ (p->GetImpulseResponseMode(), 2);
    auto input = noise (2, 128, 2, 1.0f);
    std::vector<float> sum (128);
    // The two inputs are averaged, not just added: 0.8 and 0.4 give 0.6. Both outputs are then
    // made from this one signal, each with its own channel of the response.
    for (int i = 0; i < 128; ++i)
        sum[(size_t) i] = (input.getSample (0, i) + input.getSample (1, i)) * 0.5f;
    juce::MidiBuffer midi;
    p->processBlock (input, midi);
    for (int side = 0; side < 2; ++side)
    {
        const auto expected = convolve (sum.data(), 128, ir.getReadPointer (side), 300, p->GetOutputGain());
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR (input.getSample (side, i), expected[(size_t) i], 1e-5) << side << " " << i;
    }
}

TEST (ConvolverProcessor, MonoResponseCopiesTheLeftSideOnlyWhileBothInputsAreEqual)
{
    const auto ir = noise (1, 200, 3, 0.05f);
    auto p = prepared (ir, 44100, 44100.0, 128);
    ASSERT_EQ (p->GetImpulseResponseMode(), 1);
    // Two convolvers exist even for a mono response, since the right side needs its own as soon as
    // the inputs differ.
    ASSERT_EQ (p->GetConvolverCount(), 2);
    juce::MidiBuffer midi;

    auto same = noise (1, 128, 4, 1.0f);
    juce::AudioBuffer<float> block (2, 128);
    block.copyFrom (0, 0, same, 0, 0, 128);
    block.copyFrom (1, 0, same, 0, 0, 128);
    p->processBlock (block, midi);
    // With equal inputs the outputs are compared for exact equality, as the right side is a copy
    // of the left.
    EXPECT_TRUE (p->IsInputDualMono());
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (block.getSample (0, i), block.getSample (1, i));

    // One sample differs: the flag drops in this block and the right side is its own convolution.
    auto next = noise (1, 128, 5, 1.0f);
    block.copyFrom (0, 0, next, 0, 0, 128);
    block.copyFrom (1, 0, next, 0, 0, 128);
    // The change at sample 60 reaches output 100 through response sample 40, well inside the 200
    // samples, so the two sides must differ there.
    block.setSample (1, 60, 0.75f);
    p->processBlock (block, midi);
    EXPECT_FALSE (p->IsInputDualMono());
    EXPECT_NE (block.getSample (0, 100), block.getSample (1, 100));

    // Equal but silent channels never set the flag.
    juce::AudioBuffer<float> silent (2, 128);
    silent.clear();
    p->processBlock (silent, midi);
    EXPECT_FALSE (p->IsInputDualMono());
}

TEST (ConvolverProcessor, UnpreparedOrUnusableResponseGivesSilence)
{
    juce::MidiBuffer midi;
    const auto ir = noise (1, 100, 6, 0.1f);
    ConvolverProcessor unprepared (ir, 44100);
    auto block = noise (2, 128, 7, 1.0f);
    // Without preparation the noise in the block must be overwritten with zeros, not passed
    // through.
    unprepared.processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 128), 0.0f);

    struct Case
    {
        juce::AudioBuffer<float> response;
        int irRate;
        double rate;
    };
    // An empty response, a response rate of 900 Hz and a processing rate of 4000 Hz each leave the
    // processor without convolvers. The last two use an ordinary response, so the rate alone is
    // the cause.
    Case cases[] = { { juce::AudioBuffer<float> (0, 0), 44100, 44100.0 },
                     { noise (1, 100, 8, 0.1f), 900, 44100.0 },
                     { noise (1, 100, 8, 0.1f), 44100, 4000.0 } };
    for (auto& c : cases)
    {
        auto p = prepared (c.response, c.irRate, c.rate, 128);
        EXPECT_EQ (p->GetConvolverCount(), 0);
        auto b = noise (2, 128, 9, 1.0f);
        p->processBlock (b, midi);
        EXPECT_EQ (b.getMagnitude (0, 128), 0.0f) << c.irRate << " " << c.rate;
    }
}

TEST (ConvolverProcessor, ResamplesToTheProcessingRate)
{
    const auto ir = noise (2, 1000, 10, 0.01f);
    auto same = prepared (ir, 48000, 48000.0, 128);
    EXPECT_EQ (same->GetSideLength(), 1000u);
    auto resampled = prepared (ir, 44100, 48000.0, 128);
    // 1000 samples at 44100 Hz become 1088.4 at 48000 Hz, and the length is rounded up to 1089 so
    // the end of the response is not cut off.
    EXPECT_EQ (resampled->GetSideLength(), (size_t) std::ceil (1000.0 * 48000.0 / 44100.0));
    // Four channels: the first two are used.
    auto four = prepared (noise (4, 500, 11, 0.01f), 44100, 44100.0, 128);
    EXPECT_EQ (four->GetImpulseResponseMode(), 2);
}

TEST (ConvolverProcessor, OutputGainFollowsTheLoudestSideAndTheRate)
{
    // Side energies 4 and 1: g = 1/sqrt(4) = 0.5, scaled by 44100 / rate.
    juce::AudioBuffer<float> ir (2, 4);
    // A new JUCE buffer holds undefined samples, and stray values would add to the energy measured
    // here.
    ir.clear();
    ir.setSample (0, 0, 2.0f);
    ir.setSample (1, 0, 1.0f);
    EXPECT_FLOAT_EQ (prepared (ir, 44100, 44100.0, 128)->GetOutputGain(), 0.5f);
    EXPECT_FLOAT_EQ (prepared (ir, 88200, 88200.0, 128)->GetOutputGain(), 0.25f);
    // Energy below 1 never boosts; an all-zero response leaves 1.
    juce::AudioBuffer<float> quiet (1, 4);
    quiet.clear();
    quiet.setSample (0, 0, 0.5f);
    // The energy is 0.5 squared, 0.25, for which 1/sqrt would give 2; the gain is held at 1
    // instead.
    EXPECT_FLOAT_EQ (prepared (quiet, 44100, 44100.0, 128)->GetOutputGain(), 1.0f);
    juce::AudioBuffer<float> zeros (1, 4);
    zeros.clear();
    EXPECT_FLOAT_EQ (prepared (zeros, 44100, 44100.0, 128)->GetOutputGain(), 1.0f);
}

TEST (ConvolverProcessor, LongerBlocksThanPreparedRunInPieces)
{
    const auto ir = noise (1, 400, 12, 0.05f);
    auto whole = prepared (ir, 44100, 44100.0, 512);
    auto pieces = prepared (ir, 44100, 44100.0, 128);
    auto a = noise (2, 512, 13, 1.0f);
    // Copied before the first processBlock, which overwrites its buffer. The second processor was
    // prepared for 128 samples and has to split the 512 into four parts without losing its history
    // between them.
    juce::AudioBuffer<float> b (a);
    juce::MidiBuffer midi;
    whole->processBlock (a, midi);
    pieces->processBlock (b, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-5) << ch << " " << i;
}

TEST (FloatBufferSource, GivesTheRestThenSilence)
{
    FloatBuffer::Ptr buffer = new FloatBuffer (5);
    for (int i = 0; i < 5; ++i)
        buffer->samples[(size_t) i] = (float) (i + 1);
    FloatBufferSource source (buffer);
    juce::AudioBuffer<float> out (2, 8);
    out.clear();
    // These two 9s must disappear: one lies past the end of the five values, the other in the
    // second channel, which the source clears.
    out.setSample (0, 7, 9.0f);
    out.setSample (1, 0, 9.0f);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 8));
    const float expected[] = { 1, 2, 3, 4, 5, 0, 0, 0 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (out.getSample (0, i), expected[i]);
        EXPECT_EQ (out.getSample (1, i), 0.0f);
    }
    // The source is used up by now, so this 3 must be replaced by silence; the values do not start
    // over.
    out.setSample (0, 0, 3.0f);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 4));
    EXPECT_EQ (out.getMagnitude (0, 0, 4), 0.0f);
}
} // namespace strumvex
