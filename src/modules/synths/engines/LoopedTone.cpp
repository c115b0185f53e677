/*
 * Sums decaying sine harmonics into a double buffer as long as the region, then shapes the onset,
 * cross-fades the loop's tail, normalises to the wanted peak and rounds into the 16-bit table. The
 * cross-fade runs before the scaling, so both sides of the loop jump get the same gain.
 */
#include "modules/synths/engines/LoopedTone.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
void WriteLoopedTone (std::vector<int16_t>& table, double rate, const ToneRegion& r)
{
    const int size = (int) table.size();
    if (r.position < 0 || r.last >= size || r.last <= r.position || r.loopLength <= 0 || rate <= 0.0)
        return;
    const int count = r.last - r.position + 1;
    const int loopStart = std::max (0, count - 1 - r.loopLength); // relative to position
    const double f0 = 440.0 * std::pow (2.0, (r.root - 69) / 12.0);
    // Upper harmonics stay below 0.45 of the table rate so that none folds back: at 22050 Hz, root
    // 93 is 1760 Hz and 9922.5 / 1760 leaves 5.
    const int harmonics = std::clamp ((int) (0.45 * rate / f0), 1, 24);

    std::vector<double> tone ((size_t) count, 0.0);
    for (int h = 1; h <= harmonics; ++h)
    {
        const double weight = std::pow ((double) h, -1.2 - 1.6 * (1.0 - r.brightness))
                              * (h == 1 ? 1.0 : 0.3 + 0.7 * r.brightness);
        const double decayRate = (1.0 + 0.35 * (h - 1)) / (r.decaySeconds * rate);
        // A rotating phasor keeps the cost at a few multiplications per sample and harmonic.
        const double w = 2.0 * M_PI * f0 * h / rate;
        const double c = std::cos (w), s = std::sin (w);
        double re = std::cos (0.7 * h), im = std::sin (0.7 * h);
        double envelope = weight;
        const double fall = std::exp (-decayRate);
        for (int i = 0; i < count; ++i)
        {
            tone[(size_t) i] += envelope * im;
            const double nre = re * c - im * s;
            im = re * s + im * c;
            re = nre;
            if (i < loopStart)
                envelope *= fall;
            if ((i & 1023) == 1023)
            {
                // Rounding slowly changes the phasor's length, so it is pulled back to 1 every
                // 1024 samples.
                const double m = std::sqrt (re * re + im * im);
                re /= m;
                im /= m;
            }
        }
    }
    // A short onset so the first sample is not a step from silence.
    const int attack = std::min (count, (int) (0.002 * rate) + 1);
    for (int i = 0; i < attack; ++i)
        tone[(size_t) i] *= (double) i / attack;
    // The loop's tail turns into the samples one loop earlier, reaching them exactly at `last`.
    const int fade = std::min (r.loopLength / 4, std::max (1, (int) (0.05 * rate)));
    // At k = fade, x is 1 and the last sample becomes a copy of the one loopLength before it. The
    // fade spans at most a quarter of the loop, so it never reads a sample it has already changed.
    for (int k = 0; k <= fade; ++k)
    {
        const int i = count - 1 - fade + k;
        const int earlier = i - r.loopLength;
        if (i < 0 || earlier < 0)
            continue;
        const double x = (double) k / fade;
        tone[(size_t) i] = tone[(size_t) i] * (1.0 - x) + tone[(size_t) earlier] * x;
    }
    // The non-zero floor keeps the division below defined for an all-zero tone.
    double peak = 1e-12;
    for (double v : tone)
        peak = std::max (peak, std::abs (v));
    const double scale = r.level * 32767.0 / peak;
    for (int i = 0; i < count; ++i)
        table[(size_t) (r.position + i)] = (int16_t) std::lround (std::clamp (tone[(size_t) i] * scale, -32767.0, 32767.0));
}
} // namespace strumvex
