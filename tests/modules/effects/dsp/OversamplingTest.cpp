/*
 * Measures the oversampler from outside, one input sample at a time: Upsample fills a small buffer
 * at the higher rate, and Downsample turns that buffer back into one output sample. Prepare sets
 * the rate before the first sample. The cases look at the gain for a constant, the gain and the
 * images of a tone, and the filters alone at factor 1. Tone measurements skip the first tenth of a
 * second, while the filters settle.
 */
#include "modules/effects/dsp/Oversampling.h"

#include "common/SignalMeasures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace strumvex
{
TEST (Oversampling, DirectCurrentSettlesToItselfForEveryFactor)
{
    // Each factor is a type of its own, so the objects are held through their common base.
    std::vector<std::pair<int, std::unique_ptr<BaseOversampling>>> all;
    all.emplace_back (1, std::make_unique<Oversampling<1, 4>>());
    all.emplace_back (2, std::make_unique<Oversampling<2, 4>>());
    all.emplace_back (4, std::make_unique<Oversampling<4, 4>>());
    all.emplace_back (8, std::make_unique<Oversampling<8, 4>>());
    all.emplace_back (16, std::make_unique<Oversampling<16, 4>>());
    for (auto& [factor, o] : all)
    {
        o->Prepare (48000.0f);
        float y = 0.0f;
        for (int i = 0; i < 4000; ++i)
        {
            o->Upsample (1.0f);
            y = o->Downsample();
        }
        EXPECT_NEAR (y, 1.0f, 1e-4f) << "N = " << factor;
    }
}

TEST (Oversampling, FourTimesPassesTheBandAndRemovesImages)
{
    constexpr double rate = 48000.0;
    Oversampling<4, 4> o;
    o.Prepare ((float) rate);
    const auto x = test::Sine (1000.0, 0.5, rate, 48000);
    std::vector<float> high, out;
    for (float v : x)
    {
        o.Upsample (v);
        // Copies the four samples at the higher rate before they are filtered down, since the
        // images can only be seen there.
        high.insert (high.end(), o.Buffer(), o.Buffer() + 4);
        out.push_back (o.Downsample());
    }
    EXPECT_NEAR (test::ToDecibels (test::ToneAmplitude (out, 1000.0, rate, 4800) / 0.5), 0.0, 0.1);
    const double wanted = test::ToneAmplitude (high, 1000.0, 4 * rate, 4 * 4800);
    EXPECT_NEAR (test::ToDecibels (wanted / 0.5), 0.0, 0.1);
    // A 1 kHz tone raised from 48 kHz leaves images at 48000 - 1000 and 48000 + 1000 Hz.
    for (double image : { 47000.0, 49000.0 })
        EXPECT_LT (test::ToDecibels (test::ToneAmplitude (high, image, 4 * rate, 4 * 4800) / wanted), -40.0) << image;
}

TEST (Oversampling, OneTimesIsTheLowPassAtNinetyEightPercentOfNyquist)
{
    constexpr double rate = 44100.0;
    // 21609 Hz is 0.98 * 22050, the corner of the low pass, where one filter should lose about 3
    // dB.
    for (auto [hz, low, high] : { std::tuple { 1000.0, -0.05, 0.05 }, std::tuple { 21609.0, -3.5, -2.5 } })
    {
        Oversampling<1, 4> o;
        o.Prepare ((float) rate);
        const auto x = test::Sine (hz, 0.5, rate, 44100);
        std::vector<float> out;
        for (float v : x)
        {
            o.Upsample (v);
            out.push_back (o.Downsample());
        }
        // Both filters: twice the one filter's response.
        const double db = test::ToDecibels (test::ToneAmplitude (out, hz, rate, 4410) / 0.5);
        // The limits are doubled for the two passes: at the corner the result must lie between -7
        // and -5 dB.
        EXPECT_GT (db, 2 * low) << hz;
        EXPECT_LT (db, 2 * high) << hz;
    }
}
} // namespace strumvex
