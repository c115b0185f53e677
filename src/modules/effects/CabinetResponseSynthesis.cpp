/*
 * Turns a seed into a repeatable noise burst under an envelope, and searches for a seed by
 * comparing normalised spectra. The search runs the same synthesis for each candidate, passes it
 * through spectrumOf, and keeps the seed with the smallest weighted error. One STFT and one
 * response buffer serve the whole search. The random draws, the filter and the peak scaling
 * together decide what a seed sounds like, so changing any of them alters cabinets stored as
 * seeds.
 */
#include "modules/effects/CabinetResponseSynthesis.h"

#include "dsp/LadderLowpass.h"
#include "dsp/STFT.h"
#include "dsp/SignalHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace strumvex
{
void SynthesizeImpulseResponse (int kind, uint64_t seed, int C, int rate, double p, double a, double d, double t,
                                double s, juce::AudioBuffer<float>& response)
{
    const auto count = [rate] (double seconds) { return (int) std::floor (seconds * rate + 0.5); };
    const int Np = count (p), Na = count (a), Nd = count (d);
    const int N = count (p + d + t);
    // After Nd samples the envelope has fallen to 0.001^s. The cabinet settings give Nd = 88 and N
    // = 485, so f is about 0.928 and f^88 about 0.0014.
    const double f = std::pow (0.001, 1.0 / ((double) Nd / s));

    // A buffer that is large enough keeps its size, and clear() leaves the surplus silent. The
    // search relies on this to reuse one buffer for its candidates.
    if (response.getNumChannels() < C || response.getNumSamples() < N)
        response.setSize (C, N);
    response.clear();

    juce::Random random ((juce::int64) seed);
    double e = 0.0;
    for (int ch = 0; ch < C; ++ch)
    {
        float* out = response.getWritePointer (ch);
        for (int j = 0; j < N; ++j)
        {
            if (j < Np)
                e = 0.0;
            else if (j < Np + 0.75 * Na)
            {
                const double r = (double) (j - Np) / Na;
                e = r * r * 0.25;
            }
            else if (j < Np + Na)
            {
                // Starts where the rise ends: 0.75 * 0.75 * 0.25 = 0.140625. With Na = 0 neither
                // attack branch is entered, so nothing divides by zero.
                const double q = ((double) (j - Np) - 0.75 * Na) / Na;
                e = 0.140625 - q * q;
            }
            else if (j < Np + Na + Nd)
                e = std::pow (f, (double) (j - Np - Na));
            else if (kind == 1)
            {
                // The decay falls in steps of a hundred samples.
                const int step = (j - Np - Na - Nd) / 100 + Nd;
                // With Nd = 88, samples 88 to 187 get f^88 and the next hundred f^89. For another
                // kind e holds its last decay value, because it is declared outside the loop.
                e = std::pow (f, (double) step);
            }
            out[j] = (float) ((2.0 * random.nextDouble() - 1.0) * e);
        }
    }
    if (kind == 1)
        for (int ch = 0; ch < C; ++ch)
        {
            LadderLowpass filter;
            filter.sampleRate = rate;
            float* out = response.getWritePointer (ch);
            for (int j = 0; j < N; ++j)
                out[j] = (float) filter.Process (out[j], 5000.0, 0.375);
        }
    if (! response.hasBeenCleared())
        for (int ch = 0; ch < response.getNumChannels(); ++ch)
        {
            const float peak = response.getMagnitude (ch, 0, response.getNumSamples());
            if (peak > 1e-5f)
                response.applyGain (ch, 0, response.getNumSamples(), 1.0f / peak);
        }
}

void SynthesizeImpulseResponse (int kind, uint64_t seed, const CabinetSettings& c, juce::AudioBuffer<float>& response)
{
    SynthesizeImpulseResponse (kind, seed, c.channels, c.rate, c.preDelay, c.attack, c.decay, c.tail, c.decayScale, response);
}

namespace
{
void spectrumOf (STFT& stft, const juce::AudioBuffer<float>& response, ResponseSpectrum& out)
{
    float frame[512] = {};
    if (response.getNumChannels() > 0)
    {
        const int n = std::min (response.getNumSamples(), 512);
        std::copy (response.getReadPointer (0), response.getReadPointer (0) + n, frame);
    }
    // A full 512 values go in each time (485 samples and 27 zeros for a cabinet), so a reused stft
    // gets a whole frame per candidate.
    stft.PushSamples (frame, 512, 1.0f);
    out.fill (0.0f);
    stft.ZeroPaddedTransform (out.data(), 255);
    out[255] = 0.0f;
    NormalizeL1 (out.data(), 256, 1.0f);
}
} // namespace

void ComputeResponseSpectrum (const juce::AudioBuffer<float>& response, ResponseSpectrum& out)
{
    STFT stft (512, 512, 0, false);
    spectrumOf (stft, response, out);
}

uint64_t EvolveImpulseResponse (int kind, ResponseSpectrum& target, int seconds, juce::AudioBuffer<float>& response)
{
    NormalizeL1 (target.data(), 256, 1.0f);
    juce::Random random;
    const CabinetSettings settings;
    STFT stft (512, 512, 0, false);
    uint64_t best = 0;
    float bestError = 100000.0f;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const double budget = 1000.0 * seconds;
    if (juce::Time::getMillisecondCounterHiRes() - start < budget)
    {
        for (int tried = 1;; ++tried)
        {
            juce::int64 candidate;
            do
                candidate = random.nextInt64();
            while (candidate < 1);
            SynthesizeImpulseResponse (kind, (uint64_t) candidate, settings, response);
            ResponseSpectrum spectrum;
            spectrumOf (stft, response, spectrum);
            float error = 0.0f;
            for (int i = 0; i < 128; ++i)
            {
                const float diff = spectrum[(size_t) i] - target[(size_t) i];
                // Bin 0 weighs 128 and bin 127 weighs 1: a difference of 0.01 costs 0.0128 in the
                // first and 0.0001 in the last.
                error += (float) (128 - i) * diff * diff;
            }
            if (error < bestError)
            {
                best = (uint64_t) candidate;
                bestError = error;
            }
            // The clock is read once per hundred tries, so the search can overrun its budget by
            // part of a batch.
            if (tried % 100 == 0 && juce::Time::getMillisecondCounterHiRes() - start >= budget)
                break;
        }
    }
    // The buffer holds the last candidate tried, not the best one, so the winner is made again.
    SynthesizeImpulseResponse (kind, best, settings, response);
    return best;
}
} // namespace strumvex
