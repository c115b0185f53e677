#pragma once
// Synthetic spectra and analysis records for the recognition tests.

#include "recognition/PeakAnalysis.h"

#include <functional>
#include <memory>
#include <vector>

namespace strumvex::test
{

constexpr float binWidth44k = 44100.0f / 8192.0f;
constexpr float binWidth48k = 48000.0f / 8192.0f;

/** 1024 bins: partial k of hz (k = 1 .. partials) with amplitude 1/k at its nearest bin and 0.5/k at the
    two bins beside it, over a floor of 0.001. */
std::vector<float> harmonicSpectrum (double hz, float binWidth, int partials);

/** 1024 bins: every harmonic k of the low E at 15.25 bins (note 40, each harmonic on a whole bin) up to the
    spectrum's end, level(k) at its bin and half that beside it (no peak where level(k) is 0), over 0.001. */
std::vector<float> seriesOfLowE (const std::function<float (int)>& level);

/** A record filled the way the peak analysis fills it, without sharpening, side-lobe masking or the
    capping of partial levels: magnitude and sharpened spectrum are both the given spectrum. */
std::unique_ptr<PeakAnalysis> analyse (const std::vector<float>& spectrum, bool family48k = false);

} // namespace strumvex::test

namespace strumvex::test
{
/** A plucked A2 (110 Hz, partials 1 to 12 at 1/k, upper partials dying faster), sampleCount samples. */
std::vector<float> pluckedA2 (double sampleRate, int sampleCount);

/** The peak analysis (exponent 18, threshold 1.5) of the last frame that the guitar front end gives for
    the first 0.3 s of a plucked A2 fed in 256-sample blocks at the rate. */
std::unique_ptr<PeakAnalysis> analysedPluckedA2 (double sampleRate);
} // namespace strumvex::test
