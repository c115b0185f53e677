/*
 * Turns a list of partials into a looping table by shaping a magnitude spectrum, giving its bins
 * random phases and running one inverse FFT. Build reuses the object's spectrum and amplitude
 * buffers, clearing the amplitudes first because overlapping partials add up in them. The phases
 * come from per-thread state rather than from the object, so the same partials give a different
 * table on the next call unless ResetRandom runs in between.
 */
#include "dsp/PadSynthTable.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
thread_local uint32_t randomState = 1;
} // namespace

struct PadSynthTable::Fft
{
    kiss_fftr_cfg inverse = kiss_fftr_alloc (kSize, 1, nullptr, nullptr);
    ~Fft() { kiss_fftr_free (inverse); }
};

int PadSynthTable::NextRandom()
{
    // Unsigned arithmetic wraps modulo 2^32, as the generator needs. From state 1 the next state
    // is 2745024, which returns 41.
    randomState = randomState * 214013u + 2531011u;
    return (int) ((randomState >> 16) & 0x7FFF);
}

void PadSynthTable::ResetRandom()
{
    randomState = 1;
}

PadSynthTable::PadSynthTable()
    : fft (std::make_unique<Fft>()), spectrum ((size_t) (2 * (kBins + 1)), 0.0f), amplitudes ((size_t) kBins, 0.0f)
{
}

PadSynthTable::~PadSynthTable() = default;

void PadSynthTable::Build (double sampleRate, const std::vector<Partial>& partials, float baseFrequency,
                           float bandwidthExponent, float* out)
{
    std::fill (amplitudes.begin(), amplitudes.end(), 0.0f);
    const float fs = (float) sampleRate;
    for (const auto& p : partials)
    {
        const float f = p.ratio * baseFrequency;
        // At ratio 1, 1200 cents give a width of one base frequency. An exponent of 0 keeps that
        // width for all ratios, while 1 widens it in proportion.
        const float bandwidthHz = (float) (std::pow (2.0, p.bandwidthCents / 1200.0) - 1.0) * baseFrequency
                                  * std::pow (p.ratio, bandwidthExponent);
        const float fi = f / fs;
        const float bwi = bandwidthHz / (2.0f * fs);
        // A band of no width (or not a number) would divide by zero below and fill the table with
        // NaN: such a partial is left out.
        if (! (bwi > 0.0f) || ! std::isfinite (fi) || ! std::isfinite (bwi) || ! std::isfinite (p.amplitude))
            continue;
        const double lowest = (double) (fi - 4.0f * bwi) * kSize;
        const double highest = (double) (fi + 4.0f * bwi) * kSize;
        if (lowest >= kBins || highest < 0.0)
            continue;
        // The limits are clamped while still doubles, because converting an out-of-range value to
        // int is undefined.
        const int first = lowest < 1.0 ? 0 : (int) lowest;
        const int end = (int) std::min ((double) kBins, std::trunc (highest) + 1.0);
        for (int i = first; i < end; ++i)
        {
            const float x = ((float) i * (1.0f / (float) kSize) - fi) / bwi;
            const float x2 = x * x;
            // The cut lies at |x| of about 3.84, inside the 4 widths scanned. Dividing by bwi
            // keeps a band's total roughly constant as it widens.
            if (x2 <= 14.71280603f)
                amplitudes[(size_t) i] += std::exp (-x2) / bwi * p.amplitude;
        }
    }

    for (int i = 0; i < kBins; ++i)
    {
        // A value is drawn even for an empty bin, so each build consumes kBins of them whatever
        // its partials.
        const float phase = (float) ((double) NextRandom() * (1.0 / 32768.0) * 2.0 * 3.14159265358979);
        spectrum[(size_t) (2 * i)] = std::cos (phase) * amplitudes[(size_t) i];
        spectrum[(size_t) (2 * i + 1)] = std::sin (phase) * amplitudes[(size_t) i];
    }
    spectrum[(size_t) (2 * kBins)] = 0.0f;
    spectrum[(size_t) (2 * kBins + 1)] = 0.0f;
    kiss_fftri (fft->inverse, reinterpret_cast<const kiss_fft_cpx*> (spectrum.data()), out);

    float peak = 0.0f;
    for (int i = 0; i < kSize; ++i)
        peak = std::max (peak, std::abs (out[i]));
    // The floor avoids dividing a silent table by zero and meets the normal divisor at a peak of
    // 1e-5.
    const double divisor = peak < 1e-5f ? 1.4142e-5 : 1.4142 * (double) peak;
    for (int i = 0; i < kSize; ++i)
        out[i] = (float) ((double) out[i] / divisor);
}
} // namespace strumvex
