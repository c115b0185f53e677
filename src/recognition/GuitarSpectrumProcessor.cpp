/*
 * Turns blocks of input into magnitude spectra at a fixed hop. Create maps the rate to a family,
 * which sets window, hop and FFT size, and gives null on failure. GetSpectrum then counts pushed
 * samples and transforms once a hop has gathered.
 */
#include "recognition/GuitarSpectrumProcessor.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace strumvex
{

SpectrumFamily ChooseSpectrumFamily (double rate)
{
    // The 200 Hz bands do not overlap, so at most one pair matches: 96150 gives 48000 and 2.
    for (int familyRate : { 44100, 48000 })
        for (int m : { 1, 2, 4 })
            if (std::fabs (rate - (double) (familyRate * m)) <= 200.0)
                return { familyRate, m };
    return {};
}

namespace
{
uint32_t windowLengthOf (SpectrumFamily family, int baseWindow)
{
    if (family.familyRate == 44100)
        return (uint32_t) (baseWindow * family.multiple);
    // The factor is 48000 / 44100 and the cast truncates: 1152 gives 1253 at multiple 1, but 2507
    // at 2.
    return (uint32_t) ((double) family.multiple * 1.08843537414966 * (double) baseWindow);
}
} // namespace

std::shared_ptr<GuitarSpectrumProcessor> GuitarSpectrumProcessor::Create (double sampleRate, int baseWindow,
                                                                          std::shared_ptr<PaddedTransform> transform)
{
    const SpectrumFamily family = ChooseSpectrumFamily (sampleRate);
    if (! family.supported())
        return nullptr;
    try
    {
        auto processor = std::make_shared<GuitarSpectrumProcessor> (sampleRate, family, baseWindow, std::move (transform));
        if (! processor->stft.valid())
            return nullptr;
        return processor;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

GuitarSpectrumProcessor::GuitarSpectrumProcessor (double rate, SpectrumFamily f, int baseWindow,
                                                  std::shared_ptr<PaddedTransform> transform)
    : hop (256 * f.multiple),
      fftSize (8192 * f.multiple),
      sampleRate (rate),
      family (f),
      stft (windowLengthOf (f, baseWindow), (uint32_t) (8192 * f.multiple), 8, false, std::move (transform))
{
}

bool GuitarSpectrumProcessor::GetSpectrum (const float* samples, int count, float gain, float* spectrum,
                                           float* secondSpectrum, double* binWidth, double* secondBinWidth,
                                           SpectrumFrameTiming& timing)
{
    // A negative count would become a huge length in the unsigned cast below.
    count = std::max (count, 0);
    *binWidth = sampleRate / (double) fftSize;
    timing.samplesSinceFrame += count;
    stft.PushSamples (samples, (uint32_t) count, gain);
    pendingSamples += count;
    if (pendingSamples < hop)
        return false;

    stft.ZeroPaddedTransform (spectrum, binCount);
    // The excess over a hop is not carried over: with hop 256 and blocks of 100, each frame comes
    // at 300 samples and counting restarts at 0.
    pendingSamples = 0;
    *secondBinWidth = *binWidth;
    if (secondSpectrum != nullptr)
        std::copy (spectrum, spectrum + binCount, secondSpectrum);
    timing.inputRms = stft.GetLevel();
    // Uses the caller's count, which outlives a replaced front end: 300 samples at 44100 Hz give
    // about 6.8 ms.
    timing.frameMs = (double) timing.samplesSinceFrame / (sampleRate / 1000.0);
    timing.samplesSinceFrame = 0;
    return true;
}

} // namespace strumvex
