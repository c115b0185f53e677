#pragma once
// Harmonic salience of one analysis frame: for every MIDI note of the guitar range, the largest unweighted
// sum of the spectrum at the partials of a fundamental near that note, and that fundamental in quarter bins.
// One instance per sample-rate family of the 8192-point front end (1024 bins analysed). Runs on the tracker
// worker thread; allocates nothing (the candidate tables are fixed data built once).

#include "dsp/SignalHelpers.h"
#include "recognition/PeakAnalysis.h"

namespace strumvex
{

/** Fills salience (-10000 where no candidate reaches a note) and fundamentalBin (0 there); reads S[0..1023].
    width four sums the candidates one at a time; widest sums eight side by side where the processor has AVX2
    (each through the same additions in the same order, so the same sums and choices either way). */
void harmonicSalience44k (PeakAnalysis& analysis, const float* S, SumLanes width = SumLanes::widest);
void harmonicSalience48k (PeakAnalysis& analysis, const float* S, SumLanes width = SumLanes::widest);

struct SalienceFamily
{
    static constexpr int maxCandidates = 1000;
    float binWidth = 0.0f;
    int count = 0;
    // In visiting order: the upper pass above x0, then the descending pass, each fundamental followed by
    // its octaves below that are still on the quarter-bin grid.
    float position[maxCandidates] = {};
    int8_t note[maxCandidates] = {};
    int8_t partials[maxCandidates] = {};
    int16_t bin[maxCandidates][11] = {};
    // The candidates by their count of partials, most first, each count's in visiting order: the candidates of
    // count c are order[countStart[c + 1]] up to order[countStart[c]] (exclusive).
    int16_t order[maxCandidates] = {};
    int countStart[13] = {};
};

const SalienceFamily& salienceFamily44k();
const SalienceFamily& salienceFamily48k();

} // namespace strumvex
