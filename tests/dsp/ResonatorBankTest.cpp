/*
 * Checks the analysis half of the resonator bank: defaults, design, stepping and reading. Design
 * turns centre frequencies into coefficients and gains and has to succeed before samples are fed
 * in; Step then updates the state, and Read turns it into a complex value and a frequency offset
 * per band. Bands are stored in groups of four lanes, so state is indexed by group, sub-resonator,
 * real or imaginary part, and lane. Several tests write the state directly to check Read without
 * any signal.
 */
#include "dsp/ResonatorBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
// The 384 log-spaced centres of the resynthesis grid, 60 Hz to 18 kHz.
std::vector<double> grid384()
{
    std::vector<double> c (384);
    for (int i = 0; i < 384; ++i)
        c[(size_t) i] = 60.0 * std::pow (300.0, (double) i / 383.0);
    return c;
}

std::vector<float> sine (double hz, double rate, int count)
{
    std::vector<float> x ((size_t) count);
    for (int i = 0; i < count; ++i)
        x[(size_t) i] = (float) std::sin (2.0 * M_PI * hz * (double) i / rate);
    return x;
}

template <int N>
void stepInBlocks (ResonatorBank<N>& bank, const std::vector<float>& x)
{
    // The state carries over between calls, so the blocks act as one continuous signal. For 44100
    // samples the last block has 68.
    for (size_t s = 0; s < x.size(); s += 256)
        bank.Step (x.data() + s, (int) std::min<size_t> (256, x.size() - s));
}

TEST (ResonatorBank, ConstructionDefaults)
{
    auto bank = std::make_unique<ResonatorBank<384>>();
    EXPECT_EQ (bank->subCount, 1u);
    EXPECT_EQ (bank->centreIndex, 0u);
    EXPECT_EQ (bank->capacity, 384u);
    EXPECT_EQ (bank->bandCount, 384u);
    EXPECT_EQ (bank->gains.size(), 384u);
    EXPECT_EQ (bank->widthTable, nullptr);
    // Group 95 is the last one of 384 bands, so this also shows that the defaults reach the end of
    // the array.
    const BandOscillatorGroup& o = bank->oscillators[95];
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR (o.jitterDepth[k], 0.0009995f, 1e-7f);
        EXPECT_FLOAT_EQ (o.noiseInnovation[k], (float) (k + 1) / 2800.0f);
        // With feedback and innovation squares adding up to 1, recursive noise driven by
        // unit-variance input keeps a variance of 1, whatever the lane's speed.
        EXPECT_FLOAT_EQ (o.noiseFeedback[k] * o.noiseFeedback[k] + o.noiseInnovation[k] * o.noiseInnovation[k], 1.0f);
        EXPECT_EQ (o.phaseA[k], 0.0f);
        EXPECT_EQ (o.noiseB[k], 0.0f);
    }
}

TEST (ResonatorBank, WidthTableSetsBandWidthAndReadScale)
{
    auto bank = std::make_unique<ResonatorBank<256>>();
    std::vector<double> centres (256, 1000.0), widths (256, 1000.0);
    // The table has to be set before Design reads it. A width of 1000 is a length in samples:
    // 44100 / 1000 gives a bandwidth of 44.1 Hz.
    bank->widthTable = widths.data();
    ASSERT_TRUE (bank->Design (centres.data(), 256, 3, 44100.0f));
    EXPECT_EQ (bank->subCount, 3u);
    EXPECT_EQ (bank->centreIndex, 1u);

    // r is the pole radius, about 0.99686. The gain is then about 9.96, and the read scale 4 /
    // gain about 0.40.
    const double r = std::exp (-M_PI * 44.1 / 44100.0);
    EXPECT_FLOAT_EQ (bank->gains[0], (float) (1.0 / (32.0 * (1.0 - r))));
    EXPECT_NEAR (4.0f / bank->gains[0], 0.40f, 0.005f);
    // The outer sub-resonators sit 44.1 / 16 Hz either side of the centre.
    const double w = 2.0 * M_PI * (1000.0 - 44.1 / 16.0) / 44100.0;
    // Sub-resonator 0 is the lower one, tuned to about 997.24 Hz. The first of the two values is
    // the real part of its pole, the second the imaginary part.
    EXPECT_FLOAT_EQ (bank->coefficients[0][0][0][0], (float) (r * std::cos (w)));
    EXPECT_FLOAT_EQ (bank->coefficients[0][0][1][0], (float) (r * std::sin (w)));
}

TEST (ResonatorBank, LastBandTakesItsWidthFromTheLowerNeighbour)
{
    auto bank = std::make_unique<ResonatorBank<384>>();
    const auto c = grid384();
    ASSERT_TRUE (bank->Design (c.data(), 384, 3, 48000.0f));
    // Without a width table a band is as wide as the distance to its upper neighbour: about 0.9 Hz
    // for band 0 and 266 Hz for band 382. Band 383 has no upper neighbour and reuses the 266 Hz.
    auto gainFor = [] (double bw) { return (float) (1.0 / (32.0 * (1.0 - std::exp (-M_PI * bw / 48000.0)))); };
    EXPECT_FLOAT_EQ (bank->gains[0], gainFor (c[1] - c[0]));
    EXPECT_FLOAT_EQ (bank->gains[382], gainFor (c[383] - c[382]));
    EXPECT_FLOAT_EQ (bank->gains[383], gainFor (c[383] - c[382]));
}

TEST (ResonatorBank, DesignRefusesWhatItCannotBuild)
{
    const auto c = grid384();
    struct Case
    {
        // Refused are even sub-resonator counts, 0 and 5, more bands than the capacity, and fewer
        // than two bands. The list holds only 384 centres, so a count of 385 has to be turned down
        // before the centres are read.
        int count, n;
    } cases[] = { { 384, 2 }, { 384, 4 }, { 384, 5 }, { 384, 0 }, { 385, 3 }, { 1, 3 }, { 0, 3 } };
    for (const auto& k : cases)
    {
        auto bank = std::make_unique<ResonatorBank<384>>();
#ifdef NDEBUG
        EXPECT_FALSE (bank->Design (c.data(), k.count, k.n, 44100.0f)) << k.count << " " << k.n;
        // A refused design must leave the starting values in place, not a half-built bank.
        EXPECT_EQ (bank->subCount, 1u);
        EXPECT_EQ (bank->gains[0], 0.0f);
#else
        // In builds without NDEBUG only the cases with a bad band count are called, those with
        // three sub-resonators.
        if (k.n % 2 == 1 && k.n <= 3)
            EXPECT_FALSE (bank->Design (c.data(), k.count, k.n, 44100.0f)) << k.count << " " << k.n;
#endif
    }
}

TEST (ResonatorBank, ReadCountsAndZeroStates)
{
    auto bank = std::make_unique<ResonatorBank<256>>();
    std::vector<double> centres (256, 500.0), widths (256, 1000.0);
    bank->widthTable = widths.data();
    ASSERT_TRUE (bank->Design (centres.data(), 256, 3, 44100.0f));

    // Values are interleaved, two per band, and -7 marks what has not been written. There is room
    // for 300 bands, more than the bank has, to show where Read stops.
    std::vector<float> out (2 * 300, -7.0f), offsets (300, -7.0f);
    bank->Read (out.data(), 0, offsets.data());
    EXPECT_EQ (out, std::vector<float> (600, -7.0f));
    EXPECT_EQ (offsets, std::vector<float> (300, -7.0f));

    // A count above the band count is cut to 256, so the last 44 entries keep their mark. With
    // zero states the tiny constant in the offset's denominator prevents 0 / 0, which gives 0 and
    // not NaN.
    bank->Read (out.data(), 1000, offsets.data());
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ (out[2 * (size_t) i], 0.0f);
        EXPECT_EQ (out[2 * (size_t) i + 1], 0.0f);
        EXPECT_EQ (offsets[(size_t) i], 0.0f);
    }
    for (size_t i = 256; i < 300; ++i)
    {
        EXPECT_EQ (out[2 * i], -7.0f);
        EXPECT_EQ (offsets[i], -7.0f);
    }
}

TEST (ResonatorBank, ReadCombinesTheThreeStatesAndGivesNaNOffsetsForNaNStates)
{
    auto bank = std::make_unique<ResonatorBank<256>>();
    std::vector<double> centres (256, 500.0), widths (256, 1000.0);
    bank->widthTable = widths.data();
    ASSERT_TRUE (bank->Design (centres.data(), 256, 3, 44100.0f));
    // Band 5: group 1, lane 1.
    bank->state[1][0][0][1] = 1.0f;
    bank->state[1][1][0][1] = 3.0f;
    bank->state[1][2][0][1] = 2.0f;
    bank->state[1][1][1][1] = 1.0f;
    // Lane 2 of the same group is band 6. Its NaN must not spread to band 5 in the next lane.
    bank->state[1][0][0][2] = std::nanf ("");
    std::vector<float> out (512), offsets (256);
    bank->Read (out.data(), 256, offsets.data());
    const float c = 4.0f / bank->gains[5];
    // Half of each outer state is taken from the centre one, then the result is scaled: 3 - 1 / 2
    // - 2 / 2 = 1.5, times 4 / gain.
    EXPECT_FLOAT_EQ (out[10], (3.0f - 0.5f - 1.0f) * c);
    EXPECT_FLOAT_EQ (out[11], 1.0f * c);
    // G = 6 + 1e-9 - 1 - 2, H = 2, DR = -1, DI = 0: real part of -1 / (3 + 2i) = -3/13.
    EXPECT_FLOAT_EQ (offsets[5], -3.0f / 13.0f);
    EXPECT_TRUE (std::isnan (offsets[6]));
}

TEST (ResonatorBank, SteadySineLightsItsBand)
{
    auto bank = std::make_unique<ResonatorBank<384>>();
    const auto c = grid384();
    ASSERT_TRUE (bank->Design (c.data(), 384, 3, 44100.0f));
    for (int band : { 120, 200 })
    {
        // Clears what the previous tone left ringing without another Design.
        std::memset (bank->state, 0, sizeof bank->state);
        // The centres are about 358 Hz and 1180 Hz. Band 120 is some 5.4 Hz wide, so it settles
        // with a time constant near 60 ms, and one second of signal is ample.
        stepInBlocks (*bank, sine (c[(size_t) band], 44100.0, 44100));
        std::vector<float> out (768), offsets (384);
        bank->Read (out.data(), 384, offsets.data());
        auto level = [&] (int i) { return std::hypot (out[2 * (size_t) i], out[2 * (size_t) i + 1]); };
        for (int d : { -3, -2, -1, 1, 2, 3 })
            EXPECT_GT (level (band), level (band + d)) << band << " " << d;
        EXPECT_NEAR (offsets[(size_t) band], 0.0f, 0.05f) << band;
        // Either side of the centre the offset points towards the sine.
        EXPECT_GT (offsets[(size_t) band - 1], offsets[(size_t) band]);
        EXPECT_LT (offsets[(size_t) band + 1], offsets[(size_t) band]);
    }
}

#if STRUMVEX_RESONATOR_SSE
TEST (ResonatorBank, VectorAndPortableStepsAgreeExactly)
{
    auto a = std::make_unique<ResonatorBank<384>>();
    auto b = std::make_unique<ResonatorBank<384>>();
    const auto c = grid384();
    ASSERT_TRUE (a->Design (c.data(), 384, 3, 48000.0f));
    ASSERT_TRUE (b->Design (c.data(), 384, 3, 48000.0f));
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> x (1000);
    for (auto& v : x)
        v = d (rng);
    for (int s = 0; s < 1000; s += 200)
    {
        a->StepSse (x.data() + s, 200);
        b->StepPortable (x.data() + s, 200);
    }
    // The states must match bit for bit, so both versions have to do the same operations in the
    // same order; fusing a multiply and an add in only one of them would already break this.
    EXPECT_EQ (std::memcmp (a->state, b->state, sizeof a->state), 0);
}
#endif
} // namespace
} // namespace strumvex
