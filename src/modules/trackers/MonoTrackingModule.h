#pragma once
// The tracker of one string of a hexaphonic pickup: it high-passes the string's signal at the open
// string's frequency, keeps two sliding spectra (about four periods of the open string, and twice that),
// picks the peaks of the short one, tells a released (muted) string by the long window still holding
// more energy at those peaks, and hands the peaks to TrackPeaks. It also publishes the string's level.
//
// Threads: Prepare and Process run on the hexaphonic tracker's worker thread and allocate nothing; the
// level is an atomic the face reads.
#include "modules/trackers/MinimalTrackingModule.h"

#include <array>
#include <atomic>
#include <memory>

namespace strumvex
{
class STFT;

class MonoTrackingModule : public MinimalTrackingModule
{
public:
    static constexpr int kFftSize = 4096;
    static constexpr int kBins = 512;
    static constexpr int kMaxTrackedPeaks = 20;

    // windowLength: about four periods of the open string, in samples.
    MonoTrackingModule (ModuleAPI& api, int lowestNote, float windowLength);
    ~MonoTrackingModule() override;

    void Prepare (bool mode, int sampleRate, int blockSize) override;
    void Prepare (int sampleRate, int blockSize) { Prepare (false, sampleRate, blockSize); }
    // A mono bus, or the first channel of a stereo one; no frame for any other layout.
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    float SpectrumAt (float frequency) override;
    // The same reading on the long spectrum.
    float LongSpectrumAt (float frequency) const;

    float GetLevel() const { return level.load (std::memory_order_relaxed); }
    float GetWindowLength() const { return windowLength; }
    double GetSampleRate() const { return sampleRate; }
    const float* GetShortSpectrum() const { return shortSpectrum.data(); }

    // Whether bin k of values is a peak (flat tops of two bins give one), with its interpolated
    // position (fractional bin) and height.
    static bool FindSpectralPeak (const float* values, int k, float& position, float& height);

private:
    float readSpectrum (const float* spectrum, float frequency) const;

    double sampleRate = 44100.0;
    std::unique_ptr<STFT> shortStft;
    std::unique_ptr<STFT> longStft;
    float windowLength;
    std::atomic<float> level { 0.0f };
    std::array<float, kBins> shortSpectrum {};
    std::array<float, kBins> longSpectrum {};
    double s1 = 0.0, s2 = 0.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 1.4142271;
};
} // namespace strumvex
