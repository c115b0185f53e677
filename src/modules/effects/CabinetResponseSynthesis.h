#pragma once
// Short speaker-cabinet impulse responses made from a 64-bit seed (noise under a fast decay and a much
// slower tail, darkened by the ladder low-pass, peak 1), their 256-value spectra, and the search for a
// seed whose spectrum comes closest to a liked one. Allocates and runs for up to its time budget:
// drawing thread only.
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace strumvex
{
constexpr uint64_t DefaultCabinetSeed = 0x64086C6701029AE4ull;

// The settings every cabinet uses: 1 channel at 44100 Hz, no pre-delay or attack, 2 ms decay, 9 ms
// tail, decay scale 0.95 in single precision.
struct CabinetSettings
{
    int channels = 1;
    int rate = 44100;
    double preDelay = 0.0, attack = 0.0, decay = 0.002, tail = 0.009;
    double decayScale = (double) 0.95f;
};

using ResponseSpectrum = std::array<float, 256>;

void SynthesizeImpulseResponse (int kind, uint64_t seed, int channels, int rate, double preDelay, double attack,
                                double decay, double tail, double decayScale, juce::AudioBuffer<float>& response);
void SynthesizeImpulseResponse (int kind, uint64_t seed, const CabinetSettings& settings, juce::AudioBuffer<float>& response);

/** Magnitudes of the first 512 samples of channel 0 (zero-padded), bins 0..254, bin 255 = 0, the
    absolute values summing to 1. */
void ComputeResponseSpectrum (const juce::AudioBuffer<float>& response, ResponseSpectrum& out);

/** Tries random seeds for the time budget (in batches of 100) and returns the one whose spectrum comes
    closest to target (low bins weigh most); its response is left in the buffer. target is normalised
    in place. */
uint64_t EvolveImpulseResponse (int kind, ResponseSpectrum& target, int seconds, juce::AudioBuffer<float>& response);
} // namespace strumvex
