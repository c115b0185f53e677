#pragma once
// The recogniser for chords and polyphonic playing: up to six simultaneous notes of one guitar input. Per
// analysed frame it finds the candidate notes in the spectrum, keeps 20-frame histories of per-note
// spectral sums and their onset evidence, lets its NonRealTimeFilter carry scored note-set hypotheses from
// frame to frame, and then steadies the chosen set: notes below the lowest string go, a set that fits the
// spectrum poorly keeps only notes that have sounded for a while, new notes wait out their hold-off, and
// a new chord starts only on a real change of the spectrum, and a note the choice lets go for a frame or two
// sounds on over the gap (ChordDecisionSteps lists these decisions, in their order, over one state). The result keeps the caller's voices up to date.
//
// One thread at a time (the tracker's worker). Construction allocates; Process allocates nothing once the
// analysis lists have reached their working size (their first frames). Ratios over zero histories follow
// IEEE rules, so this code must not be built with fast-math.

#include "modules/framework/voice/StringTuning.h"
#include "recognition/ChordDecisionConstants.h"
#include "recognition/ChordDecisionSteps.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/NonRealTimeFilter.h"
#include "recognition/NoteHistory.h"
#include "recognition/PeakAnalysis.h"
#include "recognition/PeakBinHistory.h"
#include "recognition/RecognitionProcessor.h"

#include <memory>

namespace strumvex
{

/** Whether both masks hold one note each, the same or a semitone apart. */
bool IsSingleNoteStep (uint64_t mask, uint64_t other);

/** The notes of mask from the tuning's lowest open note up. */
uint64_t NotesOnTheStrings (uint64_t mask, const StringTuning& tuning);

/** Removes from mask each note that sounds as the upper partials (SoundsAsUpperPartialsOf) of a lower note
    of mask when it or that lower note is new against previousRaw, or, when it is new, of a lower note among
    the first eleven candidates: such a note does not start, also while its fundamental is not yet
    accepted, and one that started before its fundamental was chosen goes when the fundamental starts. An
    octave or twelfth is judged only when it is new over a lower note of mask that is not. In a frame where no
    note has a held onset (analysis.onsetHeld), no new note on the 2nd to 8th harmonic of a note of mask
    that is not new starts. removedBefore:
    the notes chosen on the strings in the last frame but not kept. acceptedFrames (by note, the frames it has
    been an accepted candidate in a row; none when null): an octave or twelfth accepted for longer than its
    lower note rose ahead of it and is judged its partial by the contrast of its partials alone.
    acceptedHistory (by note, bit k set when it was an accepted candidate k frames ago; none when null) and
    started (the notes of the recent outputs): a note on the 4th to 8th harmonic of a chosen lower note that
    sounds its fundamental (at least a quarter of its 2nd or 3rd partial), first accepted before it
    (AcceptedAhead) and not started, is its partial unless its score exceeds 1.3 times the lower note's; the
    lower note may also be one not chosen but accepted this frame, from lowestString (the tuning's lowest
    note) up. A
    new note on a harmonic of a chosen note whose partials rose no more over the last three frames than that
    note's (analysis.recentRise) is its partial too, but for an octave over a started note whose partials
    rose at least twice as much as the half-way points between them (OctaveBelowRiseCheck). */
uint64_t WithoutNewPartialNotes (const PeakAnalysis& analysis, uint64_t mask, uint64_t previousRaw,
                                 uint64_t removedBefore, const uint8_t* acceptedFrames = nullptr,
                                 const uint32_t* acceptedHistory = nullptr, uint64_t started = 0,
                                 int lowestString = lowestMaskNote);

/** The mask of note n with its 2nd to 8th harmonics (harmonicIntervals) that the mask's notes hold; 0 for a
    note outside 0 .. noteSlots - 1. */
uint64_t HarmonicSeriesMask (int n);

/** Removes from mask each note new against previousRaw on the 2nd to 8th harmonic of a note of chosen that counts
    as alone, whose partials rose over the last three frames (analysis.recentRise) no more than
    chord::loneNoteRiseMargin times as much as that note's, but for an octave over a started note (started: the
    notes of the recent outputs) whose partials rose at least twice as much as the half-way points between them.
    A note counts as alone in a frame where no note but it and its harmonics holds an onset
    (analysis.onsetHeld), and for chord::loneNoteHeldFrames frames in all from the last such frame
    (loneFramesLeft, by note, kept from frame to frame). */
uint64_t WithoutPartialsOfALoneNote (const PeakAnalysis& analysis, uint64_t mask, uint64_t chosen, uint64_t previousRaw,
                                     uint64_t started, uint8_t loneFramesLeft[noteSlots]);

/** Whether a note whose acceptance as a candidate history holds (bit 0 this frame, bit 1 the frame before and
    so on) was first accepted within the last chord::acceptedAheadFrames frames before a note with lowerHistory
    was. */
bool AcceptedAhead (uint32_t history, uint32_t lowerHistory);

/** A note of mask in none of the recent outputs whose lower octave n (from lowest up) is not in mask waits,
    while fewer than three other notes of mask have a held onset, for n while n or n's 3rd partial (n + 19) is an
    accepted candidate with a held onset, not in mask and on no harmonic (2 to 8) of a note of mask or of an
    accepted candidate from lowest up, and (with a tuning given) playable beside the other notes of mask
    (StringTuning::IsPlayableChord), or, with no other note of mask holding an onset, while n itself was an
    accepted candidate in the last framesAcceptedWithoutOnset (1) frames (acceptedHistory, by note; none when
    null), onset or not, on no such harmonic either: it is taken out of released (the notes the hold-off lets start) in the first frame in which
    it would start. A note of released starting with n in mask, n in none of the recent outputs, is judged at
    once. Once n is in mask it is removed from both, in this and later frames, while n's 2nd partial stays below 0.75 of the stronger of the 1st and 3rd or the note's own 2nd
    partial below octaveSecondPartialShare (0.35) of the stronger of its own 1st and 3rd, and otherwise starts;
    when n does not come it starts. A note on the 4th to 10th harmonic of a lower n (from highest down, not in mask)
    waits alike while, of the other accepted candidates with a held onset, most and two at least lie on n's
    harmonics and in neither the recent outputs nor released (as this step leaves it for the notes below);
    once n is in mask it starts beside it (whether it
    is n's partial is WithoutNewPartialNotes' judgement). partialOf and waited keep each note's state between
    frames (the note waited for, the frames waited). An octave waits on for its lower octave n, up to
    chord::framesToWaitForARisingFundamental frames, while n is one of risingFundamentals
    (AcceptedNotesWithARisingFundamental). */
uint64_t WithoutOctavesAheadOfTheirFundamental (const PeakAnalysis& a, uint64_t mask, uint64_t& released,
                                                uint64_t recent, int lowest, int8_t partialOf[noteSlots], uint8_t waited[noteSlots],
                                                const StringTuning* tuning = nullptr, const uint32_t* acceptedHistory = nullptr,
                                                uint64_t risingFundamentals = 0);

/** The accepted candidates whose fundamental stands out of the floor (as the octave wait asks) and stands
    higher at its bin, or a bin either side, than in the analysis's earlierRoot: a string still in its attack.
    None without an earlierRoot. */
uint64_t AcceptedNotesWithARisingFundamental (const PeakAnalysis& a);

/** Whether a waiting note's count of frames (WithoutOctavesAheadOfTheirFundamental's waited) says it was
    judged a string. */
bool IsJudgedAString (uint8_t waited);

/** Removes from mask each note new against previousRaw whose rise (its partials' amplitude sum against 11
    frames before or against startingRiseFrames (5) before, the smaller, by MIDI note) is below 1.5: in the
    decay of a chord a note flips to its semitone neighbour or a partial of a lower note takes over, and
    each change would start a note; a note entering the set frames after its own rise is a partial or a
    neighbour that the rise lifted. In a
    frame where no note has a held onset (onset, by MIDI note, all 0) every new note goes: a ringing
    string's partials beat up over a few frames. So does a new note without an onset class of its own in
    the last 10 frames (recentOnset, the largest by MIDI note): a string of the last chord whose partials
    the next chord's strings raise. A single note a semitone from previousRaw's single note passes. */
uint64_t WithoutNotesThatDidNotRise (uint64_t mask, uint64_t previousRaw, const float rise[noteSlots],
                                     const float onset[noteSlots], const float recentOnset[noteSlots],
                                     uint64_t risenAtOwnPartials = 0);

/** The notes of mask new against previousRaw whose partials rose at least startingRise over 11 frames
    (amplitudeRise, by MIDI note) and which rose ownPartialsRise over startingRiseFrames where their partials
    lie on none of the other notes' of mask (the analysis's harmonic bins, within sharedPartialBins): the
    square-root spectrum now (the analysis's) against rootBefore, startingRiseFrames before. A note with
    every partial on the others' is none of them. WithoutNotesThatDidNotRise keeps these (risenAtOwnPartials):
    a string struck late in a strum under strings already sounding on its partials. */
uint64_t NotesRisenAtTheirOwnPartials (const PeakAnalysis& a, uint64_t mask, uint64_t previousRaw,
                                       const float* rootBefore, const float amplitudeRise[noteSlots]);

/** The notes of candidates that lie next in the order of a strum coming in, read from the output masks by age
    (output[0] the newest, chord::outputHistory of them): the starts of the output each at most
    chord::strumStringFrames before the next, the newest that many frames old at most, at least two strikes.
    Under an up strum (its newest start its lowest note, its oldest its highest) a note below the lowest within
    chord::strumStringStep semitones; over a down strum a note above the highest as far. WithoutNotesThatDidNotRise
    keeps those whose fundamental's bin holds a new peak: a low string struck late in an up strum, whose
    fundamental bin carries the earlier strings' level. */
uint64_t NotesWithANewPeakInStrumOrder (uint64_t candidates, const uint64_t output[chord::outputHistory]);

/** The notes of mask whose fundamental's bin (harmonicBins[n][1] of the analysis) holds a peak of the newest frame
    of history, within chord::newPeakBins, where none stood in any of the frames chord::newPeakFramesFrom to
    chord::newPeakFramesTo before it; none until history keeps that many frames. */
uint64_t NotesWithANewPeak (const PeakBinHistory& history, const PeakAnalysis& a, uint64_t mask);

/** Removes from mask each note new against previousRaw, under a higher note of mask, none of whose partials 2 to
    11 stands over chord::ownPartialOverFloor times the floor at its bin (its amplitude before the cap) but in a
    peak region holding a partial of a higher note of mask. */
uint64_t WithoutNotesUnderHigherNotesPartials (const PeakAnalysis& analysis, uint64_t mask, uint64_t previousRaw);

/** For each note of mask that was in previousRaw too and whose age went back against previousAges (the
    ages handed to the tracking in the last frame, by MIDI note), as a note struck again has: unless its
    rise (its partials' amplitude sum against restruckRiseFrames (5) before, by MIDI note) reaches
    restruckRise (1.7) and its onset class in this frame restruckOnsetClass (0.5), the
    age goes on from previousAges instead, so that its voice is not started again. */
void KeepAgesOfNotesThatDidNotRise (uint64_t mask, uint64_t previousRaw, const float rise[noteSlots],
                                    const float onset[noteSlots], const uint8_t previousAges[noteSlots],
                                    uint8_t ages[noteSlots]);

/** For each note of mask that was in previousRaw too and whose age went back against previousAges by less
    than 10 frames (the best set now comes from a hypothesis that took the note up in the first frames of its
    voice): the age goes on from previousAges, so that its voice is not started again. The rise that marks
    a string struck again is measured over 11 frames, which for such a start still reaches back before the
    voice began. */
void KeepAgesOfNotesTakenUpInTheirAttack (uint64_t mask, uint64_t previousRaw, const uint8_t previousAges[noteSlots],
                                          uint8_t ages[noteSlots]);

/** A chord's set (at least three strings of previousRaw still in mask) that takes in a new note and drops a
    note of previousRaw and of the output for it, where the new note is then judged a partial (in onStrings,
    not in mask), has lost the dropped string to a partial of the chord: the dropped note stays while it is
    still an accepted candidate, its age going on from previousAges. */
uint64_t WithNotesAPartialTookOverFrom (const PeakAnalysis& analysis, uint64_t mask, uint64_t onStrings,
                                        uint64_t previousRaw, uint64_t output, const uint8_t previousAges[noteSlots],
                                        uint8_t ages[noteSlots]);

/** A set that fits the spectrum at most 0.55 keeps only the notes of each of the six newest outputs
    (newestOutputs[0] the newest), and the note struck, when one is given (0 for none). */
uint64_t ConsistentNotes (uint64_t mask, float fit, const uint64_t newestOutputs[6], int struck = 0);

/** The notes every hypothesis keeps after a set that fits the spectrum at most 0.55 was cut down to
    consistent (ConsistentNotes): those, and where each of the six newest outputs (newestOutputs[0] the
    newest) was empty, the lowest note of own, the chosen set without the partials of lower notes, when it is
    an accepted candidate with an onset class above 0 (onset by MIDI note). The output keeps only consistent. */
uint64_t NotesKeptByTheHypotheses (const PeakAnalysis& a, uint64_t consistent, uint64_t own, const float onset[noteSlots],
                                   const uint64_t newestOutputs[6]);

/** The lowest note of mask when it is the lowest accepted candidate from lowestString up with an onset class
    above 0 (onset by MIDI note), its own class is at least 0.5 and it is one of the analysis's risenNotes: a
    string just struck under the set. 0 otherwise. */
int LowestStringJustStruck (const PeakAnalysis& a, uint64_t mask, const float onset[noteSlots], int lowestString);

/** released without each note newestOutput does not hold whose whole tone above is one of entered (the notes
    new in the set) and which lies on the flank of its fundamental peak (LiesOnTheFlankOfTheWholeToneAbove). */
uint64_t WithoutNotesOnTheFlankOfANewWholeToneAbove (const PeakAnalysis& a, uint64_t released, uint64_t newestOutput,
                                                     uint64_t entered);

/** Adds the onset hold-off of the notes of mask new against previousRaw (class 0.5 holds one frame, 0.75
    none), then removes every note whose hold-off is running, unless mask is one note the same as or a
    semitone from newestOutput. */
uint64_t HoldBackNewNotes (uint64_t mask, uint64_t previousRaw, uint64_t newestOutput, const float onset[noteSlots],
                           int32_t holdOff[noteSlots]);

/** Removes from mask (the set after HoldBackNewNotes) a single note a semitone from newestOutput's single
    note whose hold-off is running and which is no accepted candidate of the frame, or one whose partials
    fell over the last 11 frames (amplitudeRise below 1): the pitch of a note cut off or dying away wanders
    in the last frames its window holds it, and its tail can still be accepted there;
    nothing slid. A slide or a hammer-on lands on a note that stands out of the spectrum, louder at its
    partials than the note before it left them. */
uint64_t WithoutSemitoneStepsOutOfTheSpectrum (const PeakAnalysis& analysis, uint64_t mask, uint64_t newestOutput,
                                               const int32_t holdOff[noteSlots], const float amplitudeRise[noteSlots]);

/** The single note of mask when it is a semitone from newestOutput's single note, its hold-off is running and
    its partial sum holds less than fadingStepShare of the sum the note it left had amplitudeRiseFrames
    before (amplitudeSums, the per-note ring of partial sums); else 0. A hammer-on or slide takes the
    string's level over to the new pitch; a note fading or cut off spreads its peaks onto the semitone beside
    it, which then reads as a rise and an onset there, but holds only a small share of that level. */
uint64_t FadingSemitoneStep (uint64_t mask, uint64_t newestOutput, const int32_t holdOff[noteSlots],
                             const NoteHistoryRing& amplitudeSums);

/** A set may start new notes only when fit^2 x sqrt(change) exceeds 0.0204, or 0.0272 after ten empty
    outputs; otherwise it keeps only the notes of newestOutput. A single note the same as or a semitone from
    newestOutput always passes. */
uint64_t GateNewNotes (uint64_t mask, float fit, float change, uint64_t newestOutput, bool quietForTenFrames);

class GuitarRecognitionProcessor7 : public RecognitionProcessor
{
public:
    static constexpr int polyphonyLimit = 6;

    /** A rate in no family gives a recogniser that never produces a frame. */
    GuitarRecognitionProcessor7 (const StringTuning& tuning, int sampleRate);
    ~GuitarRecognitionProcessor7() override;

    bool Process (const float* samples, int count, const void* unused, OstinelFrame* voices,
                  RecognitionFrame* result) override;
    float GetNoteValue (int) override { return 0.5f; }
    float GetInputLevel() override { return 0.5f; }
    float GetLevel() override { return level; }

    const NonRealTimeFilter& GetFilter() const { return filter; }
    /** The spectrum front end, null when the rate is in no family. */
    const GuitarSpectrumProcessor* GetFrontEnd() const { return frontEnd.get(); }
    /** The front end's FFT and its input, for a recogniser whose frames run after this one's on the same thread; null
        without a front end. */
    std::shared_ptr<PaddedTransform> GetTransform() const { return frontEnd != nullptr ? frontEnd->GetSTFT().GetTransform() : nullptr; }
    const int32_t* GetHoldOff() const { return decision.holdOff; }
    /** The notes the last frame chose but held back as upper partials of a lower note: those taken out as a
        lower note's partials, and octaves waiting for their lower note or judged its partial. */
    uint64_t GetHeldAsPartials() const { return decision.heldAsPartials; }
    /** Switches decision steps off (bit i for step i of ChordDecisionSteps; fixed steps run regardless), to see
        what each decides. */
    void SetRulesOff (uint64_t steps) { rulesOff = steps; }
    /** The spectrum analysis of the last analysed frame. */
    const PeakAnalysis& GetAnalysis() const { return *analysis; }
    /** The per-note histories and onset holds as the last frame left them. */
    const NoteHistory& GetHistories() const { return histories; }
    /** The decision steps' state as the last frame left it. */
    const ChordDecisionState& GetDecisionState() const { return decision; }

private:
    void SetUpSpectrum();

    TemporalTracking histories;
    NonRealTimeFilter filter;
    ChordDecisionState decision; // the decision steps' state, kept from frame to frame
    uint64_t rulesOff = 0;
    // The bit of rulesOff that switches the hypothesis filter's rule off, found once at construction.
    const uint64_t outOfReachBit = uint64_t { 1 } << ChordDecisionStepIndex ("out-of-reach");
    // ... and the one that keeps the low strings out of its hold-off's floor test.
    const uint64_t lowStringsFloorBit = uint64_t { 1 } << ChordDecisionStepIndex ("low-strings-floor");
    static constexpr int rootRing = 8;       // frames of square-root spectra kept, more than startingRiseFrames
    float earlierRoots[rootRing][1024] = {}; // the square-root spectra of the last frames, by frame count modulo rootRing
    PeakBinHistory peakHistory;              // the peak bins of the last frames
    int64_t rootFrames = 0;

    int sampleRate;
    int familyRate = 0;
    std::shared_ptr<GuitarSpectrumProcessor> frontEnd;
    std::unique_ptr<PeakAnalysis> analysis;
    SpectrumFrameTiming timing;
    float level = 0.0f;
    float inputLevel = 0.0f;
    StringTuning tuning;
};

} // namespace strumvex
