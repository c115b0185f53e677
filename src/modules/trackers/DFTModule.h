#pragma once
// The spectral front end that tracker modules own and never place in a slot. Once per 256-sample block
// it keeps the newest 4096 mono samples and publishes three magnitude spectra of them through Kaiser
// windows of three lengths (long: fine frequency, short: fine time), the block's peak level, and the
// single-note hint the guitar tracker writes for the highway tracker.
//
// Threads: everything runs on the owner's tracker worker thread. The owner calls Process and then, in
// the same block, the readers of the spectra. Prepare replaces the analysis without a lock, so the
// owner calls it on that same thread (or while the worker is stopped), never beside Process or a
// reader. Process allocates nothing; Prepare allocates the whole analysis as one object.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/trackers/engines/DFTSpectra.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace strumvex
{
struct DFTAnalysis;

class DFTModule : public OstinelModule
{
public:
    static constexpr int kHistoryLength = 4096;
    static constexpr int kBins = 2048;
    static constexpr int kBlock = 256;
    static constexpr int kShortLength = 1019;
    static constexpr int kMediumLength = 2043;
    static constexpr int kLongLength = 4096;

    explicit DFTModule (ModuleAPI& api);
    ~DFTModule() override;

    void RenderFace (const std::string&) override {}
    void Draw (const Sprite&, MouseState&, RenderComponentInterface*) override {}
    // Stores the rate and builds a fresh analysis (history and spectra cleared); the first and third
    // arguments are ignored. The published spectra are null until the next Process.
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    // Analyses one block: the first 256 mono samples of the bus (a shorter block is padded with
    // zeros). Returns the module's own frame, which stays empty.
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    Apperance GetApperance() override;

    // 0 at the noise floor, 1 at amplitude 1.0 (0 dB), above 1 for larger amplitudes; 0 below the floor.
    double LevelAboveNoiseFloor (double amplitude) const;
    // The linear gain of a level dB decibels above the noise floor; 0 at or below -100 dB.
    double FloorRelativeDbToGain (double dB) const;

    double GetSampleRate() const { return sampleRate; }

    DFTSpectra spectra;
    int32_t hintAge = 0;       // age in frames of the guitar tracker's single-voice hint; 0 = none
    float hintPitch = 0.0f;    // that voice's newest pitch; 0 = none
    float peakLevel = -90.0f;  // dB: the largest medium-spectrum value from 70 Hz to bin 511
    double noiseFloor = -80.0; // dB; owners set it before every Process

private:
    // LevelAboveNoiseFloor's gain of the floor it was worked out for (the worker's thread alone).
    mutable double gainFloor = std::numeric_limits<double>::quiet_NaN(), floorGain = 0.0;
    double sampleRate = 0.0;
    OstinelFrame ownFrame;
    std::unique_ptr<DFTAnalysis> analysis;
};
} // namespace strumvex
