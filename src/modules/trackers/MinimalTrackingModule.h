#pragma once
// The base of the small per-string trackers. TrackPeaks turns one block's spectral peaks into the
// module's output frame: it follows the peaks from block to block, looks for harmonic chains of peaks
// on a grid of candidate pitches two octaves wide above the lowest note, keeps the best candidate per
// note, scores single notes and (polyphony 2) note pairs, carries the hypotheses over to the next block
// and then continues, drops and creates voices. The subclass supplies the spectrum (SpectrumAt).
//
// Threads: everything runs on the owning tracker's worker thread. All state is in fixed arrays, so a
// block allocates nothing.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/trackers/engines/NoteSetMaps.h"

#include <array>
#include <cstdint>

namespace strumvex
{
// Note sets ordered by sum, then by their pitches: {50, 70} and {55, 65} are two hypotheses.
using CandidateMap = NoteSetScoreMap;

class MinimalTrackingModule : public OstinelModule
{
public:
    struct Peak
    {
        float frequency = 0.0f; // Hz
        float amplitude = 0.0f;
    };

    static constexpr int kMaxPeaks = 50; // peaks taken per block; the chain table has one more
    static constexpr int kNumTracks = 128;

    MinimalTrackingModule (ModuleAPI& api, int lowestNote, int polyphony);
    ~MinimalTrackingModule() override = default;

    // The magnitude of the current block's spectrum at a frequency (Hz).
    virtual float SpectrumAt (float frequency) = 0;

    void SetTrackingSettings (int strictness, float confidence, bool wide, float gateOffset, float levelGain,
                              float noiseFloorDb);
    void SetHold (int value) { hold = value; }

    // One block: peaks sorted by amplitude, strongest first (only the first 50 are read); the incoming
    // frame gives only its frame duration. Returns the module's output frame.
    OstinelFrame* TrackPeaks (const Peak* peaks, int count, const OstinelFrame& incoming);

    float MeasurePartials (float frequency, Partial* out);
    float CombScore (float frequency, int n, float w);
    float PairScore (float fa, float fb, int n, float w);
    float IntervalPairScore (float fa, float fb, int n, float w);
    bool IsAboveGate (float frequency);

    // 20 log10 v, at least -100; and that level normalised by the noise floor to 0..1.
    static float Decibels (float v);
    float Level (float v) const;

    int GetLowestNote() const { return lowestNote; }
    float GetBestPitch() const { return bestPitch; }
    float GetSecondPitch() const { return secondPitch; }
    int GetChainSize (int note) const { return note >= 0 && note < 128 ? chainSizes[(size_t) note] : 0; }
    int GetPreviousChainSize (int note) const { return note >= 0 && note < 128 ? previousChainSizes[(size_t) note] : 0; }
    float GetTotalPeakAmplitude() const { return totalPeakAmplitude; }
    Peak GetStrongestPeak() const { return strongestPeak; }
    float GetNoiseFloor() const { return noiseFloor; }
    float GetConfidence() const { return confidence; }
    bool GetOrderedPairScoring() const { return orderedPairScoring; }
    const CandidateMap& GetPreviousHypotheses() const { return previousHypotheses; }
    OstinelFrame& GetOutputFrame() { return outputFrame; }

protected:
    const int32_t lowestNote;
    const int32_t polyphony;
    float noiseFloor = -78.0f;
    int32_t harmonicTolerance = 4;
    float spacingFactor = 0.96f;
    float scoreDecay = 0.5f;
    float gateOffset = 0.03f;
    bool octaveCheck = true;
    float confidence = 0.5f;
    bool orderedPairScoring = false;
    int32_t hold = 0;
    float bestPitch = 0.0f;
    float secondPitch = 0.0f;
    std::array<int32_t, 128> chainSizes {};
    std::array<int32_t, 128> previousChainSizes {};
    Peak strongestPeak;
    float totalPeakAmplitude = 0.0f;
    float levelGain = 1.0f;
    CandidateMap previousHypotheses;
    std::array<Peak, kNumTracks> tracks {};
    OstinelFrame outputFrame;
    float frameDuration = 0.0f;

private:
    void followPeaks (const Peak* peaks, int count);
    // The chain's pitch estimate (Hz) for the grid pitch f0 over the chain list; 0 without a chain.
    float chainEstimate (const Peak* list, const float* levels, int listSize, float f0, int& chainLength);
    void findCandidates();
    void continueVoices (bool& bestUsed);

    std::array<float, 128> bestScores {};
    std::array<float, 128> bestFrequencies {};
};
} // namespace strumvex
