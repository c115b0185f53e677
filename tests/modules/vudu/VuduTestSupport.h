#pragma once
// What the Vudu tests share: blocks of audio on a bus, a scripted voice frame stepped block by block,
// and a synthetic plucked note of eight harmonics.
#include "modules/common/MachineTestKit.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace strumvex::test
{
inline constexpr int kVuduBlock = 128;

// Puts n samples on a mono bus.
inline void fillMono (AudioBus& bus, const float* samples, int n)
{
    MonoBlock& mono = bus.MakeMono();
    bus.layout = AudioBus::kMono;
    bus.sampleCount = n;
    mono.count = n;
    std::fill (std::begin (mono.samples), std::end (mono.samples), 0.0f);
    std::copy_n (samples, n, mono.samples);
}

// A plucked string of eight harmonics (amplitude 1/h, the fundamental falling by `decay` nepers a
// second and upper harmonics faster), peak about `level`, zero from `damp` seconds on when damp > 0.
inline std::vector<float> eightHarmonicPluck (double f0, double seconds, double rate, double level = 0.5,
                                              double damp = 0.0, double decay = 2.5)
{
    constexpr double kPi = 3.141592653589793;
    std::vector<float> out ((size_t) (seconds * rate));
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        if (damp > 0.0 && t >= damp)
            break;
        double x = 0.0;
        for (int h = 1; h <= 8; ++h)
            x += std::sin (2.0 * kPi * h * f0 * t) / h * std::exp (-t * decay * (0.7 + 0.3 * h));
        out[i] = (float) (level / 2.0 * x);
    }
    return out;
}

// The level in dB of each 128-sample block (RMS), -200 for silence.
inline std::vector<double> blockLevels (const std::vector<float>& signal)
{
    std::vector<double> levels;
    for (size_t b = 0; b + kVuduBlock <= signal.size(); b += kVuduBlock)
    {
        double sum = 0.0;
        for (size_t i = b; i < b + kVuduBlock; ++i)
            sum += (double) signal[i] * signal[i];
        const double rms = std::sqrt (sum / kVuduBlock);
        levels.push_back (rms > 0.0 ? 20.0 * std::log10 (rms) : -200.0);
    }
    return levels;
}

// Seconds from the loudest block until the level first stays below peak + dropDb; -1 when it never does.
inline double timeToDrop (const std::vector<double>& levels, double dropDb, double rate)
{
    const auto peak = std::max_element (levels.begin(), levels.end());
    for (auto it = peak; it != levels.end(); ++it)
        if (*it < *peak + dropDb)
            return (double) (it - peak) * kVuduBlock / rate;
    return -1.0;
}
// The magnitude of the DFT of the last n samples of signal at hz (not normalised).
inline double TailMagnitudeAt (const std::vector<float>& signal, size_t n, double hz, double rate)
{
    constexpr double kPi = 3.141592653589793;
    double re = 0.0, im = 0.0;
    const size_t start = signal.size() - n;
    for (size_t i = 0; i < n; ++i)
    {
        re += signal[start + i] * std::cos (2.0 * kPi * hz * (double) i / rate);
        im += signal[start + i] * std::sin (2.0 * kPi * hz * (double) i / rate);
    }
    return std::sqrt (re * re + im * im);
}
} // namespace strumvex::test
