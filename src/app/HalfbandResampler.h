#pragma once
// Two-times decimator and interpolator for the engine's half-rate mode: a polyphase IIR halfband
// filter made of two parallel chains of four first-order all-pass sections.
// Audio thread: Downsample and Upsample neither allocate nor lock; the state runs on across blocks.
#include <array>

namespace strumvex
{
class HalfbandResampler
{
public:
    static constexpr int maxCoefficients = 8;

    HalfbandResampler() = default;

    // Designs `count` (at most 8, even) all-pass coefficients for a transition band of width
    // `transition` (0 < transition < 0.5, as a fraction of the input rate).
    void DesignCoefficients (int count, double transition);

    // Reads 2 * count samples of input and writes count samples of output.
    void Downsample (float* output, const float* input, int count) noexcept;
    // Reads count samples of input and writes 2 * count samples of output.
    void Upsample (float* output, const float* input, int count) noexcept;

    // The delay at low frequencies, in input samples of the decimator, of a signal decimated by one
    // object of this design and interpolated back by another: each all-pass section (a + z^-1) /
    // (1 + a z^-1) delays by (1 - a) / (1 + a) half-rate samples.
    double GetRoundTripDelay() const noexcept;

    const std::array<double, maxCoefficients>& GetDesignCoefficients() const noexcept { return design; }
    const std::array<float, maxCoefficients>& GetCoefficients() const noexcept { return coefficients; }

private:
    // Runs the four sections of both chains on one sample each: a through chain A, b through chain B.
    void runChains (float& a, float& b) noexcept;

    std::array<double, maxCoefficients> design {};
    std::array<float, maxCoefficients> coefficients {};
    // Per section, lane 0 for chain A and lane 1 for chain B.
    float previousInput[4][2] {};
    float previousOutput[4][2] {};
};
} // namespace strumvex
