#include "modules/trackers/DFTModule.h"

#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/voice/AudioBus.h"
#include "dsp/AlignedFloatBuffer.h"
#include "dsp/FFT.h"
#include "dsp/ProcessorFeatures.h"
#include "dsp/SignalHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace strumvex
{
namespace
{
constexpr double kKaiserShape = 4.0;

// The modified Bessel function of order 0 by its power series, stopping once a term adds less than
// a millionth of the sum.
double BesselI0 (double x)
{
    const double q = (x * 0.5) * (x * 0.5);
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 1000; ++k)
    {
        term *= q / ((double) k * (double) k);
        if (! (term > 1.0e-6 * sum))
            break;
        sum += term;
    }
    return sum;
}

// x[c] = window[c] x samples[c] in double, rounded to float, and v[k] = v[k] x by likewise. Where the processor
// has AVX the same loops run compiled for it, four values at a time through the same two roundings each.
STRUMVEX_BOTH_PATHS_INLINE void windowSamples (const double* window, const float* samples, float* x, int count)
{
    for (int c = 0; c < count; ++c)
        x[c] = (float) (window[c] * (double) samples[c]);
}

STRUMVEX_BOTH_PATHS_INLINE void scaleValues (float* v, int count, double by)
{
    for (int k = 0; k < count; ++k)
        v[k] = (float) ((double) v[k] * by);
}

#if STRUMVEX_CAN_TARGET_AVX
STRUMVEX_AVX_TARGET void windowSamplesAvx (const double* window, const float* samples, float* x, int count)
{
    windowSamples (window, samples, x, count);
}

STRUMVEX_AVX_TARGET void scaleValuesAvx (float* v, int count, double by)
{
    scaleValues (v, count, by);
}
#endif

void applyWindow (const double* window, const float* samples, float* x, int count)
{
#if STRUMVEX_CAN_TARGET_AVX
    if (ProcessorHasAvx())
        return windowSamplesAvx (window, samples, x, count);
#endif
    windowSamples (window, samples, x, count);
}

void scaleSpectrum (float* v, int count, double by)
{
#if STRUMVEX_CAN_TARGET_AVX
    if (ProcessorHasAvx())
        return scaleValuesAvx (v, count, by);
#endif
    scaleValues (v, count, by);
}
} // namespace

// One window length's transform: its window. The three lengths run one after another on one thread and
// share one FFT and its zero-padded input, which keeps the worker's data small; each writes its magnitudes
// straight into its own spectrum and scales them there.
struct DFTTransform
{
    DFTTransform (int length, FFT* sharedFft, AlignedFloatBuffer& sharedInput)
        : windowLength (length), fft (sharedFft), input (sharedInput), window ((size_t) length)
    {
        const double i0Shape = BesselI0 (kKaiserShape);
        for (int c = 0; c < length; ++c)
        {
            const double r = 2.0 * c / (double) (length - 1) - 1.0;
            window[(size_t) c] = BesselI0 (kKaiserShape * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Shape;
        }
    }

    // Windows the newest windowLength samples of history and writes 2|X_k| / N to out[0..2047].
    void Analyse (const float* history, float* out)
    {
        const float* newest = history + (DFTModule::kHistoryLength - windowLength);
        float* x = input.data;
        applyWindow (window.data(), newest, x, windowLength);
        // The Nyquist term, which bin 0 combines with the DC term: the sum of the samples with alternating signs,
        // one after another in double.
        const AlternatingSumSpan alternating = AlternatingSumWithin (x, windowLength);
        // The padding past the window is not read (it may hold a longer window's samples).
        if (fft == nullptr)
        {
            std::fill (out, out + DFTModule::kBins, 0.0f);
            return;
        }
        fft->ForwardMagnitudes (x, out, DFTModule::kBins, (uint32_t) windowLength);
        const double dc = 0.5 * (double) out[0];
        const auto firstBin = [dc] (double nyquist) { return (float) (2.0 * std::sqrt (dc * dc + nyquist * nyquist)); };
        out[0] = firstBin (alternating.estimate);
        if (alternating.spread != 0.0)
        {
            // The bin rises with the term's size: where the least and the largest size the span allows give
            // one value, the sum in order gives it too; otherwise (or where the span is not finite) the sum is
            // taken in order.
            const double low = alternating.estimate - alternating.spread, high = alternating.estimate + alternating.spread;
            const double least = low <= 0.0 && high >= 0.0 ? 0.0 : std::min (std::fabs (low), std::fabs (high));
            const float atLeast = firstBin (least);
            if (! (std::isfinite (high) && std::isfinite (low)) || atLeast != firstBin (std::max (std::fabs (low), std::fabs (high))))
                out[0] = firstBin (AlternatingSum (x, windowLength));
            else
                out[0] = atLeast;
        }
        scaleSpectrum (out, DFTModule::kBins, 1.0 / (double) windowLength);
    }

    int windowLength;
    FFT* fft;
    AlignedFloatBuffer& input;
    std::vector<double> window;
};

struct DFTAnalysis
{
    // The newest kHistoryLength samples, oldest first, from historyStart: the history slides forward
    // through a longer buffer, so a block writes only its own samples, and goes back to the buffer's start
    // only when the buffer's end is reached.
    static constexpr int kHistorySlack = 16 * DFTModule::kBlock;
    float historyBuffer[DFTModule::kHistoryLength + kHistorySlack] {};
    int historyStart = 0;
    std::unique_ptr<FFT> fft { FFT::Create (DFTModule::kHistoryLength, 0) };
    AlignedFloatBuffer input { DFTModule::kHistoryLength };
    DFTTransform shortTransform { DFTModule::kShortLength, fft.get(), input };
    DFTTransform mediumTransform { DFTModule::kMediumLength, fft.get(), input };
    DFTTransform longTransform { DFTModule::kLongLength, fft.get(), input };
    float shortSpectrum[DFTModule::kHistoryLength] {};
    float mediumSpectrum[DFTModule::kHistoryLength] {};
    float longSpectrum[DFTModule::kHistoryLength] {};
};

DFTModule::DFTModule (ModuleAPI& api) : OstinelModule (api, kindInstrument) {}

DFTModule::~DFTModule() = default;

void DFTModule::Prepare (bool, int rate, int)
{
    // Nothing may point into the analysis that is about to go.
    spectra = DFTSpectra();
    sampleRate = (double) rate;
    auto fresh = std::make_unique<DFTAnalysis>();
    analysis.swap (fresh);
}

OstinelFrame* DFTModule::Process (AudioBus& bus, OstinelFrame*, const uint8_t*)
{
    if (analysis == nullptr)
        return &ownFrame;
    DFTAnalysis& a = *analysis;

    float block[kBlock] {}; // a shorter block stays padded with zeros
    if (bus.sampleCount > 0)
        bus.GetMono (block);
    if (a.historyStart + kHistoryLength + kBlock > (int) std::size (a.historyBuffer))
    {
        std::memmove (a.historyBuffer, a.historyBuffer + a.historyStart + kBlock,
                      (size_t) (kHistoryLength - kBlock) * sizeof (float));
        a.historyStart = 0;
    }
    else
        a.historyStart += kBlock;
    const float* history = a.historyBuffer + a.historyStart;
    std::copy_n (block, kBlock, a.historyBuffer + a.historyStart + (kHistoryLength - kBlock));

    a.shortTransform.Analyse (history, a.shortSpectrum);
    a.mediumTransform.Analyse (history, a.mediumSpectrum);
    a.longTransform.Analyse (history, a.longSpectrum);
    spectra.longSpectrum = a.longSpectrum;
    spectra.mediumSpectrum = a.mediumSpectrum;
    spectra.shortSpectrum = a.shortSpectrum;

    const long k0 = sampleRate > 0.0 ? std::lround (70.0 * kHistoryLength / sampleRate) : kBins;
    float p = 0.0f;
    if (k0 <= 511)
        for (long k = std::max (0L, k0); k <= 511; ++k)
            p = std::max (p, a.mediumSpectrum[k]);
    peakLevel = GainToDB (p, -100.0f);
    return &ownFrame;
}

QuillmarModule::Apperance DFTModule::GetApperance()
{
    Apperance a;
    a.width = 2.0f;
    a.value = 1;
    a.colour = CanvasColor();
    a.colour.a = 255;
    return a;
}

double DFTModule::LevelAboveNoiseFloor (double amplitude) const
{
    // The floor's gain is worked out once per floor, not per bin.
    if (! (noiseFloor == gainFloor))
    {
        gainFloor = noiseFloor;
        floorGain = std::pow (10.0, noiseFloor / 20.0);
    }
    if (! (amplitude > floorGain))
        return 0.0;
    return (20.0 * std::log10 (amplitude) - noiseFloor) / -noiseFloor;
}

double DFTModule::FloorRelativeDbToGain (double dB) const
{
    return (double) DBToGain ((float) (dB + noiseFloor), -100.0f);
}
} // namespace strumvex
