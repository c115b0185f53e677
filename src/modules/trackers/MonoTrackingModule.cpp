/*
 * Turns one block of a string's audio into a short list of spectral peaks for the base class's
 * TrackPeaks. Process filters the input, feeds both STFTs, scales the results into shortSpectrum
 * and longSpectrum, then picks, sorts and trims the peaks. SpectrumAt and LongSpectrumAt read
 * those two arrays, so they answer for the latest block processed. Prepare has to come before
 * Process, because the filter coefficients start at zero.
 */
#include "modules/trackers/MonoTrackingModule.h"

#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "dsp/STFT.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr int kWindowType = 6;

uint32_t shortLength (float w) { return (uint32_t) std::max (1.0f, std::floor (w + 0.5f)); }
// Twice the short window, rounded, but never longer than the transform it is padded to.
uint32_t longLength (float w)
{
    return (uint32_t) std::clamp (std::floor (2.0f * w + 0.5f), 1.0f, (float) MonoTrackingModule::kFftSize);
}

// Fits a parabola through three neighbouring values. For 1, 3, 2 the denominator is -3, so the top
// lies 0.17 of a bin to the right with a height of about 3.04. Returns false when either result is
// infinite or NaN.
bool parabola (float y0, float y1, float y2, float& offset, float& vertex)
{
    const float denominator = y0 - 2.0f * y1 + y2;
    offset = denominator != 0.0f ? 0.5f * (y0 - y2) / denominator : 0.0f;
    vertex = y1 - 0.25f * (y0 - y2) * offset;
    return std::isfinite (offset) && std::isfinite (vertex);
}
} // namespace

MonoTrackingModule::MonoTrackingModule (ModuleAPI& moduleApi, int lowest, float w)
    : MinimalTrackingModule (moduleApi, lowest, 2),
      shortStft (std::make_unique<STFT> (std::min (shortLength (w), (uint32_t) kFftSize), kFftSize, kWindowType, true)),
      longStft (std::make_unique<STFT> (longLength (w), kFftSize, kWindowType, true)),
      windowLength (w)
{
}

MonoTrackingModule::~MonoTrackingModule() = default;

void MonoTrackingModule::Prepare (bool, int rate, int)
{
    sampleRate = rate;
    const double f = PitchToFrequency (lowestNote);
    // The tangent maps the analogue cutoff to the sample rate, so a new rate or lowest note needs
    // new coefficients. The filter state s1 and s2 is left as it was.
    const double g = std::tan (M_PI * f / sampleRate);
    k = 1.4142271;
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

// Reads two bins on either side, so i must be at least 2 and at most the size minus 3. On a
// two-bin flat top the bin beside the higher shoulder wins: 1, 4, 4, 2 gives the second 4.
bool MonoTrackingModule::FindSpectralPeak (const float* values, int i, float& position, float& height)
{
    const float left = values[i - 1], mid = values[i], right = values[i + 1];
    bool peak = false;
    if (left < mid && mid > right)
        peak = true;
    else if (left < mid && mid == right && values[i + 2] < right)
        peak = left > values[i + 2];
    else if (left == mid && mid > right && values[i - 2] < left && values[i - 2] < right)
        peak = true;
    if (! peak)
        return false;
    float offset = 0.0f, vertex = 0.0f;
    const bool logFit = parabola (std::log (100.0f * left), std::log (100.0f * mid), std::log (100.0f * right), offset, vertex);
    height = std::exp (vertex) / 100.0f;
    // A neighbour of zero has a logarithm of minus infinity, which spoils the log fit; the
    // parabola is then fitted to the plain values.
    if (! logFit || ! std::isnormal (height))
    {
        parabola (100.0f * left, 100.0f * mid, 100.0f * right, offset, vertex);
        height = vertex / 100.0f;
    }
    position = (float) i + offset;
    return true;
}

// Interpolates linearly between two bins. At 44100 Hz, 100 Hz falls at bin 9.29, giving 0.71 of
// bin 9 plus 0.29 of bin 10.
float MonoTrackingModule::readSpectrum (const float* spectrum, float frequency) const
{
    const double x = (double) frequency / sampleRate * kFftSize;
    // Written as a negation so that NaN is turned away along with zero and negative frequencies.
    if (! (x > 0.0))
        return 0.0f;
    const double whole = std::floor (x);
    // Bin 510 is the last with a right-hand neighbour in the 512 stored.
    if (whole > 510.0)
        return 0.0f;
    const int i = (int) whole;
    const double c = (double) i - x + 1.0;
    return (float) (c * spectrum[i] + (1.0 - c) * spectrum[i + 1]);
}

float MonoTrackingModule::SpectrumAt (float frequency) { return readSpectrum (shortSpectrum.data(), frequency); }

float MonoTrackingModule::LongSpectrumAt (float frequency) const { return readSpectrum (longSpectrum.data(), frequency); }

// Returns null without input, and otherwise what TrackPeaks returns. The level is stored before
// the release test, so a string judged released still publishes the level of its peaks.
OstinelFrame* MonoTrackingModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    const float* input = nullptr;
    if (bus.layout == AudioBus::kMono && bus.mono != nullptr)
        input = bus.mono->samples;
    else if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr)
        input = bus.stereo->left;
    if (input == nullptr)
        return nullptr;
    // Bounded by the size of the filtered buffer; samples beyond it are not read.
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);

    // 1. High-pass at the open string (trapezoidal state-variable filter).
    float filtered[kMaxBlockSamples];
    for (int i = 0; i < n; ++i)
    {
        const double x = input[i];
        const double q3 = x - s2;
        const double q1 = a1 * s1 + a2 * q3;
        const double q2 = s2 + a2 * s1 + a3 * q3;
        // Both integrator states carry over to the next block, which keeps the filter continuous
        // across block boundaries.
        s1 = 2.0 * q1 - s1;
        s2 = 2.0 * q2 - s2;
        filtered[i] = (float) ((x - k * q1 - q2) * 1.4142135623730951);
    }

    // 2, 3. Both spectra.
    for (STFT* stft : { shortStft.get(), longStft.get() })
        if (stft->GetWindowLength() >= (uint32_t) n)
            stft->PushSamples (filtered, (uint32_t) n, 1.0f);
    shortStft->ZeroPaddedTransform (shortSpectrum.data(), kBins);
    longStft->ZeroPaddedTransform (longSpectrum.data(), kBins);
    // Dividing by the window length puts both spectra on a common scale, which the comparison in
    // step 8 relies on.
    const float shortScale = 1.5f / (float) shortLength (windowLength);
    const float longScale = 1.5f / std::floor (2.0f * windowLength + 0.5f);
    for (int i = 0; i < kBins; ++i)
    {
        shortSpectrum[(size_t) i] *= shortScale;
        longSpectrum[(size_t) i] *= longScale;
    }

    // 4. Peaks, strongest first.
    std::array<Peak, kBins / 2> peaks {};
    int numPeaks = 0;
    // Keeps the two-bin reach of FindSpectralPeak inside the array.
    for (int i = 2; i <= 509; ++i)
    {
        float position = 0.0f, height = 0.0f;
        if (shortSpectrum[(size_t) i] > 0.0f && FindSpectralPeak (shortSpectrum.data(), i, position, height)
            && numPeaks < (int) peaks.size())
            peaks[(size_t) numPeaks++] = { (float) (position * sampleRate / kFftSize), height };
    }
    std::stable_sort (peaks.begin(), peaks.begin() + numPeaks,
                      [] (const Peak& a, const Peak& b) { return a.amplitude > b.amplitude; });

    // 5, 6. The strongest 20, keeping the strongest peak near the open string among the first 40.
    const float lowLimit = 2.5f * (float) PitchToFrequency (lowestNote);
    int low = -1;
    for (int i = 0; i < std::min (numPeaks, 40); ++i)
        if (peaks[(size_t) i].frequency < lowLimit)
        {
            low = i;
            break;
        }
    if (numPeaks > kMaxTrackedPeaks)
    {
        // With low at 27, that peak takes slot 19 and the former twentieth is dropped. The order
        // stays strongest first, since a later peak is no stronger than the one it replaces.
        if (low >= kMaxTrackedPeaks)
            peaks[kMaxTrackedPeaks - 1] = peaks[(size_t) low];
        numPeaks = kMaxTrackedPeaks;
    }

    // 7. The published level.
    if (numPeaks >= 3)
        level.store (Level (peaks[2].amplitude));
    else if (numPeaks > 0)
        level.store (Level (peaks[(size_t) numPeaks - 1].amplitude));
    else
        level.store (0.0f);

    // 8. A string that was just released: the long window still holds more at these peaks.
    if (numPeaks > 0)
    {
        float sumLong = 0.0f, sumShort = 0.0f;
        for (int i = 0; i < numPeaks; ++i)
        {
            sumLong += LongSpectrumAt (peaks[(size_t) i].frequency);
            sumShort += peaks[(size_t) i].amplitude;
        }
        // A short sum of 2 and a long sum of 3 already count as released. TrackPeaks still runs,
        // with an empty list, so the decisions see the block.
        if (sumLong >= 1.5f * sumShort)
            numPeaks = 0;
    }

    static const OstinelFrame noFrame;
    return TrackPeaks (peaks.data(), numPeaks, frame != nullptr ? *frame : noFrame);
}
} // namespace strumvex
