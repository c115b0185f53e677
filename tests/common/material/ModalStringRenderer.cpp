/*
 * Renders a phrase as a sum of decaying or sustained sine partials. The notes are added one after
 * another into a double buffer, which then runs once through a bank of body resonances and is
 * narrowed to float at the end. Each note has its own random sequence made from the seed and its
 * index in the phrase, so notes appended to a phrase leave the earlier ones unchanged. Within a
 * note the order of the draws is part of the result: adding, dropping or moving a draw changes
 * everything drawn after it.
 */
#include "common/material/ModalStringRenderer.h"

#include "common/material/MaterialRandom.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace strumvex::test
{
namespace
{
constexpr double pi = std::numbers::pi;
constexpr double ln1000 = 6.907755278982137; // a 60 dB decay in nepers
constexpr std::size_t block = 32;
// For an 82.4 Hz guitar note 60 partials reach only about 5.8 kHz, so on low notes this limit ends
// the series before the 12 kHz ceiling does.
constexpr int maxPartials = 60;

// One body mode. The gain is linear and is added on top of the dry signal: 1.5 makes the level at
// the mode's centre about 2.5 times the input.
struct Resonance
{
    double hz, q, gain;
};

// A constant-peak band-pass (0 dB at its centre).
struct BandPass
{
    // The numerator is b0, 0, -b0, which is why only b0 is kept. The filter history starts at
    // silence, so an instance serves one signal, fed in order.
    double b0 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    BandPass (double hz, double q, double sampleRate)
    {
        const double w = 2.0 * pi * hz / sampleRate;
        const double alpha = std::sin (w) / (2.0 * q);
        b0 = alpha / (1.0 + alpha);
        a1 = -2.0 * std::cos (w) / (1.0 + alpha);
        a2 = (1.0 - alpha) / (1.0 + alpha);
    }

    double process (double x)
    {
        const double y = b0 * (x - x2) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct Voice
{
    bool bowed = false;
    // clang-format off
    double level = 0.1;       // root-sum-square of the partial amplitudes
    double brightness = 3000; // partials fall off above this many Hz
    double t60 = 5.0;         // of the fundamental, plucked notes
    double highDamping = 1.0; // extra decay in nepers per second at 1 kHz, growing with f^2
    double attack = 0.001;    // seconds
    double release = 0.08;    // seconds of T60 after the offset
    // clang-format on
    double vibratoRate = 0, vibratoDepth = 0, vibratoPhase = 0; // Hz, semitones, radians
};

// Draws from the note's sequence before addNote does: once for a pluck, four times for a bowed
// note.
Voice voiceFor (ModalStringRenderer::Instrument instrument, double f0, double velocity, MaterialRandom& random)
{
    Voice v;
    switch (instrument)
    {
        case ModalStringRenderer::Instrument::guitar:
            v.level = 0.12 * velocity;
            v.brightness = 800.0 + 3000.0 * velocity;
            // Higher notes ring shorter. At 82.4 Hz the T60 is 7 s, two octaves up it is 7 *
            // 0.25^0.4, about 4 s, each varied by up to 15 percent.
            v.t60 = 7.0 * std::pow (82.4 / f0, 0.4) * random.between (0.85, 1.15);
            v.highDamping = 0.8;
            break;
        case ModalStringRenderer::Instrument::bass:
            v.level = 0.15 * velocity;
            v.brightness = 400.0 + 1500.0 * velocity;
            v.t60 = 9.0 * std::pow (41.2 / f0, 0.3) * random.between (0.85, 1.15);
            v.highDamping = 1.2;
            break;
        case ModalStringRenderer::Instrument::bowed:
            v.bowed = true;
            v.level = 0.1 * velocity;
            v.brightness = 2500.0;
            v.attack = random.between (0.08, 0.16);
            v.release = 0.15;
            v.vibratoRate = random.between (4.8, 6.2);
            v.vibratoDepth = random.between (0.15, 0.3);
            v.vibratoPhase = random.between (0.0, 2.0 * pi);
            break;
    }
    return v;
}

std::vector<Resonance> bodyOf (ModalStringRenderer::Instrument instrument)
{
    switch (instrument)
    {
        case ModalStringRenderer::Instrument::guitar:
            return { { 100.0, 10.0, 1.5 }, { 205.0, 12.0, 1.0 }, { 410.0, 8.0, 0.6 }, { 2800.0, 1.5, 0.4 } };
        case ModalStringRenderer::Instrument::bass:
            return { { 60.0, 6.0, 1.5 }, { 120.0, 8.0, 0.8 }, { 320.0, 5.0, 0.5 } };
        case ModalStringRenderer::Instrument::bowed:
            return { { 275.0, 12.0, 1.2 }, { 450.0, 10.0, 1.0 }, { 1000.0, 3.0, 0.5 }, { 2600.0, 2.0, 0.7 } };
    }
    return {};
}
} // namespace

double ModalStringRenderer::inharmonicity() const
{
    switch (instrument)
    {
        case Instrument::guitar: return 1.0e-4;
        case Instrument::bass: return 2.0e-4;
        case Instrument::bowed: return 0.0;
    }
    return 0.0;
}

std::vector<float> ModalStringRenderer::render (const Phrase& phrase, double sampleRate) const
{
    std::vector<double> mix (samplesIn (phrase.duration, sampleRate), 0.0);
    for (std::size_t i = 0; i < phrase.notes.size(); ++i)
        addNote (phrase.notes[i], i, sampleRate, mix);
    applyBody (mix, sampleRate);
    return std::vector<float> (mix.begin(), mix.end());
}

// Adds the note onto what `out` already holds, so overlapping notes sum.
void ModalStringRenderer::addNote (const PhraseNote& note, std::size_t index, double sampleRate, std::vector<double>& out) const
{
    const SampleSpan span (note, sampleRate, releaseTail, out.size());
    if (span.empty())
        return;
    const std::size_t start = span.start, end = span.end, releaseAt = span.release;

    MaterialRandom random (seed, index);
    const double velocity = std::clamp ((double) note.velocity, 0.0, 1.0);
    const double f0 = noteFrequency (note.note);
    const Voice voice = voiceFor (instrument, f0, velocity, random);
    const double b = inharmonicity();

    // Partials up to the highest pitch the note reaches stay below 0.45 of the sample rate (and
    // below 12 kHz, where a string has little left).
    const double highest = noteFrequency (note.note + note.highestBend() + voice.vibratoDepth);
    // The 12 kHz limit is the lower one at sample rates above about 26.7 kHz; at 22.05 kHz the
    // ceiling is 9922.5 Hz.
    const double ceiling = std::min (0.45 * sampleRate, 12000.0);
    std::vector<double> stretch, amplitude, decay;
    std::vector<std::complex<double>> phasor;
    const double position = random.between (0.1, 0.22);
    for (int k = 1; k <= maxPartials; ++k)
    {
        // With B = 1e-4 partial 20 lies at 20 * sqrt(1.04), about 20.4 times f0. The factor grows
        // with k, so the first partial over the ceiling ends the loop.
        const double s = k * std::sqrt (1.0 + b * k * k);
        if (highest * s >= ceiling)
            break;
        const double hz = f0 * s;
        double a = 1.0 / k / std::sqrt (1.0 + (hz / voice.brightness) * (hz / voice.brightness));
        // A partial with a node at the plucking point is not excited: at position 0.2 the fifth
        // partial gets sin(pi), practically nothing.
        if (! voice.bowed)
            a *= std::abs (std::sin (pi * k * position));
        a *= 1.0 + 0.2 * random.bipolar();
        // Nepers per second. The first term alone takes the amplitude down by a factor of 1000 in
        // t60 seconds.
        const double sigma = voice.bowed ? 0.0 : ln1000 / voice.t60 + voice.highDamping * (hz / 1000.0) * (hz / 1000.0);
        stretch.push_back (s);
        amplitude.push_back (a);
        decay.push_back (std::exp (-sigma / sampleRate));
        phasor.push_back (std::polar (1.0, random.between (0.0, 2.0 * pi)));
    }
    double sumSquares = 0.0;
    for (double a : amplitude)
        sumSquares += a * a;
    // No partial fits when the fundamental is already above the ceiling; the scaling below would
    // then divide by zero.
    if (sumSquares <= 0.0)
        return;
    // Scales the root-sum-square to voice.level, so the loudness does not depend on how many
    // partials fit.
    for (double& a : amplitude)
        a *= voice.level / std::sqrt (sumSquares);

    // The gain falls 60 dB in voice.release seconds. Even the bowed release of 0.15 s is 120 dB
    // down when the span ends 0.3 s after the offset, so the cut is not heard.
    const double releaseStep = std::exp (-ln1000 / (voice.release * sampleRate));
    const double noiseLevel = 0.03 * voice.level;
    double releaseGain = 1.0;
    std::vector<std::complex<double>> rotation (stretch.size());
    // The pitch is held for a block of 32 samples, which saves the trigonometry per sample. The
    // phasors carry over from block to block, so a pitch change bends the wave without a jump in
    // phase.
    for (std::size_t blockStart = start; blockStart < end; blockStart += block)
    {
        const std::size_t blockEnd = std::min (end, blockStart + block);
        // The pitch of the block's middle: bend plus vibrato that fades in from 0.2 to 0.5 s.
        const double t = ((double) (blockStart + blockEnd) / 2.0 - (double) start) / sampleRate;
        double semitones = note.bendAt (t);
        if (voice.vibratoDepth > 0.0)
            semitones += voice.vibratoDepth * std::clamp ((t - 0.2) / 0.3, 0.0, 1.0)
                         * std::sin (2.0 * pi * voice.vibratoRate * t + voice.vibratoPhase);
        const double w = 2.0 * pi * f0 * std::exp2 (semitones / 12.0) / sampleRate;
        for (std::size_t k = 0; k < stretch.size(); ++k)
            rotation[k] = std::polar (1.0, w * stretch[k]);

        for (std::size_t n = blockStart; n < blockEnd; ++n)
        {
            const double age = (double) (n - start) / sampleRate;
            // A bowed note swells along half a cosine, flat at both ends; a pluck rises in a
            // straight line over 1 ms.
            double envelope = age < voice.attack ? (voice.bowed ? 0.5 - 0.5 * std::cos (pi * age / voice.attack) : age / voice.attack) : 1.0;
            if (n >= releaseAt)
                releaseGain *= releaseStep;
            envelope *= releaseGain;
            double sum = 0.0;
            for (std::size_t k = 0; k < stretch.size(); ++k)
            {
                // The phasor holds only the phase and amplitude[k] the decaying size, so the
                // phasor's length can be reset below without losing the decay.
                sum += amplitude[k] * phasor[k].imag();
                amplitude[k] *= decay[k];
                phasor[k] *= rotation[k];
            }
            if (voice.bowed)
                sum += noiseLevel * random.bipolar(); // the bow's hiss
            out[n] += envelope * sum;
        }
        // Repeated multiplication lets rounding errors move the length away from 1; this brings it
        // back once per block.
        for (auto& z : phasor)
            z /= std::abs (z);
    }
}

void ModalStringRenderer::applyBody (std::vector<double>& signal, double sampleRate) const
{
    std::vector<BandPass> filters;
    std::vector<double> gains;
    // A resonance too near half the sample rate is left out. Filters and gains are filled together
    // and share their index.
    for (const Resonance& r : bodyOf (instrument))
        if (r.hz < 0.45 * sampleRate)
        {
            filters.emplace_back (r.hz, r.q, sampleRate);
            gains.push_back (r.gain);
        }
    for (double& x : signal)
    {
        // The filters run side by side: each gets the dry x, not the sum so far, so their order
        // does not matter.
        double y = x;
        for (std::size_t i = 0; i < filters.size(); ++i)
            y += gains[i] * filters[i].process (x);
        x = y;
    }
}

} // namespace strumvex::test
