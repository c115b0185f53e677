/*
 * Checks the hard clip and tanh shapers in their plain form and in two antiderivative forms, first
 * against the mathematics and then by how much they alias. The antiderivative forms keep earlier
 * inputs as state, so their output depends on what came before, and prepare is called before a
 * signal is processed. The functions f, F1 and F2 build on one another: F1 is the antiderivative
 * of f, and F2 that of F1. The aliasing case also compares an oversampled bank, fed in blocks.
 */
#include "modules/effects/dsp/ShaperBank.h"
#include "modules/effects/dsp/Waveshapers.h"

#include "common/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
struct Shaper
{
    const char* name;
    // Makes a new shaper on every call, so no state carries over from one check to another.
    std::function<std::unique_ptr<BaseNL>()> make;
    double (*f) (double);
};

std::vector<Shaper> AllShapers()
{
    return {
        { "HardClip<StandardNL>", [] { return std::make_unique<HardClip<StandardNL>>(); }, HardClipFunctions::f },
        { "HardClip<ADAA1>", [] { return std::make_unique<HardClip<ADAA1>>(); }, HardClipFunctions::f },
        { "HardClip<ADAA2>", [] { return std::make_unique<HardClip<ADAA2>>(); }, HardClipFunctions::f },
        { "TanhNL<StandardNL>", [] { return std::make_unique<TanhNL<StandardNL>>(); }, TanhFunctions::f },
        { "TanhNL<ADAA1>", [] { return std::make_unique<TanhNL<ADAA1>>(); }, TanhFunctions::f },
        { "TanhNL<ADAA2>", [] { return std::make_unique<TanhNL<ADAA2>>(); }, TanhFunctions::f },
    };
}

// Aliasing of a shaper on a loud 7 kHz sine at 48 kHz: the summed amplitude of the odd harmonics
// 5 to 15 folded back below Nyquist, relative to the fundamental, in dB.
double AliasingDb (const std::function<void (std::vector<float>&)>& process)
{
    constexpr double rate = 48000.0, f0 = 7000.0;
    // An amplitude of 4 is far beyond the clipping level of 1, so the harmonics come out strong.
    auto x = test::Sine (f0, 4.0, rate, 48000);
    process (x);
    double aliases = 0.0;
    for (int h = 5; h <= 15; h += 2)
    {
        // Folds a harmonic back below 24 kHz. The 5th, 35000 Hz, becomes 48000 - 35000 = 13000;
        // the 7th, 49000 Hz, wraps to 1000. The 3rd, at 21000 Hz, is a true harmonic below Nyquist
        // and is not counted.
        double f = std::fmod (h * f0, rate);
        if (f > rate / 2)
            f = rate - f;
        aliases += test::ToneAmplitude (x, f, rate, 4800);
    }
    return test::ToDecibels (aliases / test::ToneAmplitude (x, f0, rate, 4800));
}
} // namespace

TEST (Waveshapers, AConstantGivesTheFunctionOnceTheStateHasFilled)
{
    for (const auto& s : AllShapers())
    {
        auto shaper = s.make();
        shaper->prepare (48000.0, 128);
        // Three equal samples are enough: by the third, the second-order form has only 0.7 in its
        // two earlier inputs.
        float x[3] = { 0.7f, 0.7f, 0.7f };
        shaper->process (x, 3);
        EXPECT_NEAR (x[2], s.f (0.7f), 1e-6) << s.name;
    }
    EXPECT_NEAR (TanhFunctions::f (0.7), 0.60437, 1e-5);
}

TEST (Waveshapers, FirstAntiderivativeStepFromSilence)
{
    TanhNL<ADAA1> shaper;
    shaper.prepare (48000.0, 128);
    float x = 1.0f;
    shaper.process (&x, 1);
    // From silence the step is (F1(1) - F1(0)) / (1 - 0), and F1(0) is 0, which leaves
    // log(cosh(1)), about 0.4338.
    EXPECT_NEAR (x, std::log (std::cosh (1.0)), 1e-6);
    EXPECT_NEAR (x, 0.4338, 1e-4);

    // A count of 0 leaves the state alone: the next step still starts from silence.
    TanhNL<ADAA1> other;
    other.prepare (48000.0, 128);
    float none = 5.0f;
    other.process (&none, 0);
    EXPECT_EQ (none, 5.0f);
    float one = 1.0f;
    other.process (&one, 1);
    EXPECT_EQ (one, x);
}

TEST (Waveshapers, TanhAntiderivativesAreOddFiniteAndConsistent)
{
    EXPECT_NEAR (TanhFunctions::F2 (0.0), 0.0, 1e-15);
    EXPECT_NEAR (TanhFunctions::F1 (0.0), 0.0, 1e-15);
    // At 1000 cosh overflows a double, so a plain log(cosh(x)) would be infinite; F1 has to take
    // another way there.
    for (double x : { 1000.0, -1000.0 })
    {
        EXPECT_TRUE (std::isfinite (TanhFunctions::F1 (x))) << x;
        EXPECT_TRUE (std::isfinite (TanhFunctions::F2 (x))) << x;
    }
    for (double x : { 0.05, 0.3, 1.0, 2.5, 7.0, 30.0 })
    {
        EXPECT_NEAR (TanhFunctions::F2 (-x), -TanhFunctions::F2 (x), 1e-12) << x;
        EXPECT_NEAR (TanhFunctions::F1 (x), std::log (std::cosh (x)), 1e-12) << x;
        const double h = 1e-4;
        // A central difference: its error shrinks with the square of h, which at 1e-4 stays well
        // under the tolerance of 1e-6.
        const double derivative = (TanhFunctions::F2 (x + h) - TanhFunctions::F2 (x - h)) / (2.0 * h);
        EXPECT_NEAR (derivative, std::log (std::cosh (x)), 1e-6) << x;
    }
}

TEST (Waveshapers, HardClipAntiderivativesJoinAtTheKnee)
{
    for (double s : { 1.0, -1.0 })
    {
        EXPECT_DOUBLE_EQ (HardClipFunctions::F1 (s), 0.5);
        EXPECT_NEAR (HardClipFunctions::F2 (s), s / 6.0, 1e-15);
        // Just past the knee the other branch applies, and it must continue from the same value
        // without a jump.
        EXPECT_NEAR (HardClipFunctions::F1 (s * (1.0 + 1e-9)), 0.5, 1e-8);
        EXPECT_NEAR (HardClipFunctions::F2 (s * (1.0 + 1e-9)), s / 6.0, 1e-8);
    }
    // Above 1 the branch is x * x / 2 + 1/6 - x / 2, so 3 gives 4.5 + 0.1667 - 1.5 = 3.1667, and 1
    // gives the 1/6 checked above.
    EXPECT_DOUBLE_EQ (HardClipFunctions::F2 (3.0), 3.0 * 3.0 / 2.0 + 1.0 / 6.0 - 1.5);
}

TEST (Waveshapers, AntiderivativeFormsAliasLessThanThePlainOne)
{
    // Wraps a shaper as the function AliasingDb expects. It holds a reference, so the shaper has
    // to outlive it.
    const auto through = [] (BaseNL& shaper) {
        return [&shaper] (std::vector<float>& x) {
            shaper.prepare (48000.0, 128);
            shaper.process (x.data(), (int) x.size());
        };
    };
    TanhNL<StandardNL> plain;
    TanhNL<ADAA1> first;
    TanhNL<ADAA2> second;
    const double plainDb = AliasingDb (through (plain));
    const double firstDb = AliasingDb (through (first));
    const double secondDb = AliasingDb (through (second));

    ShaperBank bank (1, 256);
    bank.Prepare (48000.0, 128);
    const double bankDb = AliasingDb ([&bank] (std::vector<float>& x) {
        // The 48000 samples split into exactly 375 blocks of 128, so the last block does not run
        // past the end.
        for (size_t i = 0; i < x.size(); i += 128)
        {
            float* channel = x.data() + i;
            bank.Process (&channel, 128);
        }
    });
    std::cout << "aliasing (dB below the fundamental): plain " << plainDb << ", ADAA1 " << firstDb << ", ADAA2 "
              << secondDb << ", 2x bank " << bankDb << "\n";
    // The margins build on one another: the bank has to alias at least 16 dB less than the plain
    // shaper.
    EXPECT_LT (firstDb, plainDb - 6.0);
    EXPECT_LT (secondDb, firstDb - 3.0);
    EXPECT_LT (bankDb, firstDb - 10.0);
}
TEST (Waveshapers, DifferenceStepIsTheDividedDifferenceOfTheRootWhateverTheShape)
{
    // (x + x1) / (sqrt (x^2 + 1) + sqrt (x1^2 + 1)) = (sqrt (x^2 + 1) - sqrt (x1^2 + 1)) / (x - x1).
    const double inputs[] = { 0.5, -2.0, 3.0, 3.0 };
    // Each step uses the input before it, starting from 0. The repeated 3.0 would make the divided
    // difference 0 / 0, while the form with sums gives 6 / (2 * sqrt(10)), about 0.949, the slope
    // of the root at 3.
    const double expected[] = { 0.5 / (std::sqrt (1.25) + 1.0), -1.5 / (std::sqrt (5.0) + std::sqrt (1.25)),
                                1.0 / (std::sqrt (10.0) + std::sqrt (5.0)), 6.0 / (2.0 * std::sqrt (10.0)) };
    TanhNL<ADAA1> tanhShape;
    HardClip<ADAA1> clipShape;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (tanhShape.differenceStep (inputs[i]), expected[i], 1e-12) << i;
        EXPECT_NEAR (clipShape.differenceStep (inputs[i]), expected[i], 1e-12) << i;
    }
    TanhNL<StandardNL> plain;
    EXPECT_DOUBLE_EQ (plain.differenceStep (0.5), std::tanh (0.5)) << "the plain form's step is its sample step";
}

} // namespace strumvex
