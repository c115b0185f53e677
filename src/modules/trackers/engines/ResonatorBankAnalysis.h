#pragma once
// The signal side of the "Strumvex 3.1" guitar tracker: two banks of 256 complex resonators on a
// square-root frequency scale (band b centred on (b + 5)^2 / 25.5 Hz), a slow one with 2000-sample and a
// fast one with 1000-sample time constants. Once per block of mono input it advances both banks, reads
// their band magnitudes (A slow, B fast), keeps a decaying per-band onset feature D (how far the fast bank
// rises above the slow one), evaluates a harmonic salience curve over 200 fundamentals and turns its peaks
// into a candidate list (frequency, salience) and an onset list (frequency, onset strength).
//
// Single precision throughout except where a step says otherwise. Plain numeric code: no threads; it
// allocates only at construction (the two banks), so Prepare and Process are safe on the analysis thread.
#include "dsp/ResonatorBank.h"

#include <array>
#include <memory>

namespace strumvex
{
class ResonatorBankAnalysis
{
public:
    static constexpr int kBands = 256;
    static constexpr int kGridSize = 200;
    static constexpr int kMaxOnsets = 4;
    static constexpr float kTopFrequency = 2650.98046875f;

    struct Entry
    {
        float frequency = 0.0f;
        float value = 0.0f;
    };

    ResonatorBankAnalysis();

    // Builds the time-constant tables and designs both banks for the rate (states zero). False, leaving the
    // analysis unprepared (it then finds nothing), when a bank refuses the design, e.g. an even count.
    bool Prepare (double sampleRate, int subResonators = 3);
    bool IsPrepared() const { return prepared; }

    // One block: the banks advance over count samples (not at all for more than 256), then magnitudes, onset
    // feature, salience curve, candidates and onsets are computed afresh.
    void Process (const float* samples, int count);

    // The scale.
    static double Centre (int band);              // single-precision value of (b + 5)^2 / 25.5
    static float BandPosition (double frequency); // sqrt(25.5 f) - 5; -5 for f <= 0
    static int NearestBand (double frequency);
    static float GridFrequency (int k) { return (float) Centre (k); }
    // Linear interpolation between bands; 0 from band 255 on.
    static float Lookup (const float* magnitudes, float position);

    float HarmonicSalience (const float* magnitudes, float frequency) const;
    float OctaveTwelfthSalience (float frequency) const;

    // Per-band values of the latest block and the persistent onset feature.
    std::array<float, kBands> slow {}, fast {}, onset {};
    std::array<float, kGridSize> salience {};
    std::array<Entry, kGridSize> candidates {};
    int candidateCount = 0;
    std::array<Entry, kGridSize> onsets {};
    int onsetCount = 0;

    std::array<double, kBands> slowTimeConstants {}, fastTimeConstants {};
    std::array<double, kBands + 1> centres {};
    const ResonatorBank<kBands>& SlowBank() const { return *slowBank; }
    const ResonatorBank<kBands>& FastBank() const { return *fastBank; }

private:
    void readMagnitudes (const ResonatorBank<kBands>& bank, float* out);
    void findCandidates();
    void findOnsets();

    std::unique_ptr<ResonatorBank<kBands>> slowBank, fastBank;
    bool prepared = false;
};
} // namespace strumvex
