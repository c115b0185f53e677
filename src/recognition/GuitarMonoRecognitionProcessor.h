#pragma once
// The recogniser for single-note playing. Per analysed frame it finds the candidate notes in the guitar's
// spectrum, keeps 20-frame histories of per-note evidence (partial sums of the spectrum in several forms,
// spectral flux and onsets), lets its MonophonicFilter decide the sounding note, keeps doubtful new notes
// out of the output for a frame, and follows the note's pitch and partials in the caller's voices.
//
// One thread at a time (the tracker's worker). Construction and Reconfigure allocate; Process allocates
// nothing once the analysis lists have reached their working size (their first frames). Ratios over zero
// histories follow IEEE rules, so this code must not be built with fast-math.

#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/MonophonicFilter.h"
#include "recognition/NoteHistory.h"
#include "recognition/PeakAnalysis.h"
#include "recognition/RecognitionProcessor.h"

#include <memory>
#include <vector>

namespace strumvex
{

/** A frame's output of the monophonic recogniser: the decided notes without the suppressed ones, or, when
    none is left, the previous output when it holds the first supported note of the frame (a drop-out); the
    held note's age is then its previous age plus one. */
struct MonoOutput
{
    uint64_t kept = 0;
    uint64_t output = 0;
};
MonoOutput ChooseMonoOutput (uint64_t decided, const int32_t suppression[92], uint64_t previousOutput,
                             int firstSupportedNote, const uint8_t previousAges[92], uint8_t ages[92]);

/** Whether other lies on a harmonic 2 to 11 of note (to the nearest semitone). */
bool IsHarmonicAbove (int note, int other);

/** The share of a note's score that a rival candidate must reach to hold the note out of the output. */
constexpr float kRivalShare = 0.85f;

/** The highest harmonic of a rising lower note that can hold a new note out as its partial. */
constexpr int kHighestPartialRivalHarmonic = 8;

/** Whether a note below note, other than one sounding in previousOutput, has note on its 2nd to 8th
    harmonic, its own first partial above the floor, a held onset of at least 0.5 and a salience of at
    least kRivalShare of note's: in the first frames of a low pluck the window holds too few of its periods
    to resolve the fundamental, and one of its upper partials leads the candidates while the fundamental's
    salience already matches it. (A high note's lower octave has no first partial of its own.) */
bool IsRisingFundamentalBelow (const PeakAnalysis& analysis, int note, uint64_t previousOutput);

/** The decided notes that wait a frame before they enter the output: those new to it that have a rival
    among the frame's candidates, a note that is not one of their harmonics and scores at least
    kRivalShare of their own score. At the onset of a low pluck its upper partials can lead for a frame,
    each the best candidate with its neighbours in the series close behind, before the fundamental takes
    over. A note waits once (not when it waited in the previous frame), so that a lasting rival does not
    keep it out, and a semitone move of a sounding note (a bend or a slide) never waits. A note waits as
    long as a rising fundamental below it (IsRisingFundamentalBelow) matches it. */
uint64_t RivalledEntries (const PeakAnalysis& analysis, uint64_t decided, uint64_t previousOutput,
                          uint64_t previousRivalled);

/** The notes whose onset evidence (the held values' two parts: a sharpened sum that rose over three frames,
    0.5, and a log sum among the three steepest risers, 0.1) both showed in the last five frames of onsets,
    newest first at age 0. Such a note was just struck: it need not stand out of the spectral floor yet. */
uint64_t JustRisenMonoNotes (const NoteHistoryRing& onsets);

/** The decided notes that enter from silence (previousOutput empty) in the frame their onset shows (onsets,
    newest at age 0: the sharpened sum's 0.5 of onset evidence now and not in the frame before) while the
    grids of the notes an octave or a twelfth below hold as much as their own partials (the median of either
    set of ratios of the octave tests below 1): in a low pluck's first frame an upper partial can head the
    candidates alone, a clear winner that needs no support test. They wait a frame, by which the lower note
    rises. */
uint64_t NotesUnderTheirLowerGrids (const PeakAnalysis& analysis, uint64_t decided, uint64_t previousOutput,
                                    const NoteHistoryRing& onsets);

/** The onset evidence of a note's sharpened partial sum rising over three frames: the note was struck. */
constexpr float kStrikeOnset = 0.5f;

/** The frames after its end within which a note that comes back from silence without a strike stays out of
    the output: every frame of such a gap is in the onset history, so none of them holds a strike unseen. */
constexpr int kUnstruckReturnFrames = NoteHistoryRing::depth - 1;

/** Whether one of the note's onsets of age 0 to frames (at most the history's depth less one) reached
    kStrikeOnset. */
bool StruckSince (const NoteHistoryRing& onsets, int note, int frames);

/** Whether an output that is endedNote alone, after framesSinceEnd frames of empty output since that note
    (the single note of the last output that was not empty) ended, is the note's own tail coming back: no onset
    since has reached kStrikeOnset (onsets newest at age 0), and the gap is at most kUnstruckReturnFrames or
    the frame before kept the note out too (heldOutLast). Such a return stays out of the output: a release
    wavers over the support test, and a note struck again shows its rise. */
bool IsUnstruckReturn (uint64_t output, int endedNote, int framesSinceEnd, bool heldOutLast,
                       const NoteHistoryRing& onsets);

class GuitarMonoRecognitionProcessor : public RecognitionProcessor
{
public:
    /** The instrument type is accepted and not used. A rate in no family gives a recogniser that never
        produces a frame. transform: another front end's FFT and its input, which this one's frames may share as they
        run on the same thread one after the other (null: its own). */
    GuitarMonoRecognitionProcessor (int instrumentType, double sampleRate, std::shared_ptr<PaddedTransform> transform = nullptr);
    ~GuitarMonoRecognitionProcessor() override;

    bool Process (const float* samples, int count, const void* unused, OstinelFrame* voices,
                  RecognitionFrame* result) override;
    float GetNoteValue (int note) override;
    float GetInputLevel() override { return inputLevel; }
    float GetLevel() override { return level; }

    /** Feeds the front end; on a complete hop writes the frame's spectrum (1024 values, 2|X|) to both
        outputs and the bin width to both widths, and returns true. */
    virtual bool GetSpectrum (const float* samples, int count, float* spectrum, float* secondSpectrum,
                              double* binWidth, double* secondBinWidth);
    /** Replaces the list by the six open strings: lowestNote, 45, 50, 55, 59, 64. */
    virtual void GetStringNotes (int lowestNote, std::vector<int>& out);
    virtual void SetNoteValue (int note, float value);
    /** The input scale x: samples enter the front end multiplied by 2x. */
    virtual void SetThreshold (float value) { inputScale = value; }
    virtual void SetAuxiliaryCount (int value) { auxiliaryCount = value; }
    /** Stores the option and rebuilds the front end for the sample rate (a rate in no family keeps the
        previous one); clears the evidence histories and suppression counters. */
    virtual void Reconfigure (int option, float, double);
    virtual void Reserved20() {}
    virtual void SetAuxiliaryFlag (bool value) { auxiliaryFlag = value; }
    /** Switches rules off (bit i for step i of ChordDecisionSteps; of those only own-note-jump, dropout-age,
        unstruck-return and struck-step are this recogniser's), to see what they decide; all are on by default. */
    void SetRulesOff (uint64_t steps);

    float GetNoteWeight (int note) const { return note >= 0 && note < 128 ? noteWeight[note] : 0.0f; }
    const MonophonicFilter& GetFilter() const { return filter; }
    const int32_t* GetSuppression() const { return suppression; }
    /** The last frame's new notes held out for a rival and for their lower grids (for tools that explain the
        decisions). */
    uint64_t GetRivalled() const { return previousRivalled; }
    uint64_t GetUnderLowerGrids() const { return lastUnderLowerGrids; }
    /** The last analysed frame's evidence (for tools that explain the decisions). */
    const PeakAnalysis& GetAnalysis() const { return *analysis; }

private:
    void SetUp();

    // Per note, over its partial bins: the spectrum's, the log-compressed spectrum's and the sharpened
    // spectrum's sums, and the onset evidence.
    NoteHistoryRing amplitudeSums, logSums, sharpenedSums, onsets;
    MonophonicFilter filter;
    std::unique_ptr<PeakAnalysis> analysis;
    uint64_t previousOutput = 0;
    uint64_t previousDecided = 0;
    uint64_t previousRivalled = 0;    // notes held out of the last frame's output for a rival
    uint64_t lastUnderLowerGrids = 0; // notes held out of the last frame's output under their lower grids
    uint8_t previousAges[92] = {};
    bool dropOutAgeGoesOn = true;       // dropout-age
    bool unstruckReturnStaysOut = true; // unstruck-return
    int endedNote = -1;                 // the single note of the last output that was not empty (-1: none)
    int framesSinceEnd = 0;             // frames of empty output since then
    bool returnHeldOut = false;         // the last frame kept endedNote out as an unstruck return
    int32_t suppression[92] = {};

    std::shared_ptr<GuitarSpectrumProcessor> frontEnd;
    std::shared_ptr<PaddedTransform> sharedTransform;
    double sampleRate;
    int familyRate = 0;
    float inputScale = 0.33f;
    SpectrumFrameTiming timing;

    float level = 0.0f;
    int option = 6;
    float noteValue[128] = {};
    float inputLevel = 0.0f;
    float noteWeight[128] = {};
    int auxiliaryCount = 3;
    bool auxiliaryFlag = true;
};

} // namespace strumvex
