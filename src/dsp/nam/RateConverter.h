#pragma once
// One direction of a sample-rate conversion between two whole-number rates: Lanczos interpolation
// (a = 12, 24 taps) read from a ring of past inputs, with integer phase counters reduced by the rates'
// greatest common divisor. Set-up allocates; Push and Produce do not.

#include <vector>

namespace nam_resampling
{
class RateConverter
{
public:
    static constexpr int ringSize = 131072;
    static constexpr int taps = 24;

    // Rates that are not whole numbers are truncated, with a warning on standard error.
    RateConverter (double inputRate, double outputRate);

    void Push (float v);
    // Produces up to maxCount outputs while enough inputs lie ahead of the read point; returns the count.
    int Produce (float* out, int maxCount);
    // Inputs still needed before k outputs can be produced (0 when they can).
    int InputsRequired (int k) const;
    void ClearRing();
    // Moves the phase counters down so they stay small.
    void Rebase();

    int InputStep() const { return inputStep; }
    int OutputStep() const { return outputStep; }

private:
    std::vector<float> ring; // 2 x ringSize, each sample written twice
    int w = 0;
    int inputPhase = 0, outputPhase = 0;
    int inputStep = 1, outputStep = 1, unit = 1;
};
} // namespace nam_resampling
