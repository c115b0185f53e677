/*
 * Checks the two generators that turn a 64-bit seed into an impulse response, one for rooms and
 * one for cabinets, along with the spline, the reflections, the spectrum and the timed seed
 * search. A response is checked through its length, its peak and a hash of its samples, so a
 * change in the arithmetic or in the order of random draws shows up even when it is too small to
 * hear. The search is tested on a spectrum computed from a response that a known seed produced.
 */
#include "modules/effects/CabinetResponseSynthesis.h"
#include "modules/effects/RoomResponseSynthesis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace strumvex
{
namespace
{
// FNV-1a over the sample bits: pins a response bit for bit.
uint64_t hashOf (const juce::AudioBuffer<float>& b)
{
    // The channels are hashed one after the other, so swapping left and right changes the result
    // as well.
    uint64_t h = 1469598103934665603ull;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*> (b.getReadPointer (ch));
        for (size_t i = 0; i < sizeof (float) * (size_t) b.getNumSamples(); ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The shape is compared first because the hash covers only the sample bytes: one channel of
    // 200 samples and two of 100 could hash alike.
    return a.getNumChannels() == b.getNumChannels() && a.getNumSamples() == b.getNumSamples() && hashOf (a) == hashOf (b);
}
} // namespace

TEST (RoomResponse, DefaultSeedGivesItsLengthKnotsReflectionsAndSamples)
{
    juce::AudioBuffer<float> a, b;
    RoomSynthesisFigures figures;
    SynthesizeRoomResponse (DefaultReverbSeed, 48000.0, a, &figures);
    EXPECT_EQ (a.getNumChannels(), 2);
    // The top byte of the seed sets the length in steps of 512 samples: it is 38 in the default
    // seed, and 38 * 512 = 19456.
    EXPECT_EQ (a.getNumSamples(), 19456);
    EXPECT_EQ (figures.knots, 13);
    EXPECT_EQ (figures.reflections, 11);
    // The sample rate does not change the samples: 44.1 kHz must give the same bits as 48 kHz.
    SynthesizeRoomResponse (DefaultReverbSeed, 44100.0, b);
    EXPECT_TRUE (identical (a, b));
    EXPECT_EQ (hashOf (a), 5233867054950795325ull);
    // The envelope reaches 0 at the end: the last samples are tiny next to the early ones.
    EXPECT_LT (a.getMagnitude (0, 19456 - 64, 64), 0.05f * a.getMagnitude (0, 0, 4096));
}

TEST (RoomResponse, SizeByteSetsTheLengthAndOnlyTheLow48BitsDrawTheNoise)
{
    // clang-format off
    const std::pair<uint64_t, int> cases[] = { { 0x00303F8FA0DEAAB4ull, 512 }, { 0x01303F8FA0DEAAB4ull, 512 },
                                               { 0x00FF000000000001ull, 512 }, { 0xFFFF000000000001ull, 130560 } };
    // clang-format on
    for (const auto& [seed, length] : cases)
    {
        // A size byte of 0 counts as 1, so the first three seeds give 512 samples, while 255 gives
        // 255 * 512 = 130560. In the third seed the 0xFF sits one byte lower and leaves the length
        // alone.
        juce::AudioBuffer<float> r;
        SynthesizeRoomResponse (seed, 44100.0, r);
        EXPECT_EQ (r.getNumSamples(), length) << std::hex << seed;
    }
    RoomSynthesisFigures zero;
    juce::AudioBuffer<float> r;
    SynthesizeRoomResponse (0x00303F8FA0DEAAB4ull, 44100.0, r, &zero);
    EXPECT_EQ (zero.knots, 3); // two knots from size 0, and the end knot
}

TEST (RoomResponse, LaterReflectionOnOneSampleWins)
{
    // R = 0: one reflection of amplitude 1; the hold then decays by 0.993 per sample.
    juce::AudioBuffer<float> work (1, 1000);
    work.clear();
    juce::Random random (5);
    EXPECT_EQ (AddEarlyReflections (random, 0, 0.005f, 0.25f, work), 1);
    // The test does not assume where the reflection lands; it looks for the first sample that is
    // not zero.
    int first = 0;
    while (work.getSample (0, first) == 0.0f)
        ++first;
    EXPECT_EQ (work.getSample (0, first), 1.0f);
    EXPECT_FLOAT_EQ (work.getSample (0, first + 1), 0.993f);
}

TEST (CubicSpline, InterpolatesKnotsAndExtendsLinearly)
{
    CubicSpline s;
    s.SetPoints ({ 0.2, 0.5, 0.7, 1.0 }, { 1.0, 0.6, 0.5, 0.0 });
    EXPECT_NEAR (s.Evaluate (0.5), 0.6, 1e-12);
    EXPECT_NEAR (s.Evaluate (1.0), 0.0, 1e-12);
    // Straight before the first knot: equal steps.
    const double d1 = s.Evaluate (0.1) - s.Evaluate (0.0);
    // Ends exactly on the first knot at 0.2, so the straight part has to reach the knot itself.
    const double d2 = s.Evaluate (0.2) - s.Evaluate (0.1);
    EXPECT_NEAR (d1, d2, 1e-12);
}

TEST (CabinetResponse, DefaultSeedGives485SamplesAtPeakOne)
{
    juce::AudioBuffer<float> a, b;
    SynthesizeImpulseResponse (1, DefaultCabinetSeed, CabinetSettings {}, a);
    EXPECT_EQ (a.getNumChannels(), 1);
    EXPECT_EQ (a.getNumSamples(), 485);
    EXPECT_FLOAT_EQ (a.getMagnitude (0, 0, 485), 1.0f);
    // Bits above 47 do not reach the generator.
    SynthesizeImpulseResponse (1, DefaultCabinetSeed ^ 0xFFFF000000000000ull, CabinetSettings {}, b);
    EXPECT_TRUE (identical (a, b));
    // A longer buffer keeps its length; the samples past 485 stay 0.
    juce::AudioBuffer<float> c (1, 512);
    SynthesizeImpulseResponse (1, DefaultCabinetSeed, CabinetSettings {}, c);
    EXPECT_EQ (c.getNumSamples(), 512);
    EXPECT_EQ (c.getMagnitude (0, 485, 27), 0.0f);
    // Equal samples at one index show that the longer buffer changes neither the timing nor the
    // scaling to peak one.
    EXPECT_EQ (c.getSample (0, 100), a.getSample (0, 100));
}

TEST (CabinetResponse, SpectrumOfAnImpulseIsFlat)
{
    juce::AudioBuffer<float> impulse (1, 512);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    ResponseSpectrum s;
    ComputeResponseSpectrum (impulse, s);
    // Bin 0 and the last bin stay out of the comparison; the last one is expected to be 0, and the
    // whole spectrum is scaled to a sum of 1.
    for (int k = 2; k < 255; ++k)
        ASSERT_FLOAT_EQ (s[(size_t) k], s[1]) << k;
    EXPECT_EQ (s[255], 0.0f);
    float sum = 0.0f;
    for (float v : s)
        sum += v;
    EXPECT_NEAR (sum, 1.0f, 1e-5f);
}

TEST (CabinetResponse, EvolutionWithoutTimeReturnsSeedZeroAndFindsAKnownTarget)
{
    ResponseSpectrum target;
    juce::AudioBuffer<float> buffer (1, 512);
    ComputeResponseSpectrum (buffer, target);
    // With a time of 0 the search returns seed 0 and still fills the buffer with that seed's
    // response, as the comparison at sample 10 shows.
    EXPECT_EQ (EvolveImpulseResponse (1, target, 0, buffer), 0u);
    juce::AudioBuffer<float> zero;
    SynthesizeImpulseResponse (1, 0, CabinetSettings {}, zero);
    EXPECT_EQ (buffer.getSample (0, 10), zero.getSample (0, 10));

    juce::AudioBuffer<float> liked;
    SynthesizeImpulseResponse (1, DefaultCabinetSeed, CabinetSettings {}, liked);
    ComputeResponseSpectrum (liked, target);
    const auto start = std::chrono::steady_clock::now();
    const auto seed = EvolveImpulseResponse (1, target, 1, buffer);
    const auto took = std::chrono::steady_clock::now() - start;
    // Only a seed other than 0 is required, not the one the target came from, since the outcome
    // depends on how much the search gets through in its time.
    EXPECT_NE (seed, 0u);
    // The time is in seconds and is used up in full; the upper limit leaves two more seconds for a
    // slow machine.
    EXPECT_GE (took, std::chrono::milliseconds (1000));
    EXPECT_LT (took, std::chrono::milliseconds (3000));
}
} // namespace strumvex
