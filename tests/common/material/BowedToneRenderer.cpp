/*
 * Renders a phrase by adding each note's harmonics and bow noise into one shared buffer, so
 * overlapping notes sum without limiting. Each note gets its own random generator and its own
 * harmonic phases, so draws made for one note do not shift another's. Pitch is worked out anew for
 * every sample from the note, its bend and the vibrato, then drives the phases.
 */
#include "common/material/BowedToneRenderer.h"

#include "common/material/MaterialRandom.h"

#include <algorithm>
#include <cmath>

namespace strumvex::test
{
std::vector<float> BowedToneRenderer::render (const Phrase& phrase, double rate) const
{
    std::vector<float> out (samplesIn (phrase.duration, rate), 0.0f);
    for (std::size_t index = 0; index < phrase.notes.size(); ++index)
    {
        const PhraseNote& note = phrase.notes[index];
        const SampleSpan span (note, rate, style.releaseSeconds, out.size());
        if (span.empty())
            continue;
        MaterialRandom random (seed, index);
        // Drawn before the per-sample noise; changing the order or number of draws changes the
        // samples a seed gives.
        const double vibratoPhase = random.uniform() * 2.0 * M_PI;
        double phase[64] {};
        const double amplitude = 0.3 * note.velocity / 1.7; // the 1/k series sums to about 1.7 at its crest
        for (std::size_t n = span.start; n < span.end; ++n)
        {
            const double t = (double) (n - span.start) / rate;
            const double vibrato = style.vibratoCents / 100.0 * std::sin (2.0 * M_PI * style.vibratoHz * t + vibratoPhase);
            const double f0 = noteFrequency (note.note + note.bendAt (t) + vibrato);
            double envelope = std::min (1.0, t / style.attackSeconds);
            // Smoothstep: a quarter of the way through the attack the level is 0.0625 * 2.5, about
            // 0.16.
            envelope = envelope * envelope * (3.0 - 2.0 * envelope);
            if (n >= span.release)
                envelope *= std::max (0.0, 1.0 - (double) (n - span.release) / (style.releaseSeconds * rate));
            double sample = 0.0;
            // Stopping at 0.45 of the rate prevents aliasing: 440 Hz at 44100 Hz gets 45
            // harmonics.
            for (int k = 1; k <= 64 && k * f0 < 0.45 * rate; ++k)
            {
                // Phase is accumulated because the pitch moves; computing it from t times the
                // current frequency would make it jump. Each step stays below one turn, so a
                // single subtraction wraps it.
                phase[k - 1] += 2.0 * M_PI * k * f0 / rate;
                if (phase[k - 1] > 2.0 * M_PI)
                    phase[k - 1] -= 2.0 * M_PI;
                const double rollOff = 1.0 / (1.0 + std::pow (k * f0 / 4000.0, 2.0));
                sample += std::sin (phase[k - 1]) / k * rollOff;
            }
            const double bowNoise = style.noise * (2.0 * random.uniform() - 1.0);
            out[n] += (float) (amplitude * envelope * (sample + bowNoise));
        }
    }
    return out;
}
} // namespace strumvex::test
