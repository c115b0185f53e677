#pragma once
// Scoring the highway tracker's candidate voice sets (hypotheses) against the spectral evidence of one
// block: which frequency may start a voice, the score of a hypothesis at one spectral resolution, its
// evaluation over the resolutions (updating the winner's voices), and its extension by one new voice.
//
// Threads: the owner's tracker worker only; nothing here allocates. What lasts from call to call is the caller's:
// the block's lists and maps found on demand and its memo of fundamentals, all reached through the inputs.
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/trackers/engines/HighwayConstants.h"
#include "modules/trackers/engines/HighwaySpectralStages.h"

#include <cstdint>
#include <vector>

namespace strumvex
{

enum HighwayResolution : int32_t
{
    kShortResolution = 0,
    kMediumResolution = 1,
    kLongResolution = 2
};

inline constexpr int kMaxHypothesisVoices = OstinelFrame::kMaxAddedVoices;

// What scoring works out from one fundamental, the frequency of peak p of a resolution's list over harmonic h
// (1..7): its harmonic level, its harmonics' matching peaks and what its harmonics add to the score. These depend
// on the block's spectra, peak lists and region maps alone, and the sets one block scores share most of their
// voices (the voices as they are, each of them removed in turn, each new note beside them), so each is worked out
// once a block, when first asked. Reserved whole when made: nothing allocates on the worker.
class FundamentalMemo
{
public:
    static constexpr int kMaxPeaks = 50;                                 // a peak further down a list has its fundamentals worked out each time
    static constexpr int kMaxHarmonic = highway::maxFundamentalHarmonic; // a fundamental's harmonics of its peak

    struct Terms
    {
        int16_t regions[kNumPartials]; // -1: a harmonic the score does not count
        float amplitudes[kNumPartials];
    };
    struct Entry
    {
        int64_t levelOf = 0, matchesOf = 0, termsOf = 0; // the block each was worked out in, 0 for none
        float level = 0.0f;
        int16_t matches[kNumPartials] {}; // per harmonic the index of its matching peak, -1 for none
        Terms terms {};
    };

    // A new block: nothing worked out before holds.
    void Reset() { ++block; }
    int64_t Block() const { return block; }
    // Null where the fundamental has no place here.
    Entry* Find (int resolution, int peak, int harmonic)
    {
        if (resolution < 0 || resolution > 2 || peak < 0 || peak >= kMaxPeaks || harmonic < 1 || harmonic > kMaxHarmonic)
            return nullptr;
        return &entries[resolution][peak][harmonic - 1];
    }

private:
    int64_t block = 1;
    Entry entries[3][kMaxPeaks][kMaxHarmonic];
};

// What one block offers the evaluation; built by the tracker, read-only here.
struct HypothesisInputs
{
    double sampleRate = 0.0;
    double binsPerHz = 0.0;
    float blockDurationMs = 0.0f; // of a 256-sample block
    const float* spectra[3] {};   // by resolution: short, medium, long
    const PeakRegionMap* regionMaps[3] {};
    // Where a resolution has no map above, its regions are found from its spectrum when first read.
    PeakRegionMapsOnDemand* regionMapsOnDemand = nullptr;
    const std::vector<SpectralPeak>* peaks[3] {}; // strongest first
    // Where a resolution has no list above, its list is collected from its spectrum when first read.
    SpectralPeaksOnDemand* peaksOnDemand = nullptr;
    // Where set, what each fundamental gives is kept for the block; its owner resets it with the spectra.
    FundamentalMemo* fundamentals = nullptr;
    int32_t previousResolution = kShortResolution;
    float stability = 0.0f;
    // Where set, the stability is read from these histories instead, and only where a lone voice would move to
    // another note.
    HighwayHistories* stabilityOnDemand = nullptr;
    const float* sustainLevels = nullptr; // 128 entries, one per MIDI note
    NoiseFloorLevels floor;               // the front end's floor this block
};

// One scoring's estimate per voice: its fundamental (0 = none) and its 11 harmonic matches (zero
// = unmatched).
struct HypothesisEstimate
{
    float fundamental[kMaxHypothesisVoices] {};
    SpectralPeak matches[kMaxHypothesisVoices][kNumPartials] {};
    int32_t rejectedBy = -1; // the voice whose fundamental, matches or support rejected the set
};

struct HypothesisResult
{
    float score = 0.0f; // 0: rejected
    int32_t resolution = kShortResolution;
    int32_t rejectedBy = -1; // rejected: the voice that failed on the medium spectrum, else the long one
};

// Whether frequency may start a new voice: some of its first three partials on the short spectrum
// reach the noise floor and its harmonic level exceeds 1.1 times the note's sustain level. A frequency
// whose note lies outside 0..127 is no candidate.
bool IsNewNoteCandidate (double sampleRate, float frequency, const float* shortSpectrum, const float* sustainLevels,
                         const NoiseFloorLevels& floor);

// overlap[i][k] for k = 1..11 (overlap[i][0] is left as it is): how many of harmonics 1..11 of the voices j other
// than i with f[j] >= f[i] lie within 20 Hz of harmonic k of voice i, or with ratioRule also within a ratio of
// 1.02. With a hypothesis given, a voice of age 0 counts for no voice of it that is older.
void HarmonicOverlaps (const float* f, int n, bool ratioRule, int overlap[][kNumPartials + 1],
                       const OstinelFrame* hypothesis = nullptr);

// The score of hypothesis at one resolution, 0 meaning rejected; out receives the estimate.
float ScoreAtResolution (const OstinelFrame& hypothesis, int resolution, const HypothesisInputs& in,
                         HypothesisEstimate& out);

// Scores the hypothesis over the resolutions and, when it wins, updates its voices from the winning
// spectrum in place. A rejected hypothesis gives (0, 0) with its voices untouched.
HypothesisResult EvaluateHypothesis (OstinelFrame& hypothesis, const HypothesisInputs& in);

// Which candidate the best extension added, and the id its voice took.
struct ExtensionChoice
{
    int candidate = -1; // -1: none scored above 0
    int32_t id = 0;
};

// Appends the new voice a candidate frequency makes (note and level from the short spectrum, partials
// from the given resolution's), of age 0. False when it cannot be made: level above 10000, note outside
// 2..127 or the frame full.
bool AddNewVoice (OstinelFrame& frame, float frequency, int32_t id, const HypothesisInputs& in,
                  int partialsFrom = kMediumResolution);

// Whether a voice scored on the short spectrum matched three of its harmonics there, or the strongest
// peak.
bool ShowsOnShortSpectrum (const OstinelFrame::Voice& voice, const std::vector<SpectralPeak>& shortPeaks);

// Tries base extended by one new voice for each candidate frequency in turn and writes the best
// extension scoring above 0 to out (left as it was when none does). Every candidate that gets as far
// as making a voice takes a voice id, also when its extension loses or cannot be made. work is the
// caller's scratch frame; choice, when given, receives the winning candidate. A voice added to an empty
// base above 112 Hz reads its partials from the short spectrum. A voice of the base whose id is among
// yielding and that alone rejects an extension gives way to the new voice: the extension is scored
// without it.
HypothesisResult ExtendHypothesis (const OstinelFrame& base, const float* candidates, int count,
                                   const HypothesisInputs& in, OstinelFrame& work, OstinelFrame& out,
                                   ExtensionChoice* choice = nullptr, const int32_t* yielding = nullptr,
                                   int yieldingCount = 0);
} // namespace strumvex
