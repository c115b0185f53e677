#include "common/material/PluckedStringRenderer.h"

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
constexpr int dispersionStages = 2;
constexpr std::size_t tuningBlock = 16;

// Phase delays in samples at `w` radians per sample.
double onePoleDelay (double p, double w) { return std::atan2 (p * std::sin (w), 1.0 - p * std::cos (w)) / w; }

double onePoleGain (double p, double w) { return (1.0 - p) / std::abs (std::complex<double> (1.0 - p * std::cos (w), p * std::sin (w))); }

double allPassDelay (double a, double w)
{
    const std::complex<double> e = std::polar (1.0, -w);
    return -std::arg ((a + e) / (1.0 + a * e)) / w;
}

// Third-order Lagrange interpolation over taps at delays floor(D) - 1 .. floor(D) + 2.
void lagrangeTaps (double fraction, double h[4])
{
    const double d = 1.0 + fraction;
    h[0] = -(d - 1.0) * (d - 2.0) * (d - 3.0) / 6.0;
    h[1] = d * (d - 2.0) * (d - 3.0) / 2.0;
    h[2] = -d * (d - 1.0) * (d - 3.0) / 2.0;
    h[3] = d * (d - 1.0) * (d - 2.0) / 6.0;
}

double lagrangeDelay (double delay, double w)
{
    const double base = std::floor (delay);
    double h[4];
    lagrangeTaps (delay - base, h);
    std::complex<double> response;
    for (int i = 0; i < 4; ++i)
        response += h[i] * std::polar (1.0, -w * i);
    return base - 1.0 - std::arg (response) / w;
}

// Bisection on a function that rises with its argument over [low, high].
template <typename F>
double solveRising (F f, double target, double low, double high)
{
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (low + high);
        (f (mid) < target ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

// One string: the loop's filters and how to tune its delay line to a frequency.
struct StringLoop
{
    double sampleRate = 44100.0;
    double loopGain = 0.99;  // per trip around the loop at the fundamental
    double lossPole = 0.0;   // one-pole low-pass in the loop: higher damps high partials faster
    double dispersion = 0.0; // coefficient of each first-order all-pass stage (negative: stretched)

    double filterDelay (double w) const
    {
        return onePoleDelay (lossPole, w) + dispersionStages * allPassDelay (dispersion, w);
    }

    // The delay-line delay that makes the whole loop one period of `hz`.
    double delayFor (double hz) const
    {
        const double w = 2.0 * pi * hz / sampleRate;
        const double rest = sampleRate / hz - filterDelay (w);
        double delay = std::max (2.0, rest);
        for (int i = 0; i < 4; ++i)
            delay = std::max (2.0, delay + rest - lagrangeDelay (delay, w));
        return delay;
    }

    // High partials die out over `highT60` seconds at `highHz`; the fundamental over `t60`.
    void designLoss (double f0, double t60, double highHz, double highT60)
    {
        loopGain = std::pow (10.0, -3.0 / (f0 * t60));
        const double w = 2.0 * pi * highHz / sampleRate;
        const double wanted = std::exp (-ln1000 / (highT60 * f0)) / loopGain;
        lossPole = wanted >= 1.0 ? 0.0 : solveRising ([w] (double p) { return -onePoleGain (p, w); }, -wanted, 0.0, 0.95);
    }

    // Partial k lands near k f0 sqrt(1 + B k^2) / sqrt(1 + B), matched exactly at one partial.
    void designDispersion (double f0, double b)
    {
        const int k = std::clamp ((int) (0.3 * sampleRate / f0), 2, 8);
        const double w1 = 2.0 * pi * f0 / sampleRate;
        const double stretch = std::sqrt (1.0 + b * k * k) / std::sqrt (1.0 + b);
        const double wk = w1 * k * stretch;
        dispersion = 0.0;
        if (wk >= 0.9 * pi)
            return;
        // The loop must be shorter at partial k than at the fundamental by this many samples.
        const double wanted = sampleRate / f0 * (1.0 - 1.0 / stretch) - (onePoleDelay (lossPole, w1) - onePoleDelay (lossPole, wk));
        if (wanted <= 0.0)
            return;
        const auto drop = [&] (double minusA) {
            return dispersionStages * (allPassDelay (-minusA, w1) - allPassDelay (-minusA, wk));
        };
        dispersion = -solveRising (drop, wanted, 0.0, 0.97);
    }
};

struct AllPass
{
    double a = 0.0, x1 = 0.0, y1 = 0.0;

    double process (double x)
    {
        const double y = a * x + x1 - a * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

// The pluck: a smooth pulse (narrower, so brighter, when played harder) with some noise, minus
// itself delayed by the pluck position's share of the period, which removes the partials that have
// a node there. Scaled to a peak of `height`.
std::vector<double> excitation (double f0, double sampleRate, double velocity, double height, MaterialRandom& random)
{
    const double position = random.between (0.1, 0.22);
    const auto width = (std::size_t) std::max (2.0, std::round (sampleRate * (0.0012 - 0.0009 * velocity)));
    const auto comb = (std::size_t) std::max (1.0, std::round (position * sampleRate / f0));
    std::vector<double> pulse (width);
    for (std::size_t n = 0; n < width; ++n)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * pi * ((double) n + 0.5) / (double) width);
        pulse[n] = window * (1.0 + 0.3 * random.bipolar());
    }
    std::vector<double> e (width + comb, 0.0);
    double peak = 0.0;
    for (std::size_t n = 0; n < e.size(); ++n)
    {
        e[n] = (n < width ? pulse[n] : 0.0) - (n >= comb && n - comb < width ? pulse[n - comb] : 0.0);
        peak = std::max (peak, std::abs (e[n]));
    }
    for (double& x : e)
        x *= height / peak;
    return e;
}

// The pick's own click: a few milliseconds of high-passed, quickly fading noise.
std::vector<double> pickNoise (double sampleRate, double level, MaterialRandom& random)
{
    std::vector<double> noise (samplesIn (0.004, sampleRate));
    double previous = 0.0;
    for (std::size_t n = 0; n < noise.size(); ++n)
    {
        const double r = random.bipolar();
        noise[n] = level * (r - previous) * std::exp (-(double) n / (0.001 * sampleRate));
        previous = r;
    }
    return noise;
}
} // namespace

std::vector<float> PluckedStringRenderer::render (const Phrase& phrase, double sampleRate) const
{
    std::vector<float> out (samplesIn (phrase.duration, sampleRate), 0.0f);
    for (std::size_t i = 0; i < phrase.notes.size(); ++i)
        addNote (phrase.notes[i], i, sampleRate, out);
    return out;
}

void PluckedStringRenderer::addNote (const PhraseNote& note, std::size_t index, double sampleRate, std::vector<float>& out) const
{
    const SampleSpan span (note, sampleRate, releaseTail, out.size());
    if (span.empty())
        return;
    const std::size_t start = span.start, end = span.end, release = span.release;

    MaterialRandom random (seed, index);
    const double velocity = std::clamp ((double) note.velocity, 0.0, 1.0);
    const double f0 = noteFrequency (note.note);

    StringLoop loop;
    loop.sampleRate = sampleRate;
    const double t60 = 8.0 * std::pow (82.4 / f0, 0.42) * random.between (0.85, 1.15);
    loop.designLoss (f0, t60, std::min (5000.0, 0.4 * sampleRate), std::min (t60, 0.6));
    loop.designDispersion (f0, inharmonicity);
    const double dampedGain = std::pow (10.0, -3.0 / (f0 * 0.08));
    const double dampingStep = 1.0 - std::exp (-1.0 / (0.004 * sampleRate));

    const std::vector<double> pluck = excitation (f0, sampleRate, velocity, 0.25 * velocity, random);
    const std::vector<double> click = pickNoise (sampleRate, 0.03 * velocity, random);

    // The delay line holds the longest period the bend reaches, plus the interpolator's taps.
    const double longest = sampleRate / noteFrequency (note.note + note.lowestBend()) + 8.0;
    std::size_t size = 1;
    while ((double) size < longest)
        size <<= 1;
    std::vector<double> line (size, 0.0);
    const std::size_t mask = size - 1;
    std::size_t write = 0;

    const auto delayAt = [&] (std::size_t sample) {
        const double t = (double) (sample - start) / sampleRate;
        return loop.delayFor (f0 * std::exp2 (note.bendAt (t) / 12.0));
    };

    double gain = loop.loopGain;
    double lossState = 0.0;
    AllPass stages[dispersionStages];
    for (AllPass& s : stages)
        s.a = loop.dispersion;

    double delay = delayAt (start);
    for (std::size_t blockStart = start; blockStart < end; blockStart += tuningBlock)
    {
        const std::size_t blockEnd = std::min (end, blockStart + tuningBlock);
        const double nextDelay = note.bend.empty() ? delay : delayAt (blockEnd);
        for (std::size_t n = blockStart; n < blockEnd; ++n)
        {
            const double d = delay + (nextDelay - delay) * (double) (n - blockStart) / (double) (blockEnd - blockStart);
            const double base = std::floor (d);
            double h[4];
            lagrangeTaps (d - base, h);
            const auto first = (std::size_t) base - 1;
            double y = 0.0;
            for (std::size_t i = 0; i < 4; ++i)
                y += h[i] * line[(write - first - i) & mask];

            if (n >= release)
                gain += (dampedGain - gain) * dampingStep;
            lossState = gain * (1.0 - loop.lossPole) * y + loop.lossPole * lossState;
            y = lossState;
            for (AllPass& s : stages)
                y = s.process (y);

            const std::size_t age = n - start;
            if (age < pluck.size())
                y += pluck[age];
            line[write] = y;
            write = (write + 1) & mask;

            out[n] += (float) (y + (age < click.size() ? click[age] : 0.0));
        }
        delay = nextDelay;
    }
}

} // namespace strumvex::test
