#pragma once
// Builds a seamlessly looping wavetable of 262144 samples from a list of partials: each partial is
// spread into a Gaussian band of a magnitude spectrum, every bin gets a random phase, one inverse
// real FFT (KISS FFT) turns the spectrum into the table, which is then normalised to a peak of
// 1 / 1.4142. The table is periodic over its length, so readers may wrap their position.
//
// The random phases come from a generator private to the calling thread (state from 1, times 214013
// plus 2531011, 15 bits out), which no one seeds: successive builds on one thread continue its
// sequence, so a thread's sequence of tables is reproducible.
//
// Slow (an inverse FFT of 262144 points per table, about 2.5 MB of working buffers): build on a
// loading thread, never on the audio thread. One object belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

namespace strumvex
{
class PadSynthTable
{
public:
    static constexpr int kSize = 262144;
    static constexpr int kBins = kSize / 2;

    struct Partial
    {
        float ratio = 1.0f; // frequency as a multiple of the base frequency
        float amplitude = 0.0f;
        float bandwidthCents = 0.0f; // a partial with no bandwidth is left out
    };

    // Allocates the spectrum, the amplitudes and the inverse transform's state.
    PadSynthTable();
    ~PadSynthTable();
    PadSynthTable (const PadSynthTable&) = delete;
    PadSynthTable& operator= (const PadSynthTable&) = delete;

    // Fills out (kSize floats).
    void Build (double sampleRate, const std::vector<Partial>& partials, float baseFrequency, float bandwidthExponent,
                float* out);

    // The next value 0..32767 of the calling thread's phase generator.
    static int NextRandom();
    // Starts the calling thread's phase generator again from its initial state.
    static void ResetRandom();

private:
    struct Fft;
    std::unique_ptr<Fft> fft;
    std::vector<float> spectrum;   // kBins + 1 complex bins, (real, imaginary) pairs
    std::vector<float> amplitudes; // kBins
};
} // namespace strumvex
