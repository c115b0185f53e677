#pragma once
// The spectral analysis of the level-1 trackers ("Lowvane 3"): two banks of 384 complex resonators on one
// logarithmic grid, 42 bands per octave from B0 (30.87 Hz) up. The slow bank's bands are 4.5 spacings
// wide, the fast bank's 9; below the band of the lowest note + 15 every band keeps that band's absolute
// width, so the low bands answer as quickly as it does. Per block it advances both banks and reads their
// magnitudes; everything else is a measurement on the magnitudes of the latest block: harmonic salience of
// a band, harmonic sums and contrasts of a fundamental, peak tests at a note, a steadiness test comparing
// the two banks, octave and twelfth tests and the partials of a note.
//
// Positions are fractional band numbers; r(f) is the nearest band. Band indices that a low lowest note
// would put below band 0 are clamped at 0.
//
// Plain numeric code on the owner's analysis thread; it allocates only at construction (both banks), so
// Configure and Process are safe there.
#include "dsp/ResonatorBank.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <array>
#include <memory>

namespace strumvex
{
class DualBankAnalysis
{
public:
    static constexpr int kBands = 384;
    static constexpr double kLowestCentre = 30.86770632850807;
    static constexpr double kBandStep = 0.016503504299046314;  // ln 2 / 42
    static constexpr double kBandsPerLn = -60.593191717336474; // -42 / ln 2
    // Below the band of the lowest note + kSharedWidthNotes every band keeps that band's width.
    static constexpr int kSharedWidthNotes = 15;

    DualBankAnalysis();

    // Rebuilds the grid, the tables and both banks (states zero). False, leaving the analysis unconfigured
    // (its magnitudes stay zero), when a bank refuses its design.
    bool Configure (int lowestNote, double sampleRate, int subResonators = 3);
    bool IsConfigured() const { return configured; }

    // Advances both banks over count samples (not at all for more than 256), refreshes the magnitudes and
    // returns the peak chain over the fast magnitudes (sum of its root amplitudes and its score; both 0
    // when no chain forms).
    void Process (const float* samples, int count, float& chainSum, float& chainScore);

    // The grid.
    static float Position (float frequency);
    static int NearestBand (float frequency);
    static double FrequencyAt (double position);
    static int NoteOf (float frequency);
    static float RootValue (float magnitude);
    // Amplitude at a fractional position (band 0 below the grid, 0 above band 382) and at a band (0 off the grid).
    static float AmplitudeAt (const float* m, float position);
    static float AmplitudeOfBand (const float* m, int band);
    // A strict local maximum at i, with the vertex of the parabola through i - 1, i and i + 1.
    static bool InterpolatePeak (const float* values, int i, float& position, float& height);

    float SalienceFast (int band) const { return salience (fast.data(), band); }
    float SalienceSlow (int band) const { return salience (slow.data(), band); }
    float HarmonicSumFast (float f) const { return harmonicSum (fast.data(), f); }
    float HarmonicSumSlow (float f) const { return harmonicSum (slow.data(), f); }
    float HarmonicContrastFast (float f) const { return harmonicContrast (fast.data(), f); }
    float HarmonicContrastSlow (float f) const { return harmonicContrast (slow.data(), f); }
    bool HasPeakAtNote (float f) const;
    bool HasStablePeakAtNote (float f) const;
    bool IsUnsteady (float f) const;
    bool LowerNoteDominates (float f, int lowestNote) const;
    bool IsNoteCandidate (float f, int lowestNote) const;
    bool CompareWithTwelfthBelow (float f) const;
    // Level of a note at f from the fast magnitudes at its 11 harmonics; its brightness and, when asked,
    // its partial records.
    float MeasurePartials (float f, float& brightness, Partial* partials = nullptr) const;

    std::array<double, kBands> slowTable {}, fastTable {};
    std::array<double, kBands + 1> centres {};
    std::array<float, kBands> fast {}, slow {};
    const ResonatorBank<kBands>& SlowBank() const { return *slowBank; }
    const ResonatorBank<kBands>& FastBank() const { return *fastBank; }

private:
    float salience (const float* m, int band) const;
    float harmonicSum (const float* m, float f) const;
    float harmonicContrast (const float* m, float f) const;
    // The first peak found at j, then beside it.
    static bool searchPeak (const float* m, int j, float& position, float& height);
    static void readMagnitudes (const ResonatorBank<kBands>& bank, float* out);
    void advance (ResonatorBank<kBands>& bank, const float* samples, int count);

    std::unique_ptr<ResonatorBank<kBands>> slowBank, fastBank;
    bool configured = false;
};
} // namespace strumvex
