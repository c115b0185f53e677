/*
 * Turns a magnitude spectrum into eleven harmonic amplitudes, and those into a level and a
 * brightness. The spectrum entry points all run through Sample, which reads each harmonic with
 * Interpolated and sums the scaled values. UpdateVoiceFromSpectrum then passes the records and the
 * level on to the voice, which asks back here for its brightness. No state is kept between calls.
 */
#include "modules/framework/voice/HarmonicMeasurement.h"

#include "modules/framework/voice/PitchFrequency.h"

#include <cmath>

namespace strumvex
{
namespace
{
float Brightness (const float* amplitudes) // amplitudes of harmonics 1 to 11
{
    double sum = 0.0, weighted = 0.0;
    for (int k = 1; k <= kNumPartials; ++k)
    {
        // The fourth root lifts weak harmonics, so a strong fundamental does not swamp the
        // centroid: amplitudes 1 and 0.0001 weigh 1 and 0.1.
        const double r = std::sqrt (std::sqrt ((double) amplitudes[k - 1]));
        sum += r;
        weighted += k * r;
    }
    // Silence has no centroid; leaving here avoids dividing by zero.
    if (sum <= 1e-8)
        return 0.0f;
    return (float) std::max (0.0, (weighted / sum - 4.0) * 0.5);
}

// The interpolated magnitude at harmonic k of f, or a negative number when the harmonic cannot be read
// from the spectrum. Only harmonics below 20 kHz are read; the caller has checked f.
double Interpolated (const float* spectrum, int numBins, float f, double binsPerHz, int k)
{
    const float x = (float) ((double) f * binsPerHz * k);
    // Bin i + 1 is read below, so the last bin is already out of reach. The negated test also
    // turns away a NaN, which must not reach the cast to int.
    if (! (x >= 0.0f) || x >= (float) (numBins - 1))
        return -1.0;
    // At x = 10.25, i is 10 and w is 0.75: three quarters of bin 10 plus a quarter of bin 11.
    const int i = (int) x;
    const float w = (float) i - x + 1.0f;
    return (double) spectrum[i] * w + (double) spectrum[i + 1] * (1.0f - w);
}

bool Measurable (float f)
{
    return f > 0.0f && std::isfinite (f);
}

float Sample (float f, const float* a, const float* b, int numBins, double binsPerHz, double scale, Partial* out)
{
    const bool measurable = Measurable (f) && a != nullptr;
    double sum = 0.0;
    for (int k = 1; k <= kNumPartials; ++k)
    {
        float value = 0.0f;
        if (measurable && (float) k * f < 20000.0f)
        {
            double v = Interpolated (a, numBins, f, binsPerHz, k);
            if (b != nullptr)
                v = std::max (v, Interpolated (b, numBins, f, binsPerHz, k));
            // The -1 of an unreadable harmonic stops here and leaves the value at 0.
            if (v >= 0.0)
                value = (float) (v * scale);
        }
        sum += value;
        if (out != nullptr)
        {
            // The frequency is recorded even for a harmonic too high to be read; just its
            // amplitudes are 0 then.
            out[k - 1].frequency = measurable ? (double) k * f : 0.0;
            out[k - 1].smoothedAmplitude = value;
            out[k - 1].amplitude = value;
        }
    }
    return (float) (200.0 * std::sqrt (sum));
}
} // namespace

float BrightnessOfAmplitudes (const float a[12])
{
    return Brightness (a + 1);
}

float BrightnessOfPartials (const Partial p[kNumPartials])
{
    float amplitudes[kNumPartials];
    for (int k = 0; k < kNumPartials; ++k)
        amplitudes[k] = p[k].amplitude;
    return Brightness (amplitudes);
}

float MeasureHarmonics (float frequency, const float* spectrum, int numBins, double binsPerHz, double scale,
                        Partial* out)
{
    return Sample (frequency, spectrum, nullptr, numBins, binsPerHz, scale, out);
}

float MeasureHarmonicsMax (const OstinelFrame::Voice& voice, const float* spectrumA, const float* spectrumB,
                           int numBins, double binsPerHz, double scale, Partial* out)
{
    const float f = (float) PitchToFrequency (voice.GetPitch());
    return Sample (f, spectrumA, spectrumB, numBins, binsPerHz, scale, out);
}

void UpdateVoiceFromSpectrum (OstinelFrame::Voice& voice, float pitch, const float* spectrum, int numBins,
                              float binsPerHz, float scale, float riseFactor)
{
    Partial measured[kNumPartials];
    const float f = (float) PitchToFrequency (pitch);
    const float level = Sample (f, spectrum, nullptr, numBins, binsPerHz, scale, measured);
    voice.UpdateFromPartials (pitch, level, measured, riseFactor);
}
} // namespace strumvex
