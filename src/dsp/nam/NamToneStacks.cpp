/*
 * Shapes a block of samples in place from bass, middle and treble controls, either through three
 * filters in series or through a circuit model followed by a gain. Both classes ease their knobs
 * towards the targets on each SetParams call and push new settings on only when an eased value has
 * moved; Process then runs with whatever was set last. The circuit variant takes its component
 * values and gain from a constant table, picked by a clamped index.
 */
#include "dsp/nam/NamToneStacks.h"

#include <algorithm>

namespace
{
constexpr float k = 1e3f, p = 1e-12f, n = 1e-9f;

// Moves one hundredth of the way to the target per call: from 0.5 towards 1.0 the first result is
// 0.505, and about 69 calls halve the distance.
float Smooth (float target, float state)
{
    return (float) (0.01 * (double) target + 0.99 * (double) state);
}

// Does no range check, so callers clamp the row first. The gain column is left out because Process
// applies it after the circuit.
strumvex::PassiveToneStack::Components ComponentsOf (int row)
{
    const ToneStackModel& m = ToneStackModels[row];
    return { m.r1, m.r2, m.r3, m.r4, m.c1, m.c2, m.c3 };
}
} // namespace

// The row number is the model index, so the 0..10 clamps below must change together with the row
// count. With the multipliers above, 250 * k is 250000 and 20 * n is 2e-8.
const ToneStackModel ToneStackModels[11] = {
    { "TWEED", 250 * k, 1000 * k, 25 * k, 56 * k, 250 * p, 20 * n, 20 * n, 0.5f },
    { "PRINCE", 250 * k, 250 * k, 4.8f * k, 100 * k, 250 * p, 100 * n, 47 * n, 0.7f },
    { "BOOGIE", 250 * k, 1000 * k, 25 * k, 47 * k, 600 * p, 20 * n, 20 * n, 0.35f },
    { "VAX", 1000 * k, 1000 * k, 10 * k, 100 * k, 50 * p, 22 * n, 22 * n, 0.5f },
    { "WARSHALL", 220 * k, 1000 * k, 22 * k, 33 * k, 470 * p, 22 * n, 22 * n, 0.35f },
    { "TWIN", 250 * k, 250 * k, 10 * k, 100 * k, 120 * p, 100 * n, 47 * n, 1.0f },
    { "HUGNER", 500 * k, 1000 * k, 25 * k, 47 * k, 150 * p, 22 * n, 22 * n, 0.35f },
    { "BLUES", 250 * k, 250 * k, 25 * k, 100 * k, 250 * p, 22 * n, 22 * n, 0.5f },
    { "SOLIDANO", 250 * k, 1000 * k, 25 * k, 47 * k, 470 * p, 20 * n, 20 * n, 0.35f },
    { "PEACHEY", 250 * k, 250 * k, 20 * k, 68 * k, 270 * p, 22 * n, 22 * n, 0.5f },
    { "AMPTEK", 250 * k, 1000 * k, 25 * k, 32 * k, 470 * p, 22 * n, 22 * n, 0.35f },
};

// The middle position gives every band a gain of 0. The applied values stay at -0.5, so the first
// SetParams still sets all three filters.
BasicNamToneStack::BasicNamToneStack (double rate) : sampleRate (rate)
{
    SetBass (0.5f);
    SetMiddle (0.5f);
    SetTreble (0.5f);
}

void BasicNamToneStack::Process (float* samples, int count)
{
    bassFilter.Process (samples, count);
    middleFilter.Process (samples, count);
    trebleFilter.Process (samples, count);
}

void BasicNamToneStack::SetParams (float bass, float middle, float treble)
{
    smoothedBass = Smooth (bass, smoothedBass);
    smoothedMiddle = Smooth (middle, smoothedMiddle);
    smoothedTreble = Smooth (treble, smoothedTreble);
    // Each band is compared on its own, so a filter whose smoothed value has settled is not
    // recomputed.
    if (smoothedBass != appliedBass)
        SetBass (appliedBass = smoothedBass);
    if (smoothedMiddle != appliedMiddle)
        SetMiddle (appliedMiddle = smoothedMiddle);
    if (smoothedTreble != appliedTreble)
        SetTreble (appliedTreble = smoothedTreble);
}

// Maps 0..1 to a gain of -20..20.
void BasicNamToneStack::SetBass (float value)
{
    bassFilter.SetParams (sampleRate, 150.0, 0.707, 4.0 * (10.0 * value - 5.0));
}

void BasicNamToneStack::SetMiddle (float value)
{
    const double gain = 3.0 * (10.0 * value - 5.0);
    // The gain runs from -15 to 15, and cuts take a different third parameter from boosts: 0.2
    // gives -9 and so 1.5, 0.8 gives 9 and so 0.7.
    middleFilter.SetParams (sampleRate, 425.0, gain >= 0.0 ? 0.7 : 1.5, gain);
}

void BasicNamToneStack::SetTreble (float value)
{
    trebleFilter.SetParams (sampleRate, 1800.0, 0.707, 2.0 * (10.0 * value - 5.0));
}

// The initialiser list reads the table before SetModel runs, so the index has to be clamped here
// as well.
ToneStack::ToneStack (int index, double rate)
    : sampleRate (rate), circuit (ComponentsOf (std::clamp (index, 0, 10)), rate, strumvex::PassiveToneStack::Precision::single)
{
    SetModel (index);
}

void ToneStack::SetModel (int index)
{
    // Clamped before narrowing: an index of 300 cast straight to eight bits would become 44, past
    // the table's end.
    modelIndex = (std::uint8_t) std::clamp (index, 0, 10);
    modelGain = ToneStackModels[modelIndex].gain;
    circuit = strumvex::PassiveToneStack (ComponentsOf (modelIndex), sampleRate, strumvex::PassiveToneStack::Precision::single);
    circuit.Clear();
    // Hands the current knob positions to the new circuit, so changing the model keeps them.
    UpdateCoefficients (currentBass, currentMiddle, currentTreble);
}

// Stores the clamped values as the smoothing state too, so later smoothing starts from them: after
// SetBass (1.0f), a SetParams bass target of 0.5 gives 0.995.
void ToneStack::UpdateCoefficients (float bass, float middle, float treble)
{
    currentBass = std::clamp (bass, 0.0f, 1.0f);
    currentMiddle = std::clamp (middle, 0.0f, 1.0f);
    currentTreble = std::clamp (treble, 0.0f, 1.0f);
    circuit.SetControls (currentBass, currentMiddle, currentTreble);
    ++updates;
}

void ToneStack::Process (float* samples, int count)
{
    circuit.Process (samples, count);
    // With outputLevel at 1, a table gain of 0.5 multiplies the samples by 3 and a gain of 1.0 by
    // 6.
    const float gain = outputLevel * modelGain * 6.0f;
    for (int i = 0; i < count; ++i)
        samples[i] *= gain;
}

void ToneStack::SetParams (float bass, float middle, float treble)
{
    currentBass = Smooth (bass, currentBass);
    currentMiddle = Smooth (middle, currentMiddle);
    currentTreble = Smooth (treble, currentTreble);
    // The circuit takes all three controls together, so one moved knob is enough to update it, and
    // several moved knobs still cost one update.
    if (currentBass != appliedBass || currentMiddle != appliedMiddle || currentTreble != appliedTreble)
    {
        appliedBass = currentBass;
        appliedMiddle = currentMiddle;
        appliedTreble = currentTreble;
        UpdateCoefficients (currentBass, currentMiddle, currentTreble);
    }
}
