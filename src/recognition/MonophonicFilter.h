#pragma once
// The note decision of the monophonic recogniser. Frame by frame it extends the best hypothesis of the
// previous frame in three ways - silence, the previous notes that still look plausible, and the strongest
// new candidate alone - scores each by how much of the frame's peak amplitude it explains (added to the
// parent's score, so a note that keeps explaining the spectrum wins over a momentary alternative) and keeps
// them in a 100-frame history; the best of the newest frame is the decided note. Suppression counters keep
// doubtful new notes out of the output for a frame.
//
// One owner, the recogniser's worker thread. Nothing allocates after construction. Ratios over zero values
// follow IEEE rules (a not-a-number compares false), so this code must not be built with fast-math.

#include "recognition/NoteHypothesis.h"
#include "recognition/PeakAnalysis.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace strumvex
{

/** The hypotheses made in one frame (at most six, never none once the frame is complete) and the frame's
    candidate scores by note - 28. */
struct HypothesisFrame
{
    static constexpr int capacity = 6;

    NoteHypothesis hypotheses[capacity];
    int32_t count = 0;
    float candidateScore[64] = {};
};

/** Adds (or merges into) at most one hypothesis for mask into the frame: the mask's notes with their
    partials merged from the parent's (by minimum once a note is older than 9 frames, else by maximum),
    scored by the explained peak amplitude plus the parent's score. A note under a fifth of the strongest
    note's partial sum is dropped and the rest evaluated instead; when a note's partials now stand well
    above what it carried forward, it is evaluated once more as struck again (age 3). */
void EvaluateMonoHypothesis (HypothesisFrame& frame, int32_t frameNumber, uint64_t parentMask, uint64_t mask,
                             const NoteHypothesis& parent, PeakAnalysis& analysis, bool quiet,
                             int reattackedNote = 0);

/** The share of the best candidate's score that a supported candidate whose series holds the held-out decided
    note must reach to be evaluated against it when it is not the best candidate itself. */
constexpr float kHeldOutFundamentalShare = 0.85f;

/** Whether mask is the single note on the 2nd to 8th harmonic of note. */
bool HoldsPartialOf (int note, uint64_t mask);

class MonophonicFilter
{
public:
    static constexpr int historyLength = 100;

    MonophonicFilter();

    /** One frame: extends the previous frame's best hypothesis. heldOnset and decayRatio are by MIDI note
        (92 entries); the onset list and the option are accepted but change nothing. */
    void Decide (PeakAnalysis& analysis, const std::vector<std::pair<float, int32_t>>& candidates,
                 const std::pair<int32_t, float>* onsetList, int onsetCount, const float heldOnset[92],
                 const float decayRatio[92], int option, bool quiet);

    /** The best hypothesis of the newest frame (the first on equal scores): its mask, its ages by MIDI note
        and its partial rows (partials 1 to 11 of rows 28 to 91; the other rows of those notes cleared). */
    void SelectMask (uint64_t& mask, uint8_t ages[92], float partialRows[92][12]) const;
    /** Sets the age of note (28 to 91) in the hypothesis SelectMask picks, which the next frame extends. */
    void SetSelectedAge (int note, uint8_t age);

    /** Raises (to 1 when below 2) the counters of the notes of decided that are not in previousDecided when
        the set explains too little of the spectrum, the note's partials are not held in the set, or too few
        of its partials are shaped like peaks. Uses the analysis of the last Decide. */
    void UpdateSuppression (uint64_t decided, uint64_t previousDecided, int32_t counters[92]) const;

    const HypothesisFrame& Newest() const { return history[newest]; }
    /** The notes the last Decide took as implausible. */
    uint64_t Implausible() const { return implausible; }
    int32_t FrameCounter() const { return frameCounter; }
    /** The decided notes the recogniser kept out of its last output. When the best previous hypothesis is
        one of them alone, the best candidate whose 2nd to 8th harmonic it is gets evaluated even where the
        support test turns it down: a low pluck whose upper partial was decided first and held out as a
        partial (a 48 kHz F#2 with weak even partials fails the octave tests for 60 ms while its fifth
        partial holds the decision) takes the decision as soon as it leads the candidates. Where another
        candidate leads, the first supported one whose series holds the held-out note and that scores at
        least kHeldOutFundamentalShare of the leader is evaluated too. */
    void SetHeldOut (uint64_t mask) { heldOut = mask; }

private:
    /** The index in the newest frame of the hypothesis with the greatest score (the first on equal scores). */
    int Selected() const;
    void Evaluate (HypothesisFrame& frame, const NoteHypothesis& best, uint64_t implausible, bool quiet);

    std::vector<HypothesisFrame> history;
    int newest = 0;
    int32_t frameCounter = 0;
    PeakAnalysis* analysis = nullptr;
    const std::vector<std::pair<float, int32_t>>* candidates = nullptr;
    uint64_t implausible = 0;
    uint64_t heldOut = 0;
    float onsetCopy[128] = {};
    float ratioCopy[128] = {};
};

} // namespace strumvex
