#pragma once
// The per-frame evidence of the guitar recognisers: the spectrum in its analysed forms, the peak regions,
// the harmonic salience and the per-note partial tables, and the ranked candidate notes. One record lives
// on the worker thread's stack per analysed frame. Per-note arrays are indexed by the MIDI note itself
// (rows 28 to 91 are used), per-bin arrays by FFT bin (1024 bins).
// Construction reserves the peak lists, so a frame with fewer than 200 peaks does not allocate for them.

#include "dsp/SignalHelpers.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace strumvex
{

struct PeakAnalysis
{
    static constexpr int noteCount = 92;
    static constexpr int binCount = 1024;
    static constexpr int partialCount = 12; // entry 0 unused, partials 1 to 11
    static constexpr int maxPeaks = 200;

    PeakAnalysis();

    // Written by the harmonic salience.
    float salience[noteCount];
    float fundamentalBin[noteCount]; // best fundamental per note, in bins, quarter-bin steps
    float binWidth = 0.0f;           // Hz per bin: 5.38330078125 or 5.859375

    int32_t harmonicBins[noteCount][partialCount]; // floor(k x fundamentalBin + 0.5) when at most 1023, else 0
    float partialAmp[noteCount][partialCount];     // sharpened spectrum at each partial's bin
    float cappedAmp[noteCount][partialCount];      // partial amplitudes after the cap
    float regionAmp[noteCount][partialCount];      // capped amplitude that each partial's peak region received
    float score[noteCount];                        // summed region amplitudes of the note's partials

    float normSpectrum[binCount]; // peak-sharpened spectrum, the salience input
    float sqrtSpectrum[binCount]; // square root of the input spectrum
    int32_t peakOfBin[binCount];  // peak region of each bin (below 200)
    float masked[binCount];       // 1.0 for bins of a side-lobe region, else 0
    float floor[binCount];        // smoothed spectral floor

    float candidateScore[noteCount];
    float partialSum[noteCount];
    float onsetHeld[noteCount]; // onset evidence written by the caller after the analysis
    // Notes whose partials have just risen, written by the caller before the analysis (bit b = MIDI 28 + b):
    // a string struck into a ringing chord has its partials among the other strings' peaks, which raise the
    // floor, so theirs need not stand out of it.
    uint64_t risenNotes = 0;
    // Each note's partial sum (square-root amplitudes) over that of three frames before, written with
    // risenNotes; 0 where there was none.
    float recentRise[noteCount];
    // The square-root spectrum of three frames before, written with risenNotes; null where there is none.
    const float* earlierRoot = nullptr;
    // Per note, the frames left in which it counts as risen out of the half-way points between its partials
    // (OctaveBelowRiseCheck): a string struck over its lower octave. Kept by the analysis from frame to frame,
    // three frames from the last that rose so.
    uint8_t octaveRoseFrames[noteCount] = {};

    std::vector<std::pair<float, int32_t>> candidates; // (score, note), score 0 or more, best first
    std::vector<std::pair<float, int32_t>> accepted;   // candidates that passed the acceptance, in order
    std::vector<int32_t> peaks;                        // peak bins, ascending, at most 199
    std::vector<int32_t> leftEdges;
    std::vector<int32_t> rightEdges;
    int32_t firstSupportedNote = 0;
    float unmaskedPeakTotal = 0.0f;
    float supportWork[3][noteCount]; // cleared at the start of every analysis
};

using SpectrumAnalysis = PeakAnalysis;

/** Analyses one frame's amplitude spectrum (1024 bins, each 0 or more) into the record: square-root spectrum
    and floor, peak regions and side-lobes, the sharpened spectrum (exponent 1 or more sharpens), salience,
    the per-note partial tables and scores, the ranked candidates and the accepted ones (weighted score at
    least acceptThreshold and plausible). familyRate within 199 Hz of 48000 selects the 48 kHz bin width,
    anything else the 44.1 kHz one. Returns the record's normSpectrum. Allocates only when a list outgrows
    its reserved room (the candidate lists on their first frame). capShareOfStrongest above 0 keeps every
    note's partial cap at least that share of its strongest partial (the polyphonic recogniser's strings). width
    widest reads four partials' values in one gather where the processor has AVX2, four reads them bin by bin, and
    passes it on to the salience and the octave-below rise (the same record either way). */
const float* analysePeaks (PeakAnalysis& analysis, const float* spectrum, int familyRate, int exponent,
                           float acceptThreshold, float capShareOfStrongest = 0.0f, SumLanes width = SumLanes::widest);

/** Whether a note's partials stand out of the floor (not asked of the analysis's risenNotes) and its
    spectrum is not better explained by the note a fifth, an octave or a twelfth below or an octave above:
    limit is the lower bound of the three lower-note contrasts. */
bool IsCandidatePlausible (const PeakAnalysis& analysis, int note, float limit);

/** Whether the note is one of the analysis's risenNotes. */
inline bool HasJustRisen (const PeakAnalysis& a, int note)
{
    return note >= 28 && note <= 91 && (a.risenNotes >> (note - 28) & 1u) != 0;
}

/** Whether the note counts as risen out of its lower octave (the analysis's octaveRoseFrames). */
inline bool HasRisenOverItsLowerOctave (const PeakAnalysis& a, int note)
{
    return note >= 28 && note <= 91 && a.octaveRoseFrames[note] > 0;
}

/** A note's partial sum; notes outside 28..91 read as 0. */
inline float partialSumOf (const PeakAnalysis& a, int note)
{
    return note >= 28 && note <= 91 ? a.partialSum[note] : 0.0f;
}

/** The sharpened spectrum at a bin; bins beyond the spectrum's ends read as 0. */
inline float normAt (const PeakAnalysis& a, int bin)
{
    return bin >= 0 && bin < PeakAnalysis::binCount ? a.normSpectrum[bin] : 0.0f;
}

} // namespace strumvex
