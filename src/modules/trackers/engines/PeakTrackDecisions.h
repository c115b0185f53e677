#pragma once
// The decisions of the small per-string trackers, once per block: the block's spectral peaks become the
// voices of an output frame. The peaks are followed from block to block; harmonic chains of peaks are
// looked for on a grid of candidate pitches two octaves wide above the lowest note, the best candidate
// kept per note; single notes and (polyphony 2) note pairs are scored, carried over to the next block
// with decay, and the winner continues, drops or creates voices. The spectrum the scores read is the
// owner's (Spectrum): its magnitude at a frequency.
//
// Plain numeric code on the owner's analysis thread. All state is in fixed arrays, so a block allocates
// nothing. Voice ids come from NextVoiceId().
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/trackers/engines/NoteSetMaps.h"

#include <array>
#include <cstdint>

namespace strumvex
{
// Note sets ordered by sum, then by their pitches: {50, 70} and {55, 65} are two hypotheses.
using CandidateMap = NoteSetScoreMap;

class PeakTrackDecisions
{
public:
    struct Peak
    {
        float frequency = 0.0f; // Hz
        float amplitude = 0.0f;
    };

    // The block's spectrum as the decisions read it.
    class Spectrum
    {
    public:
        // The magnitude of the current block's spectrum at a frequency (Hz).
        virtual float SpectrumAt (float frequency) = 0;

    protected:
        ~Spectrum() = default;
    };

    static constexpr int kMaxPeaks = 50; // peaks taken per block; the chain table has one more
    static constexpr int kNumTracks = 128;

    // The spectrum is read in every block and in every score; it outlives the decisions.
    PeakTrackDecisions (Spectrum& spectrum, int lowestNote, int polyphony);

    void SetTrackingSettings (int strictness, float confidence, bool wide, float gateOffset, float levelGain,
                              float noiseFloorDb);
    void SetHold (int value) { hold = value; }

    // One block: peaks sorted by amplitude, strongest first (only the first 50 are read); the frame
    // duration (ms) goes into the output frame, which is returned.
    OstinelFrame& TrackPeaks (const Peak* peaks, int count, float frameDurationMs);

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

private:
    void followPeaks (const Peak* peaks, int count);
    // The chain's pitch estimate (Hz) for the grid pitch f0 over the chain list; 0 without a chain.
    float chainEstimate (const Peak* list, const float* levels, int listSize, float f0, int& chainLength);
    void findCandidates();
    void continueVoices (bool& bestUsed);

    Spectrum& spectrum;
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
    std::array<float, 128> bestScores {};
    std::array<float, 128> bestFrequencies {};
};
} // namespace strumvex
