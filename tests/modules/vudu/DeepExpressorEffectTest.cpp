// The Duru Varozadov effect's building blocks, texts, parameter hand-over and sound on a synthetic
// pluck with one scripted voice.
#include "modules/vudu/DeepExpressorEffect.h"

#include "modules/vudu/ExpressorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace strumvex
{
namespace
{
constexpr int kEffectRate = 48000;
using P = DeepExpressorEffect;

// The largest absolute sample, so a negative swing counts as much as a positive one; an empty
// signal gives 0.
double Peak (const std::vector<float>& s)
{
    double p = 0.0;
    for (float x : s)
        p = std::max (p, (double) std::fabs (x));
    return p;
}
} // namespace

TEST (DeepExpressorEffect, FastPowApproximatesPowersFromTheExponentBits)
{
    struct Case
    {
        double x, e, expected, tolerance;
    };
    // The tolerances lie between 5 and 10 percent of the expected value: FastPow is only good
    // enough for gains, not for exact arithmetic.
    const Case cases[] = {
        { 4.0, 0.5, 2.0, 0.1 },
        { 0.25, -1.0, 4.0, 0.3 },
        { 3.0, 1.0, 3.0, 0.2 },
        { 0.01, 0.5, 0.1, 0.01 },
        { 100.0, -0.5, 0.1, 0.01 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (FastPow (c.x, c.e), c.expected, c.tolerance) << c.x << "^" << c.e;
    // e = 0 gives the double with upper bits 1072632447, about 0.97, for any x.
    for (double x : { 1e-6, 0.3, 7.0 })
    {
        // The comparison is on bits, so the lower 32 must be zero as well. The upper word has the
        // exponent of 0.5 and a fraction of about 0.942, which makes 1.942 / 2 = 0.971.
        EXPECT_EQ (std::bit_cast<uint64_t> (FastPow (x, 0.0)), (uint64_t) 1072632447 << 32);
        EXPECT_NEAR (FastPow (x, 0.0), 0.971, 0.001);
    }
    // Silence raised to a negative power: huge but finite, so the callers' limits hold.
    EXPECT_TRUE (std::isfinite (FastPow (0.0, -1.0)));
    EXPECT_GT (FastPow (0.0, -1.0), 1e300);
}

TEST (DeepExpressorEffect, ButterworthLowpassPassesDcAndStaysStableForCutoffsAboveHalfTheRate)
{
    // Half the rate is 24000 Hz, so 35000 lies above it, where a design that took the cutoff as it
    // stands could turn unstable.
    for (double cutoff : { 100.0, 12800.0, 35000.0 })
    {
        const auto c = ButterworthLowpass::Design (cutoff, kEffectRate);
        ButterworthLowpass lp;
        double y = 0.0;
        // A constant input of 1 has to settle at 1: the lowpass neither raises nor lowers the
        // level at 0 Hz.
        for (int i = 0; i < 20000; ++i)
            y = lp.Run (c, 1.0);
        EXPECT_NEAR (y, 1.0, 1e-9) << cutoff;
        // A fresh filter, because the state of the first one still holds the constant input.
        ButterworthLowpass impulse;
        double tail = 0.0;
        for (int i = 0; i < 20000; ++i)
            tail = impulse.Run (c, i == 0 ? 1.0 : 0.0);
        EXPECT_EQ (tail, 0.0) << cutoff; // decayed and flushed
    }
}

TEST (DeepExpressorEffect, TextsOfEachParameter)
{
    struct Case
    {
        int index;
        double value; // < 0: the default
        const char* text;
    };
    // The decibel texts run in a straight line over 100 dB: Subs from -90 to 10, so 0.5 reads -40,
    // and Noisegate from -100 to 0. Sustain and Dynamics show twice the distance from the middle,
    // so 0.3 reads 40% shorter. Attack shows the larger share, with 0.5 counted as pluck: 0.7
    // reads 70% sustain.
    const Case cases[] = {
        { P::kSustain, -1, "0% longer" },
        { P::kAttack, -1, "50% pluck" },
        { P::kDynamics, -1, "0% compress" },
        { P::kEdge, -1, "0%" },
        { P::kPlucktone, -1, "12800Hz" },
        { P::kSubs, -1, "-40 dB" },
        { P::kNoisegate, -1, "-50dB" },
        { 5, -1, "100%" },
        { 12, 0.333, "33%" },
        { P::kSubs, 0.0, "-90 dB" },
        { P::kSubs, 1.0, "10 dB" },
        { P::kNoisegate, 0.0, "-100dB" },
        { P::kNoisegate, 1.0, "0dB" },
        { P::kPlucktone, 0.0, "50Hz" },
        { P::kSustain, 0.0, "100% shorter" },
        { P::kSustain, 1.0, "100% longer" },
        { P::kSustain, 0.3, "40% shorter" },
        { P::kAttack, 1.0, "100% sustain" },
        { P::kAttack, 0.0, "100% pluck" },
        { P::kAttack, 0.7, "70% sustain" },
        { P::kDynamics, 0.0, "100% expand" },
        { P::kDynamics, 1.0, "100% compress" },
        { P::kEdge, 0.555, "56%" },
    };
    for (const auto& c : cases)
    {
        // A new rig for each case, so that a default is read from an effect on which nothing has
        // been set.
        test::ExpressorRig rig;
        rig.vod.Prepare (kEffectRate);
        // 0.0 is a real setting at the bottom of the range; only negative values stand for the
        // default.
        if (c.value >= 0.0)
            rig.set (c.index, c.value);
        EXPECT_EQ (rig.text (c.index), c.text) << "parameter " << c.index << " at " << c.value;
    }
}

TEST (DeepExpressorEffect, DecibelTextsRead0BeforePrepare)
{
    // No Prepare here on purpose. The decibel texts depend on values that Prepare works out, while
    // the Sustain text comes out right without it.
    test::ExpressorRig rig;
    EXPECT_EQ (rig.text (P::kSubs), "0 dB");
    EXPECT_EQ (rig.text (P::kNoisegate), "0dB");
    EXPECT_EQ (rig.text (P::kSustain), "0% longer");
}

TEST (DeepExpressorEffect, NamesValuesAndClamping)
{
    test::ExpressorRig rig;
    ASSERT_EQ (rig.vod.GetNumParameters(), 15);
    // The order is that of the parameter indices: the harmonics "1" to "8" sit at 5 to 12, between
    // Plucktone and Subs.
    const char* names[] = { "Sustain", "Attack", "Dynamics", "Edge", "Plucktone", "1", "2", "3",
                            "4", "5", "6", "7", "8", "Subs", "Noisegate" };
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (rig.vod.GetParameterName (i), names[i]);
    EXPECT_EQ (P::GetParameterName (15), nullptr);
    EXPECT_EQ (P::GetParameterName (-1), nullptr);

    rig.set (P::kEdge, 1.7);
    EXPECT_EQ (rig.effect.GetParameterValue (P::kEdge), 1.0);
    rig.set (P::kEdge, -0.3);
    EXPECT_EQ (rig.effect.GetParameterValue (P::kEdge), 0.0);
    rig.set (P::kEdge, 0.4);
    // 0.4 is set first so that the result is telling: a NaN that was clamped or reset the value
    // would leave something other than 0.4.
    rig.set (P::kEdge, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (rig.effect.GetParameterValue (P::kEdge), 0.4);
    // 15 is one past the last parameter: the write is dropped and the read gives 0.
    rig.set (15, 0.7);
    EXPECT_EQ (rig.effect.GetParameterValue (15), 0.0);
    char prefix[32] {}, unit[32] {};
    int32_t number = 0;
    rig.effect.GetParameterDisplay (15, prefix, &number, unit);
    EXPECT_EQ (number, 0);
    EXPECT_STREQ (unit, "");
}

TEST (DeepExpressorEffect, DerivedValuesOfTheDefaultsAndOfFullDynamics)
{
    test::ExpressorRig rig;
    rig.vod.Prepare (kEffectRate);
    EXPECT_EQ (rig.vod.attackMs, 10);
    EXPECT_EQ (rig.vod.releaseMs, 50);
    EXPECT_EQ (rig.vod.bandQ, 10.0);
    const auto& a = rig.effect.Active();
    EXPECT_EQ (a.dynamicsExponent, 0.0);
    EXPECT_EQ (a.sustainExponent, 0.0);
    EXPECT_NEAR (a.makeup, 1.03, 0.005);
    EXPECT_EQ (a.harmonicGain, 1.0);
    EXPECT_EQ (a.pluckGain, 1.0);
    // The default gate of -50 dB as an amplitude: 10^(-50 / 20) = 10^-2.5, about 0.0032.
    EXPECT_NEAR (a.gateThreshold, std::pow (10.0, -2.5), 1e-12);
    // A release of 50 ms at 48000 Hz lasts 2400 samples, so each sample takes a step of 1/2400.
    EXPECT_NEAR (a.releaseStep, 1.0 / (50.0 * 0.001 * kEffectRate), 1e-9);

    // Dynamics goes from its middle, exponent 0, to full compression, exponent -1. The gate at 0
    // means -100 dB, or 10^(-100 / 20) = 1e-5. Neither shows in Active before BeginBlock.
    rig.set (P::kDynamics, 1.0);
    rig.set (P::kNoisegate, 0.0);
    rig.effect.BeginBlock (nullptr);
    EXPECT_EQ (rig.effect.Active().dynamicsExponent, -1.0);
    EXPECT_NEAR (rig.effect.Active().makeup, 0.39, 0.02);
    EXPECT_NEAR (rig.effect.Active().gateThreshold, 1e-5, 1e-12);
}

TEST (DeepExpressorEffect, AChangeReachesTheAudioSideWholeAtTheNextBlockStart)
{
    test::ExpressorRig rig;
    rig.vod.Prepare (kEffectRate);
    rig.set (P::kDynamics, 1.0);
    rig.set (P::kPlucktone, 0.0);
    // Nothing changes before the block starts.
    EXPECT_EQ (rig.effect.Active().values[P::kDynamics], 0.5);
    rig.effect.BeginBlock (nullptr);
    const auto& a = rig.effect.Active();
    EXPECT_EQ (a.values[P::kDynamics], 1.0);
    // Deriving once more from a copy of the active values must change nothing. If the block had
    // taken the new values but kept old derived numbers, makeup or the tone coefficients would
    // differ here.
    P::Settings expected = a;
    P::Derive (expected, kEffectRate, 50);
    EXPECT_EQ (a.makeup, expected.makeup);
    EXPECT_EQ (a.tone.b0, expected.tone.b0);
    EXPECT_EQ (a.tone.a1, expected.tone.a1);
}

TEST (DeepExpressorEffect, ValuesFedForABlockOverrideTheSetAndLeaveWithTheirSource)
{
    test::ExpressorRig rig;
    rig.vod.Prepare (kEffectRate);
    // NaN marks a parameter that has no source in this block; only the entries with a number
    // override the set values.
    std::array<double, 15> fed;
    fed.fill (std::numeric_limits<double>::quiet_NaN());
    fed[P::kDynamics] = 1.0;
    // Fed values are clamped as set ones are: 1.4 becomes 1.0, which for Subs means 10 dB, a gain
    // of 10^(10 / 20), about 3.16.
    fed[P::kSubs] = 1.4;
    rig.effect.BeginBlock (&fed);
    EXPECT_EQ (rig.effect.Active().values[P::kDynamics], 1.0);
    EXPECT_EQ (rig.effect.Active().values[P::kSubs], 1.0);
    EXPECT_NEAR (rig.effect.Active().makeup, 0.39, 0.02);
    EXPECT_NEAR (rig.effect.Active().subsGain, std::pow (10.0, 0.5), 1e-9);
    // The drawing side's value is untouched, and comes back when the source goes.
    EXPECT_EQ (rig.effect.GetParameterValue (P::kDynamics), 0.5);
    rig.effect.BeginBlock (nullptr);
    EXPECT_EQ (rig.effect.Active().values[P::kDynamics], 0.5);
    EXPECT_NEAR (rig.effect.Active().makeup, 1.03, 0.005);
}

TEST (DeepExpressorEffect, SilentFirstSampleLeavesTheNormaliserUnsetAndTheOutputFinite)
{
    test::ExpressorRig rig;
    rig.vod.Prepare (kEffectRate);
    // Sustain is turned up so that the test leaves the default setting, where the sustain exponent
    // is 0.
    rig.set (P::kSustain, 1.0);
    rig.effect.BeginBlock (nullptr);
    double bands[8] {};
    const double silent[8] {};
    rig.effect.ProcessVoice (45, 1, bands, silent);
    EXPECT_TRUE (std::isfinite (bands[0]));
    // The first call saw zero envelopes. A normaliser taken from that silence would spoil the
    // samples that follow, so 200 of them with sound are checked for finite and moderate output.
    for (int i = 0; i < 200; ++i)
    {
        // The bands are filled anew for each sample, because ProcessVoice writes its result over
        // them: the voice's output lands in b[0] and the other seven come back as 0, even those
        // that went in with sound.
        double b[8] = { 0.1, 0.05, 0.02, 0, 0, 0, 0, 0 };
        const double env[8] = { 0.1, 0.05, 0.02, 0, 0, 0, 0, 0 };
        rig.effect.ProcessVoice (45, 2, b, env);
        ASSERT_TRUE (std::isfinite (b[0])) << i;
        ASSERT_LT (std::fabs (b[0]), 10.0) << i;
        for (int h = 1; h < 8; ++h)
            ASSERT_EQ (b[h], 0.0);
    }
}

TEST (DeepExpressorEffectSound, SustainLengthensOrShortensTheTimeToMinus40dB)
{
    const auto input = test::eightHarmonicPluck (110.0, 4.0, kEffectRate);
    // Each setting plays the same pluck through its own rig, so no envelope or filter state passes
    // from one measurement to the next.
    const auto timeWith = [&] (double sustain) {
        test::ExpressorRig rig;
        rig.set (P::kSustain, sustain);
        return test::timeToDrop (test::blockLevels (rig.play (input, 45, kEffectRate)), -40.0, kEffectRate);
    };
    const double standard = timeWith (0.5);
    const double longer = timeWith (1.0);
    const double shorter = timeWith (0.0);
    RecordProperty ("seconds_to_minus_40dB", std::to_string (shorter) + " / " + std::to_string (standard) + " / " + std::to_string (longer));
    // A standard time that is negative or very short would make the two comparisons below
    // meaningless, so the test stops here.
    ASSERT_GT (standard, 0.3);
    // A negative time counts as longer too: the level did not fall by 40 dB before the four
    // seconds were over.
    EXPECT_TRUE (longer < 0.0 || longer > 1.3 * standard) << longer << " vs " << standard;
    EXPECT_LT (shorter, 0.8 * standard);
}

TEST (DeepExpressorEffectSound, FullDynamicsLowersThePeakOfALoudPluck)
{
    // Full compression scales each note by the inverse of its own peak (a quiet note comes up, by at
    // most a factor of 10): a pluck near full scale comes out lower.
    const auto input = test::eightHarmonicPluck (110.0, 1.0, kEffectRate, 1.0);
    ASSERT_GT (Peak (input), 0.8);
    // Both rigs play the same input at default settings, except for Dynamics, so a difference in
    // peak comes from the compression.
    test::ExpressorRig standard, compressed;
    compressed.set (P::kDynamics, 1.0);
    const double a = Peak (standard.play (input, 45, kEffectRate));
    const double b = Peak (compressed.play (input, 45, kEffectRate));
    RecordProperty ("peaks", std::to_string (a) + " / " + std::to_string (b));
    ASSERT_GT (a, 0.5);
    EXPECT_LT (b, 0.8 * a);
}

TEST (DeepExpressorEffectSound, AReleasedNoteIsSilentWithin50Milliseconds)
{
    // The same release time goes into the pluck and into the rig, so that the input and the voice
    // let go together.
    constexpr double kRelease = 0.5;
    const auto input = test::eightHarmonicPluck (110.0, 1.0, kEffectRate, 0.5, kRelease);
    // Full sustain is tried as well as the default: lengthening a note must not carry it past its
    // release.
    for (double sustain : { 0.5, 1.0 })
    {
        test::ExpressorRig rig;
        rig.set (P::kSustain, sustain);
        const auto out = rig.play (input, 45, kEffectRate, kRelease);
        const double peak = Peak (out);
        ASSERT_GT (peak, 0.05);
        // 0.5 s plus the 50 ms release is about sample 26400; everything from there to the end is
        // measured.
        const auto from = (size_t) ((kRelease + 0.05) * kEffectRate);
        const double after = Peak (std::vector<float> (out.begin() + (long) from, out.end()));
        RecordProperty ("after_50ms_sustain_" + std::to_string ((int) (sustain * 10)), std::to_string (after / peak));
        // A thousandth of the peak is 60 dB below it. The check on the peak above keeps this limit
        // from being compared with next to nothing.
        EXPECT_LT (after, 1e-3 * peak) << "sustain " << sustain;
    }
}

TEST (DeepExpressorEffectSound, AHighNoteWithFullEdgeStaysFinite)
{
    // The eighth harmonic of 2960 Hz lies at 23680 Hz, just under half the rate of 24000, which
    // puts the band filters at the edge of their range.
    const auto input = test::eightHarmonicPluck (2960.0, 1.0, kEffectRate, 0.9);
    test::ExpressorRig rig;
    rig.set (P::kEdge, 1.0);
    rig.set (P::kSustain, 1.0);
    const auto out = rig.play (input, 90, kEffectRate);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out[i]) && std::fabs (out[i]) < 4.0f) << i << " " << out[i];
    // Without this a silent output would pass the checks above.
    EXPECT_GT (Peak (out), 0.01);
}
} // namespace strumvex
