#pragma once
// The base of the small per-string trackers. TrackPeaks hands one block's spectral peaks to the peak
// tracking decisions (PeakTrackDecisions), which turn them into the module's output frame, reading the
// spectrum the subclass supplies (SpectrumAt).
//
// Threads: everything runs on the owning tracker's worker thread. All state is in fixed arrays, so a
// block allocates nothing.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/trackers/engines/PeakTrackDecisions.h"

namespace strumvex
{
class MinimalTrackingModule : public OstinelModule, public PeakTrackDecisions::Spectrum
{
public:
    using Peak = PeakTrackDecisions::Peak;

    static constexpr int kMaxPeaks = PeakTrackDecisions::kMaxPeaks;
    static constexpr int kNumTracks = PeakTrackDecisions::kNumTracks;

    MinimalTrackingModule (ModuleAPI& api, int lowestNote, int polyphony);
    ~MinimalTrackingModule() override = default;

    // The magnitude of the current block's spectrum at a frequency (Hz).
    float SpectrumAt (float frequency) override = 0;

    void SetTrackingSettings (int strictness, float confidence, bool wide, float gateOffset, float levelGain,
                              float noiseFloorDb)
    {
        decisions.SetTrackingSettings (strictness, confidence, wide, gateOffset, levelGain, noiseFloorDb);
    }
    void SetHold (int value) { decisions.SetHold (value); }

    // One block: peaks sorted by amplitude, strongest first (only the first 50 are read); the incoming
    // frame gives only its frame duration. Returns the module's output frame.
    OstinelFrame* TrackPeaks (const Peak* peaks, int count, const OstinelFrame& incoming)
    {
        return &decisions.TrackPeaks (peaks, count, incoming.durationInMs);
    }

    float MeasurePartials (float frequency, Partial* out) { return decisions.MeasurePartials (frequency, out); }
    float CombScore (float frequency, int n, float w) { return decisions.CombScore (frequency, n, w); }
    float PairScore (float fa, float fb, int n, float w) { return decisions.PairScore (fa, fb, n, w); }
    float IntervalPairScore (float fa, float fb, int n, float w) { return decisions.IntervalPairScore (fa, fb, n, w); }
    bool IsAboveGate (float frequency) { return decisions.IsAboveGate (frequency); }

    // 20 log10 v, at least -100; and that level normalised by the noise floor to 0..1.
    static float Decibels (float v) { return PeakTrackDecisions::Decibels (v); }
    float Level (float v) const { return decisions.Level (v); }

    int GetLowestNote() const { return lowestNote; }
    float GetBestPitch() const { return decisions.GetBestPitch(); }
    float GetSecondPitch() const { return decisions.GetSecondPitch(); }
    int GetChainSize (int note) const { return decisions.GetChainSize (note); }
    int GetPreviousChainSize (int note) const { return decisions.GetPreviousChainSize (note); }
    float GetTotalPeakAmplitude() const { return decisions.GetTotalPeakAmplitude(); }
    Peak GetStrongestPeak() const { return decisions.GetStrongestPeak(); }
    float GetNoiseFloor() const { return decisions.GetNoiseFloor(); }
    float GetConfidence() const { return decisions.GetConfidence(); }
    bool GetOrderedPairScoring() const { return decisions.GetOrderedPairScoring(); }
    const CandidateMap& GetPreviousHypotheses() const { return decisions.GetPreviousHypotheses(); }
    OstinelFrame& GetOutputFrame() { return decisions.GetOutputFrame(); }

protected:
    const int32_t lowestNote;

private:
    PeakTrackDecisions decisions;
};
} // namespace strumvex
