// The neural amp tone stacks and the noise gate.
#include "dsp/nam/NamToneStacks.h"
#include "dsp/nam/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
// Feeds sines through the tone stacks and the gate and compares the peaks that come out with known
// values. The expected figures are worked out here from formulas rather than taken from the
// classes under test. Gain measures a settled stack and AnalogStackResponse gives the passive
// circuit's magnitude; the circuit test sets one against the other in decibels. The remaining
// tests look at coefficients, smoothing and the gate's state over successive runs.
constexpr double pi = 3.14159265358979323846;

// Steady-state gain of a tone stack at frequency f (Hz), from a sine through it.
double Gain (AbstractToneStack& stack, double f, double rate)
{
    // The sine has amplitude 1, so the output peak is the gain itself, with no division by an
    // input level.
    std::vector<float> block (128);
    double peak = 0;
    for (int b = 0; b < 1500; ++b)
    {
        // The phase comes from the running sample index, so the sine continues unbroken over block
        // edges. Restarting it per block would add clicks to the peak.
        for (int i = 0; i < 128; ++i)
            block[(size_t) i] = (float) std::sin (2 * pi * f * (b * 128 + i) / rate);
        stack.Process (block.data(), 128);
        // Blocks 0 to 1000, about 2.7 s at 48 kHz, only let the filter transients die away.
        if (b > 1000)
            for (float v : block)
                peak = std::max (peak, (double) std::fabs (v));
    }
    return peak;
}

TEST (NamToneStacksTest, BasicStackIsFlatAtCentre)
{
    BasicNamToneStack stack (48000.0);
    std::vector<float> x (512), y;
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (0.37 * (double) i) * 0.8f + ((i % 17) == 0 ? 0.5f : 0.0f);
    y = x;
    stack.SetParams (0.5f, 0.5f, 0.5f);
    // Two calls on one buffer also show that splitting the signal into blocks leaves no step at
    // the seam.
    stack.Process (y.data(), 256);
    stack.Process (y.data() + 256, 256);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (x[i], y[i], 1e-6) << i;
}

TEST (NamToneStacksTest, BasicMiddleQDependsOnSign)
{
    // a peaking filter's numerator b0 = (1 + alpha A) / (1 + alpha / A), alpha = sin(w0) / 2Q.
    auto b0 = [] (double x) {
        // For x = 0.4 the gain is 3 * (4 - 5) = -3 dB and Q is 1.5; for x = 0.6 it is +3 dB and Q
        // is 0.7.
        const double gain = 3.0 * (10.0 * x - 5.0), A = std::pow (10.0, gain / 40.0), w0 = 2 * pi * 425.0 / 48000.0;
        const double q = gain >= 0 ? 0.7 : 1.5, alpha = std::sin (w0) / (2 * q);
        return (1 + alpha * A) / (1 + alpha / A);
    };
    for (float x : { 0.4f, 0.6f })
    {
        BasicNamToneStack stack (48000.0);
        stack.SetMiddle (x);
        EXPECT_NEAR (b0 (x), stack.MiddleFilter().B0(), 1e-9) << x;
    }
}

// |H(j 2 pi f)| of the passive circuit, written out from its component values.
double AnalogStackResponse (const ToneStackModel& c, double l, double m0, double t, double f)
{
    // The middle control is tapered: 1 gives m = 1, 0.5 gives 10^-1.75, about 0.018.
    const double m = std::pow (10.0, 3.5 * (m0 - 1));
    const double R1 = c.r1, R2 = c.r2, R3 = c.r3, R4 = c.r4, C1 = c.c1, C2 = c.c2, C3 = c.c3;
    const double b1 = t * C1 * R1 + m * C3 * R3 + l * (C1 * R2 + C2 * R2) + (C1 * R3 + C2 * R3);
    const double b2 = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                      + m * (C1 * C3 * R1 * R3 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) + l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4)
                      + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) + (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);
    const double b3 = l * m * (C1 * C2 * C3 * R1 * R2 * R3 + C1 * C2 * C3 * R2 * R3 * R4) - m * m * (C1 * C2 * C3 * R1 * R3 * R3 + C1 * C2 * C3 * R3 * R3 * R4)
                      + m * (C1 * C2 * C3 * R1 * R3 * R3 + C1 * C2 * C3 * R3 * R3 * R4) + t * C1 * C2 * C3 * R1 * R3 * R4
                      - t * m * C1 * C2 * C3 * R1 * R3 * R4 + t * l * C1 * C2 * C3 * R1 * R2 * R4;
    const double a1 = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + m * C3 * R3 + l * (C1 * R2 + C2 * R2);
    const double a2 = m * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3)
                      - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) + l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4)
                      + (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 + C1 * C3 * R3 * R4 + C2 * C3 * R3 * R4);
    const double a3 = l * m * (C1 * C2 * C3 * R1 * R2 * R3 + C1 * C2 * C3 * R2 * R3 * R4) - m * m * (C1 * C2 * C3 * R1 * R3 * R3 + C1 * C2 * C3 * R3 * R3 * R4)
                      + m * (C1 * C2 * C3 * R3 * R3 * R4 + C1 * C2 * C3 * R1 * R3 * R3 - C1 * C2 * C3 * R1 * R3 * R4) + l * C1 * C2 * C3 * R1 * R2 * R4
                      + C1 * C2 * C3 * R1 * R3 * R4;
    // The numerator has no constant term, so the response falls to zero at 0 Hz.
    const std::complex<double> s (0, 2 * pi * f);
    return std::abs ((b1 * s + b2 * s * s + b3 * s * s * s) / (1.0 + a1 * s + a2 * s * s + a3 * s * s * s));
}

TEST (NamToneStacksTest, CircuitsMatchTheirAnalogResponseWithGain)
{
    struct Case
    {
        int row;
        double extra;
    };
    for (const Case c : { Case { 5, 6.0 }, Case { 2, 2.1 }, Case { 4, 2.1 } })
    {
        SCOPED_TRACE (ToneStackModels[c.row].label);
        // SetParams is not called, so the 0.5 settings in the expected value must be where a new
        // stack starts.
        ToneStack stack (c.row, 48000.0);
        const double want = c.extra * AnalogStackResponse (ToneStackModels[c.row], 0.5, 0.5, 0.5, 1000.0);
        EXPECT_NEAR (20 * std::log10 (want), 20 * std::log10 (Gain (stack, 1000.0, 48000.0)), 0.5);
    }
}

TEST (NamToneStacksTest, SmoothingReachesNinetyNinePercentInAbout460Blocks)
{
    ToneStack stack (5, 48000.0);
    for (int i = 0; i < 3000; ++i)
        stack.SetParams (0, 0, 0);
    ASSERT_LT (stack.CurrentBass(), 1e-6f);
    int blocks = 0;
    // The cap of 10000 ends the loop if the smoothing stalls short of 0.99. Closing 1% of the
    // remaining distance per call would take 459 calls, as 0.99^459 is just under 0.01.
    while (stack.CurrentBass() < 0.99f && blocks < 10000)
    {
        stack.SetParams (1, 1, 1);
        ++blocks;
    }
    EXPECT_NEAR (460, blocks, 5);
    // Settled values recompute nothing.
    for (int i = 0; i < 5000; ++i)
        stack.SetParams (1, 1, 1);
    const int updates = stack.UpdateCount();
    stack.SetParams (1, 1, 1);
    EXPECT_EQ (updates, stack.UpdateCount());
    // Middle at 0 still passes some signal (taper 10^-3.5, not 0).
    ToneStack scooped (5, 48000.0);
    // Sets the coefficients at once, without the hundreds of smoothed SetParams calls.
    scooped.UpdateCoefficients (0.5f, 0.0f, 0.5f);
    EXPECT_GT (Gain (scooped, 500.0, 48000.0), 1e-3);
}

TEST (NamToneStacksTest, GatePassesLoudAndCutsQuiet)
{
    dsp::noise_gate::Trigger trigger;
    dsp::noise_gate::Gain gain;
    trigger.AddListener (&gain);
    trigger.Prepare (1, 128);
    gain.Prepare (1, 128);
    trigger.SetParams ({ 0.01, -40.0, 0.1, 0.005, 0.01, 0.05 });
    trigger.SetSampleRate (48000.0);
    std::vector<float> block (128);
    // Each run keeps the trigger and gain state of the one before, which is what lets the third
    // run test reopening.
    auto run = [&] (float amplitude) {
        double peak = 0;
        for (int b = 0; b < 100; ++b)
        {
            for (int i = 0; i < 128; ++i)
                block[(size_t) i] = amplitude * (float) std::sin (0.1 * (b * 128 + i));
            float* channels[] = { block.data() };
            // The trigger must run before the gain on each block: its result reaches the gain
            // through the listener link, not through a return value used here.
            trigger.Process (channels, 1, 128);
            float** out = gain.Process (channels, 1, 128);
            // Only the last 19 blocks count, so the opening or closing ramp stays out of the peak.
            if (b > 80)
                for (int i = 0; i < 128; ++i)
                    peak = std::max (peak, (double) std::fabs (out[0][i]));
        }
        return peak;
    };
    EXPECT_NEAR (0.5, run (0.5f), 1e-3); // -9 dB: open, unity
    EXPECT_LT (run (0.003f), 1e-6);      // -53 dB: shut
    EXPECT_NEAR (0.5, run (0.5f), 1e-3); // opens again
}
} // namespace
