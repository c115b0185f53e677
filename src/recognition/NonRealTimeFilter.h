#pragma once
// The note decision of the polyphonic recogniser. It carries a population of scored note-set hypotheses
// from frame to frame: every frame the best hypotheses of the previous one become parents, each parent is
// extended into children (the same notes, the notes without the decaying ones, a single note moved by a
// semitone, the parent plus one new salient note), every child is scored by how much of the frame's peak
// amplitude its notes explain plus its parent's score, and the best child is the frame's note set. Also the
// hold-off rules that keep doubtful new notes out of the output for a frame or two.
//
// One owner, the recogniser's worker thread. Nothing allocates after construction. Ratios over zero values
// follow IEEE rules (a not-a-number compares false), so this code must not be built with fast-math.

#include "modules/framework/voice/StringTuning.h"
#include "recognition/NoteHistory.h"
#include "recognition/NoteHypothesis.h"
#include "recognition/PartialAssignment.h"
#include "recognition/PeakAnalysis.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace strumvex
{

/** The children made in one frame, at most 25. */
struct HypothesisList
{
    static constexpr int capacity = 25;

    NoteHypothesis hypotheses[capacity];
    int32_t count = 0;
};

/** Adds (or merges into) at most one hypothesis for mask into the list: the mask's notes with their
    partials merged from the parent's (with mergeMode, by minimum once a note is older than 9 frames, else
    always by maximum), scored by the share of the frame's unmasked peak amplitude they explain plus the
    parent's score. A note whose strongest partial is under a sixth of the strongest note's is dropped and
    the rest evaluated instead. With mergeMode, a note whose partials now stand well above what it carried
    forward, that rose recently and that the spectrum supports is evaluated once more as struck again
    (age 3, reattackedNote). assignments, when given, holds the partial assignments of the analysis's masks. */
void EvaluateChildHypothesis (HypothesisList& list, const NoteHistory& histories, int32_t frameNumber,
                              uint64_t parentMask, uint64_t mask, const NoteHypothesis& parent,
                              PeakAnalysis& analysis, bool mergeMode, int reattackedNote = 0,
                              PartialAssignmentMemo* assignments = nullptr);

class NonRealTimeFilter
{
public:
    static constexpr int maxParents = 6;
    static constexpr int youngNoteAge = 2;
    static constexpr float neighbourRatio = 2.0f;

    /** The population starts as the empty hypothesis of score 1. histories must outlive the filter. */
    NonRealTimeFilter (const StringTuning& tuning, const NoteHistory& histories);
    virtual ~NonRealTimeFilter() = default;

    /** One frame: replaces the population by the children of the best usable parents. accepted holds up to
        8 (score, note) pairs; onsetClasses and amplitudeRise are by MIDI note (92 entries). When no child
        is left, the population starts again from the empty hypothesis of score 1. */
    void Step (PeakAnalysis& analysis, const std::vector<std::pair<float, int32_t>>& candidates,
               const std::pair<float, int32_t>* accepted, int acceptedCount, const float onsetClasses[92],
               const float amplitudeRise[92], int polyphonyLimit, float recentChange);

    /** The mask of the best hypothesis (the first on equal scores) and its ages by MIDI note; the empty set
        and all ages 0 without any hypothesis. */
    uint64_t ChooseBest (uint8_t ages[92]) const;

    /** The tests of UpdateHoldOff, as bits of the record it may leave of the tests each note failed. */
    enum HoldOffTest : uint8_t
    {
        setCoverage = 1,    // the set explains too little of the spectrum's peaks
        supportInSet = 2,   // the note's partials sit in dips the set leaves unexplained
        peakShape = 4,      // too few of its partials sit on a peak or its falling flank
        neighbourPeaks = 8, // its partials lose against the neighbouring regions' peaks
        aboveFloor = 16,    // its partials do not stand clearly over the floor
    };

    /** Raises the hold-off counters of the notes of mask that are not in previous (at most six, lowest
        first) when the set or the note fits the spectrum of the last Step poorly; single skips the
        neighbouring-peak rule. Raising to k sets a counter below k to k. With failed, each note's entry
        gains the bit of every test it failed (the entries of other notes are left as they are). */
    void UpdateHoldOff (uint64_t mask, uint64_t previous, int32_t holdOff[92], bool single,
                        uint8_t failed[92] = nullptr) const;

    /** The notes the recogniser held back from its last output as partials of a lower note. A parent that
        holds as many notes as the polyphony limit allows lets them go for a child with a new note. */
    void SetNotesHeldAsPartials (uint64_t notes) { heldAsPartials = notes; }

    /** Whether a new note struck beyond the hand's reach of a fretted note that has sounded long enough lets
        that note go in the child that adds it (else such a child is not made: the set is unplayable). */
    void SetOutOfReachLetsGo (bool on) { outOfReachLetsGo = on; }

    /** Whether UpdateHoldOff's floor test leaves the notes below chord::floorHoldOffFrom alone while the
        output has not just grown (else it judges every new note). */
    void SetLowNotesPassTheFloorHoldOff (bool on) { lowNotesPassTheFloorHoldOff = on; }
    /** Whether a note entered the output in the last chord::outputGrewFrames frames, for UpdateHoldOff. */
    void SetOutputJustGrew (bool grew) { outputJustGrew = grew; }

    /** Every hypothesis keeps only the notes of keep, with the ages and partial rows of those notes. */
    void RestrictMasks (uint64_t keep);

    /** Whether every note at most ageLimit frames old passes the support test against the hypothesis's
        other notes, lowest first. */
    static bool IsUsableParent (const NoteHypothesis& h, PeakAnalysis& analysis, int ageLimit);

    /** Whether the last Step took the note as stale (falling, or under a neighbour twice its partial sum). */
    bool IsStale (int note) const { return (stale & NoteBit (note)) != 0; }
    /** The recent spectral change the last Step was given. */
    float RecentChange() const { return recentChange; }

    HypothesisList population;
    int32_t stepCounter = 0;

private:
    void SelectParents (NoteHypothesis parents[maxParents], int& count);
    void Expand (const NoteHypothesis& parent, HypothesisList& next);
    /** For the unplayable set w of parent's notes and the new note n: the note of the parent that n's strike
        lets go, 0 for none (the set is not out of reach only, no such note sounded long enough, or n's onset
        is weak). */
    int NoteOutOfReachOf (const NoteHypothesis& parent, uint64_t w, int n) const;

    PeakAnalysis* analysis = nullptr;
    const std::vector<std::pair<float, int32_t>>* candidates = nullptr;
    const std::pair<float, int32_t>* accepted = nullptr;
    int acceptedCount = 0;
    int polyphonyLimit = NoteHypothesis::maxNotes;
    float recentChange = 0.0f;
    uint64_t stale = 0;
    uint64_t heldAsPartials = 0;
    float onsetClasses[128] = {};
    float amplitudeRise[128] = {};
    StringTuning tuning;
    const NoteHistory& histories;
    bool mergeMode = true;
    bool outOfReachLetsGo = true;
    bool lowNotesPassTheFloorHoldOff = true;
    bool outputJustGrew = false;
    HypothesisList next;
    // The step's partial assignments: a child mask that several parents reach is assigned once.
    PartialAssignmentMemo assignments;
};

} // namespace strumvex
