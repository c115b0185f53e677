/*
 * Decides, frame by frame, which notes of a polyphonic recogniser sound and which of them reach
 * the output, by running a fixed table of small functions over one shared ChordDecisionState. The
 * first half narrows the best hypothesis's notes to `set`; Release then copies that into
 * `released`, from which later steps hold back notes that should not start yet, until BridgeGaps
 * puts back notes that dropped out briefly. Some steps leave both masks alone and record evidence
 * that a later step reads, so the table's order is part of the logic. The runner at the end walks
 * the table, skips rules that are switched off, and can record in a trace what was left after each
 * step.
 */
#include "recognition/ChordDecisionSteps.h"

#include "dsp/SignalHelpers.h"

#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/NonRealTimeFilter.h"
#include "recognition/NoteHistory.h"
#include "recognition/NoteHypothesis.h"
#include "recognition/PeakAnalysis.h"
#include "recognition/PeakDecayEnvelope.h"
#include "recognition/RecognitionTrace.h"
#include "recognition/TrackedNotes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

namespace strumvex
{

// Remembers one result, keyed on the analysis pointer and the mask. The pointer says nothing about
// the contents, so refilling the same PeakAnalysis object without ForgetFit would return the fit
// of the earlier frame. A cleared fitAnalysis never equals a valid pointer, so even an empty mask
// is computed on the first call. `analysis` must not be null here.
float ChordDecisionState::FitOf (uint64_t mask)
{
    if (fitAnalysis != analysis || fitSet != mask)
    {
        fitOfSet = NoteSetFit (*analysis, mask);
        fitAnalysis = analysis;
        fitSet = mask;
    }
    return fitOfSet;
}

namespace
{
using namespace chord;

// Starts the frame: everything that later rules write conditionally is cleared here, because a
// rule that is switched off writes nothing and its readers would otherwise see the last frame's
// value. With RisenAtOwnPartials off, for example, Unrisen gets 0 and exempts no note on that
// ground.
void Choice (ChordDecisionState& s)
{
    s.chosen = s.filter->ChooseBest (s.ages);
    // onStrings starts equal to the choice, so it is valid even with LowestString off. Later it
    // stays as the wider set against which dropped notes are measured.
    s.set = s.onStrings = s.chosen;
    s.partialNotes = 0;
    s.risenAtOwnPartials = 0;
    s.newPeakInStrum = 0;
    s.struck = 0;
    s.keptByHypotheses = 0;
    s.bridged = 0;
    s.fadingStep = 0;
    s.risingFundamentals = 0;
    // The hold-off judges against the set of the last frame, not its output, so a note that was in
    // the set but still held back counts as sounding before.
    s.soundingBefore = s.previousRawMask;
    std::fill (std::begin (s.holdOffTests), std::end (s.holdOffTests), uint8_t { 0 });
    std::fill (std::begin (s.onsetHoldOff), std::end (s.onsetHoldOff), 0);
    for (int n = 0; n < noteSlots; ++n)
    {
        bool isAccepted = false;
        for (const auto& candidate : s.analysis->accepted)
            isAccepted = isAccepted || candidate.second == n;
        // The count stops at 255 instead of wrapping to 0, which would make a long accepted note
        // look new. One frame without acceptance resets it.
        s.acceptedFrames[n] = isAccepted ? (uint8_t) std::min (255, s.acceptedFrames[n] + 1) : 0;
        // Bit 0 is this frame, and older frames move up until they fall off after 32. A history of
        // binary 101 becomes 1011 when the note is accepted now, and 1010 when it is not.
        s.acceptedHistory[n] = (s.acceptedHistory[n] << 1) | (isAccepted ? 1u : 0u);
    }
    // The ring does not hold this frame's output yet, so this is the union of past outputs alone.
    s.recentOutputs = 0;
    for (const uint64_t output : s.outputMasks)
        s.recentOutputs |= output;
}

// Trims both masks together. If `set` alone were trimmed, the steps that take onStrings & ~set as
// partials would count a note below the tuning as a partial of another note.
void LowestString (ChordDecisionState& s)
{
    s.set = s.onStrings = NotesOnTheStrings (s.set, *s.tuning);
}

// Besides the last set, the call gets the notes that were on the strings in the last frame but had
// been dropped from that set, so it can tell a note dropped a frame ago from one that has just
// appeared.
void UpperPartials (ChordDecisionState& s)
{
    s.set = WithoutNewPartialNotes (*s.analysis, s.set, s.previousRawMask, s.previousOnStrings & ~s.previousRawMask,
                                    s.acceptedFrames, s.acceptedHistory, s.recentOutputs, s.tuning->LowestNote());
    // The dropped notes are read off as a difference: with 40 and 52 on the strings and 40 left in
    // the set, 52 is recorded. BridgeGaps later uses this to avoid taking such a note for a newly
    // entered string.
    s.partialNotes = s.onStrings & ~s.set;
}

// Works on what UpperPartials left but also gets the full onStrings. partialNotes is then taken
// afresh from onStrings, which covers the notes dropped by both steps.
void PartialsOfALoneNote (ChordDecisionState& s)
{
    s.set = WithoutPartialsOfALoneNote (*s.analysis, s.set, s.onStrings, s.previousRawMask, s.recentOutputs,
                                        s.loneFramesLeft);
    s.partialNotes = s.onStrings & ~s.set;
}

// Gets the ages of both frames, since a note put back needs an age to go on with. Recomputing
// partialNotes, instead of adding to it, stops a note that is back in the set from still counting
// as a partial.
void PartialTookOver (ChordDecisionState& s)
{
    s.set = WithNotesAPartialTookOverFrom (*s.analysis, s.set, s.onStrings, s.previousRawMask, s.NewestOutput(),
                                           s.previousAges, s.ages);
    s.partialNotes = s.onStrings & ~s.set;
}

// Gathers evidence and leaves the set alone; Unrisen must run afterwards for it to have an effect.
// startingRoot is null until enough earlier frames exist.
void RisenAtOwnPartials (ChordDecisionState& s)
{
    s.risenAtOwnPartials = NotesRisenAtTheirOwnPartials (*s.analysis, s.set, s.previousRawMask, s.startingRoot,
                                                         s.amplitudeRise);
}

// Like RisenAtOwnPartials, records exemptions for Unrisen without changing the set. The outputs
// are unrolled from the ring so that index 0 is the newest.
void NewPeakInStrum (ChordDecisionState& s)
{
    uint64_t output[outputHistory];
    for (int age = 0; age < outputHistory; ++age)
        output[age] = s.NewestOutput (age);
    // The strum order first: it holds for few notes, and only those need their bins' peaks looked up.
    const uint64_t inOrder = NotesWithANewPeakInStrumOrder (s.set & ~s.previousRawMask, output);
    s.newPeakInStrum = inOrder != 0 ? NotesWithANewPeak (*s.peakHistory, *s.analysis, inOrder) : 0;
}

// The two kinds of evidence are joined, so either one is enough to exempt a note. Both masks must
// be complete before this step runs.
void Unrisen (ChordDecisionState& s)
{
    s.set = WithoutNotesThatDidNotRise (s.set, s.previousRawMask, s.startingRise, s.onset, s.recentOnset,
                                        s.risenAtOwnPartials | s.newPeakInStrum);
}

// The last frame's set is passed as the notes that are not new. A note that slipped into the set
// earlier is therefore not judged here again; HeldUnderHigherPartials does that while the output
// still holds it back.
void UnderHigherPartials (ChordDecisionState& s)
{
    s.set = WithoutNotesUnderHigherNotesPartials (*s.analysis, s.set, s.previousRawMask);
}

// Repeats the test of UnderHigherPartials for notes that are in the set but have not reached the
// output.
void HeldUnderHigherPartials (ChordDecisionState& s)
{
    int withOnset = 0;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        withOnset += (s.set & NoteBit (n)) != 0 && s.recentOnset[n] >= lonePeakStrumOnsetClass ? 1 : 0;
    // Several strings with a recent onset mean a strum, in which a low string may look like a lone
    // peak for a while, so nothing is judged.
    if (withOnset >= strumStrings)
        return;
    // Notes in the last set but absent from the last output. The complement is passed as the old
    // notes, so these alone count as new: with a last set of 40 and 45 and an output of 45, only
    // 40 is judged again.
    const uint64_t heldBack = s.previousRawMask & ~s.NewestOutput();
    s.set = WithoutNotesUnderHigherNotesPartials (*s.analysis, s.set, ~heldBack);
}

// Must follow the rules that shape the set from the spectrum and precede those that ask whether it
// fits poorly. ownNotes keeps the set as it was measured, because Consistency may cut `set`
// afterwards while `fit` still describes the earlier one.
void Fit (ChordDecisionState& s)
{
    s.ownNotes = s.set;
    s.fit = s.FitOf (s.set);
}

// Fills recent[0] with the newest output and goes back in time from there. consistentOutputs must
// not exceed outputHistory, or the ring would wrap and give the newest outputs again as older
// ones.
void NewestOutputs (const ChordDecisionState& s, uint64_t recent[consistentOutputs])
{
    for (int age = 0; age < consistentOutputs; ++age)
        recent[age] = s.NewestOutput (age);
}

// Only names the note. It takes effect when Consistency passes `struck` on, and 0 stands for no
// such note.
void LowestStringStruck (ChordDecisionState& s)
{
    if (s.fit <= poorFit)
        s.struck = LowestStringJustStruck (*s.analysis, s.set, s.onset, s.tuning->LowestNote());
}

// Writes a mask for the hypotheses and not for the set, so a note kept here may live on in the
// filter while this frame's set goes without it. Consistency applies the mask.
void HypothesesKeepTheLowestString (ChordDecisionState& s)
{
    if (s.fit > poorFit)
        return;
    uint64_t recent[consistentOutputs];
    NewestOutputs (s, recent);
    s.keptByHypotheses = NotesKeptByTheHypotheses (*s.analysis, 0, s.ownNotes, s.onset, recent);
}

// Uses the same threshold as the two steps before it, so whatever they prepared is used exactly
// when the set is cut.
void Consistency (ChordDecisionState& s)
{
    if (s.fit > poorFit)
        return;
    uint64_t recent[consistentOutputs];
    NewestOutputs (s, recent);
    s.set = ConsistentNotes (s.set, s.fit, recent, s.struck);
    // The filter is narrowed along with the set. Otherwise its hypotheses would carry the rejected
    // notes into the next frame, and the choice could bring them straight back.
    s.filter->RestrictMasks (s.set | s.keptByHypotheses);
}

// The counter stops at framesToSilence, so it cannot overflow in a long pause, and a single
// accepted candidate sets it back to 0. BridgeGaps reads the same counter to stop holding notes
// on.
void Silence (ChordDecisionState& s)
{
    // With no candidate standing out of the spectrum, a set explaining nothing ties with the empty set (or
    // wins it on noise at its partials) and the poor fit keeps whatever sounded last.
    s.framesWithoutCandidates = s.analysis->accepted.empty() ? std::min (s.framesWithoutCandidates + 1, framesToSilence) : 0;
    if (s.framesWithoutCandidates >= framesToSilence)
    {
        s.set = 0;
        // Emptying the hypotheses too keeps a chain from before the silence from being chosen
        // again in the next frame.
        s.filter->RestrictMasks (0);
    }
}

// From here the two masks part: a note held back below leaves `released` but can stay in `set`, so
// that in the next frame it is not new to the set. This step is fixed because everything after it
// builds on `released`.
void Release (ChordDecisionState& s)
{
    s.released = s.set;
    s.heldAsPartials = s.partialNotes;
}

// Updates the per-note counters first, then takes out of `released` the new notes whose wait is
// still running.
void HoldOff (ChordDecisionState& s)
{
    bool grew = false;
    // Compares neighbouring outputs, looking for a note present in the newer and absent from the
    // older. The oldest pair reads age outputGrewFrames, which has to stay below outputHistory so
    // that it does not wrap to the newest.
    for (int age = 0; age < outputGrewFrames; ++age)
        grew = grew || (s.NewestOutput (age) & ~s.NewestOutput (age + 1)) != 0;
    // The filter has to know this before UpdateHoldOff, whose tests depend on whether a note has
    // just entered the output.
    s.filter->SetOutputJustGrew (grew);
    s.filter->UpdateHoldOff (s.set, s.soundingBefore, s.holdOff, IsSingleNoteStep (s.set, s.previousRawMask),
                             s.holdOffTests);
    // Used as a snapshot for now: the counters before the onset rule adds to them. After the call
    // it becomes the difference, so a counter of 2 that the onset rule raised to 5 gives 3, the
    // part owed to a weak onset.
    std::copy (std::begin (s.holdOff), std::end (s.holdOff), s.onsetHoldOff);
    s.released = HoldBackNewNotes (s.released, s.soundingBefore, s.NewestOutput(), s.onset, s.holdOff);
    for (int n = 0; n < noteSlots; ++n)
        s.onsetHoldOff[n] = s.holdOff[n] - s.onsetHoldOff[n];
}

// The last argument is taken from `set`, not from `released`, because the higher string that
// explains the low note may itself still be held back.
void FlankOfAWholeToneAbove (ChordDecisionState& s)
{
    s.released = WithoutNotesOnTheFlankOfANewWholeToneAbove (*s.analysis, s.released, s.NewestOutput(),
                                                             s.set & ~s.previousRawMask);
}

// Runs after HoldOff because it reads the counters updated there. The mask is kept as well as
// applied: BridgeGaps must not take this note for the string moving on, or it would cut the very
// note whose remainder this is.
void FadingStep (ChordDecisionState& s)
{
    s.fadingStep = FadingSemitoneStep (s.released, s.NewestOutput(), s.holdOff, *s.amplitudeSums);
    s.released &= ~s.fadingStep;
}

void SemitoneStep (ChordDecisionState& s)
{
    s.released = WithoutSemitoneStepsOutOfTheSpectrum (*s.analysis, s.released, s.NewestOutput(), s.holdOff,
                                                       s.amplitudeRise);
}

// Evidence for OctaveWaits, which must come later. When this rule is off, the mask keeps the 0
// from Choice and no fundamental earns the longer wait.
void RisingFundamental (ChordDecisionState& s)
{
    s.risingFundamentals = AcceptedNotesWithARisingFundamental (*s.analysis);
}

// Carries its waiting state from frame to frame in partialOf and waitedFor, and changes the set
// even though Release has already run.
void OctaveWaits (ChordDecisionState& s)
{
    const uint64_t before = s.set;
    s.set = WithoutOctavesAheadOfTheirFundamental (*s.analysis, s.set, s.released, s.recentOutputs,
                                                   s.tuning->LowestNote(), s.partialOf, s.waitedFor, s.tuning,
                                                   s.acceptedHistory, s.risingFundamentals);
    // Notes the call dropped from the set went as partials, so BridgeGaps must not hold them on.
    s.heldAsPartials |= before & ~s.set;
    // Notes still in the set but waiting for a lower note, with no judgement yet, count as
    // partials for now. A partialOf of 0 means the note waits for none, and a note judged a string
    // is left out.
    for (int m = lowestMaskNote; m <= highestMaskNote; ++m)
        if ((s.set & NoteBit (m)) != 0 && s.partialOf[m] != 0 && ! IsJudgedAString (s.waitedFor[m]))
            s.heldAsPartials |= NoteBit (m);
}

// Measures the change as 1 minus the cosine of the angle between the two envelopes, so it sees
// shape and not loudness. The same shape at twice the level has a cross sum of 2E against energies
// 4E and E, and 1 - 2E / (2 * E) is 0; envelopes with no bin in common give 1. The step is fixed
// since its ring and previous envelope must advance in each frame.
void SpectralChange (ChordDecisionState& s)
{
    s.heldOffReleased = s.released;
    // How far the peak envelope moved since the last frame.
    constexpr int bins = ChordDecisionState::spectrumBins;
    float envelope[bins];
    PeakDecayEnvelope (s.sqrtSpectrum, envelope, bins, envelopeDecay);
    // The previous envelope's energy is the sum this step made of it a frame ago: the same values in the same
    // order through the same operations.
    const auto [cross, energy] = ProductAndSquareSums (envelope, s.previousEnvelope, bins);
    const double previousEnergy = s.previousEnvelopeEnergy;
    // Sound out of digital silence is the whole change there is: over any noise floor its first frame reads
    // close to 1, and read as 0 here the new-note gate would open only on the smaller changes after it.
    float change = energy != 0.0 && previousEnergy == 0.0 ? 1.0f : 0.0f;
    // Needs both energies, or the division would be by 0. The clamp takes care of rounding that
    // puts the quotient slightly above 1.
    if (energy != 0.0 && previousEnergy != 0.0)
        change = std::clamp ((float) (1.0 - cross / (std::sqrt (energy) * std::sqrt (previousEnergy))), 0.0f, 1.0f);
    // Read before the index advances; afterwards age 0 would be the slot about to be overwritten,
    // which holds the oldest value.
    const float previousChange = s.NewestChange (0);
    s.changeIndex = (s.changeIndex + 1) % changeHistory;
    // A held peak that decays: a large change stays visible for some frames, and a smaller one
    // after it cannot hide it.
    s.spectralChangeRing[s.changeIndex] = std::max (previousChange * changeDecay, change);
    std::copy (envelope, envelope + bins, s.previousEnvelope);
    s.previousEnvelopeEnergy = energy;
    // The largest change within a window of ages, so a change that came a few frames before the
    // note was ready can still open the gate.
    s.settledChange = 0.0f;
    for (int age = settledChangeFrom; age <= settledChangeTo; ++age)
        s.settledChange = std::max (s.settledChange, s.NewestChange (age));
}

// Asks for the fit of `released`, which may be smaller than the set measured in Fit, so `fit`
// cannot stand in for it. `quiet` holds when the newest quietOutputs outputs were all empty.
void Gate (ChordDecisionState& s)
{
    bool quiet = true;
    for (int age = 0; age < quietOutputs; ++age)
        quiet = quiet && s.NewestOutput (age) == 0;
    s.released = GateNewNotes (s.released, s.FitOf (s.released), s.settledChange, s.NewestOutput(), quiet);
}

// Touches ages and neither mask. Both age steps must precede BridgeGaps, which copies the final
// ages into outputAges.
void AgesOfUnrisenNotes (ChordDecisionState& s)
{
    KeepAgesOfNotesThatDidNotRise (s.set, s.previousRawMask, s.restruckRise, s.onset, s.previousAges, s.ages);
}

void AgesTakenUpInTheAttack (ChordDecisionState& s)
{
    KeepAgesOfNotesTakenUpInTheirAttack (s.set, s.previousRawMask, s.previousAges, s.ages);
}

// Works from the last output and the ages handed on with it. What entered is settled before the
// loop, so holding one note on does not alter the verdict on the next.
void BridgeGaps (ChordDecisionState& s)
{
    const uint64_t last = s.NewestOutput();
    // The notes new against the output, released or chosen and held back yet: one within bridgeEndingStep is the
    // string moving. Not a note the choice took that the set's rules dropped as a partial of a lower note, or as
    // part of an old chain (a ringing note's, taken back for a frame): no string entered. And the line moved on
    // only where a note entered the set. Nor the fading remainder of the held note a semitone beside it: the
    // note did not move.
    uint64_t oldChains = 0;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        if ((s.onStrings & ~s.set & NoteBit (n)) != 0 && s.ages[n] >= bridgeOldChainAge)
            oldChains |= NoteBit (n);
    const uint64_t entered = (s.released | s.onStrings) & ~last & ~s.partialNotes & ~oldChains & ~s.fadingStep;
    const bool silent = s.framesWithoutCandidates >= framesToSilence;
    // Judged only when a single note was sounding, as a melody line. Any other note in the set or
    // released then ends it at once, however far away it lies; in a chord only a close neighbour
    // does.
    const bool lineMoved = NoteCount (last) == 1 && ((s.released | s.set) & ~last & ~s.fadingStep) != 0;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        const uint64_t bit = NoteBit (n);
        // outputAges still holds the last frame's values here, since it is rewritten after the
        // loop. One more frame is the age the note would have without the gap.
        const auto continued = (uint8_t) std::min (255, s.outputAges[n] + 1);
        if ((s.released & bit) != 0)
        {
            // Chosen back over a gap: the same note, unless the string was struck again in the meantime.
            const bool struckAgain = s.outputAges[n] >= framesBetweenStrikes && s.restruckRise[n] >= restruckRise
                                     && s.onset[n] >= restruckOnsetClass;
            // Without this the choice's own, younger age would stand, and the returning note would
            // look like a new strike.
            if (s.bridgedFrames[n] > 0 && ! struckAgain)
                s.ages[n] = continued;
            s.bridgedFrames[n] = 0;
            continue;
        }
        // The close neighbours on both sides, with each end checked against the mask's range. If
        // 50 drops out while 51 enters, 51 is among the steps of 50 and 50 is not held.
        uint64_t steps = 0;
        for (int d = semitone; d <= bridgeEndingStep; ++d)
            steps |= (n - d >= lowestMaskNote ? NoteBit (n - d) : 0) | (n + d <= highestMaskNote ? NoteBit (n + d) : 0);
        // The count limits a gap to framesBridged frames. When it runs out the note leaves
        // `released`, so once that becomes the last output the note is no longer in it and cannot
        // begin another bridge.
        const bool held = (last & bit) != 0 && (s.heldAsPartials & bit) == 0 && ! silent && ! lineMoved
                          && (entered & steps) == 0 && s.bridgedFrames[n] < framesBridged;
        s.bridgedFrames[n] = held ? (uint8_t) (s.bridgedFrames[n] + 1) : 0;
        if (held)
        {
            s.released |= bit;
            s.bridged |= bit;
            s.ages[n] = continued;
        }
    }
    // Runs over all slots after the holds are made, so bridged notes keep their age and notes that
    // ended go back to 0.
    for (int n = 0; n < noteSlots; ++n)
        s.outputAges[n] = (s.released & NoteBit (n)) != 0 ? s.ages[n] : 0;
}

constexpr bool fixed = true, rule = false, onReleased = true, onSet = false;

// Position matters twice: it is the order of running and the bit number in rulesOff, so inserting
// an entry shifts the bits of those after it. The choice must stay first, because the runner takes
// the ages after entry 0 as the chosen ones. Entries with a null function do nothing here but
// still own a bit and a name, so their rules can be addressed like the others.
constexpr ChordDecisionStep steps[] = {
    { "choice", "the best hypothesis's notes and ages; counts how long each note has been an accepted candidate",
      fixed, onSet, Choice },
    { "out-of-reach", "in the hypothesis filter, whose children the choice picks from: a note struck beyond the "
                      "hand's reach of a fretted note sounding for a while lets that note go in the child that adds "
                      "it: the hand moved, and the set holding the old note would keep the new one out",
      rule, onSet, nullptr },
    { "lowest-string", "drops the notes below the tuning's lowest open string: no string sounds them", rule, onSet,
      LowestString },
    { "upper-partials", "drops a new note that sounds as the upper partials of a lower note, chosen or just "
                        "accepted: a low string's partials lead its fundamental into the candidates",
      rule, onSet, UpperPartials },
    { "lone-note-partials", "drops a new note on a harmonic of a note sounding alone over its harmonics unless its "
                            "partials rose clearly faster than that note's: nothing else was struck, and a pluck's "
                            "upper partials come up about as fast as its fundamental",
      rule, onSet, PartialsOfALoneNote },
    { "partial-took-over", "keeps a chord's string whose place a partial of the chord took in the choice, while it "
                           "is still accepted: it would start again when chosen back",
      rule, onSet, PartialTookOver },
    { "own-partials-rise", "finds the new notes that rose where their partials lie on no other note of the set, "
                           "which unrisen keeps: a string struck after strings sounding on its partials has their "
                           "earlier rise in its sum",
      rule, onSet, RisenAtOwnPartials },
    { "new-peak-in-strum", "finds the new notes whose fundamental formed a new peak of the spectrum and that lie next "
                           "in the order of a strum coming in, which unrisen keeps: below about A2 the earlier "
                           "strings' level lies on the string's fundamental bin, but the peak there is its own",
      rule, onSet, NewPeakInStrum },
    { "unrisen", "drops a new note whose partials did not rise or that has no recent onset: a neighbour or a partial "
                 "taking over in a decay, or a ringing string the next chord raises",
      rule, onSet, Unrisen },
    { "under-partials", "drops a new note under higher notes of the set that stands out of the floor only at its "
                        "fundamental and at those notes' partials: a lone peak under them, a body's resonance or a "
                        "higher string's spectrum, no string",
      rule, onSet, UnderHigherPartials },
    { "held-under-partials", "judges a note the output still holds back as under-partials does, in each frame "
                             "until it starts, outside strums: a body's tone enters the set in a pluck's noise or "
                             "before the string above it rose, and is a lone peak only frames later",
      rule, onSet, HeldUnderHigherPartials },
    { "fit", "how well the set explains the spectrum", fixed, onSet, Fit },
    { "lowest-string-struck", "lets the lowest string just struck under a poorly fitting set pass the consistency "
                              "rule: the set fits poorly until the strum's other strings are chosen",
      rule, onSet, LowestStringStruck },
    { "hypotheses-keep-lowest", "out of silence, every hypothesis keeps the lowest own note with an onset through "
                                "the consistency rule, so its chain is not started again",
      rule, onSet, HypothesesKeepTheLowestString },
    { "consistency", "a poorly fitting set keeps only the notes of its newest outputs, and so does every hypothesis",
      rule, onSet, Consistency },
    { "silence", "no note sounds after a few frames without an accepted candidate: a set explaining nothing would "
                 "hang on until the next pluck",
      rule, onSet, Silence },
    { "release", "the set goes to the output but for the notes the steps below hold back", fixed, onReleased,
      Release },
    { "low-strings-floor", "in the hold-off: a new note below G#3 is not held back for partials under the "
                           "floor unless a note entered the output just before: a low string's upper partials, a "
                           "palm-muted one's all but the first few, lie under it in the string's first frames; in "
                           "a strum coming in, a low string let out before its turn breaks the order the next "
                           "strings are judged by",
      rule, onReleased, nullptr },
    { "hold-off", "a new note with a weak onset waits out its hold-off", rule, onReleased, HoldOff },
    { "flank", "holds back a low note new to the output that lies on the flank of a whole tone above entering the "
               "set: it is that string's peak",
      rule, onReleased, FlankOfAWholeToneAbove },
    { "fading-step", "holds back a single note a semitone from the last one while its hold-off runs where it holds "
                     "only a small share of the level the last one had before: a note fading or cut off spreads "
                     "its peaks onto the semitone beside it, which reads as a rise there; a hammer-on takes the "
                     "string's level over. It ends no note the bridge holds on",
      rule, onReleased, FadingStep },
    { "semitone-step", "holds back a single note a semitone from the last one while its hold-off runs, unless it "
                       "stands out of the spectrum: the pitch of a dying note wanders",
      rule, onReleased, SemitoneStep },
    { "rising-fundamental", "finds the accepted candidates whose fundamental stands out of the floor and still "
                            "rises, for which octave-waits waits longer: a low pluck's octave is chosen while the "
                            "string's fundamental is still coming up, frames before the string is chosen",
      rule, onReleased, RisingFundamental },
    { "octave-waits", "an octave or high harmonic ahead of its lower note waits for it, then goes as its partial or "
                      "starts as a string",
      rule, onReleased, OctaveWaits },
    { "spectral-change", "how far the spectrum's peak envelope moved", fixed, onReleased, SpectralChange },
    { "gate", "new notes start only on a real change of the spectrum", rule, onReleased, Gate },
    { "ages-unrisen", "a note whose age went back without its partials rising, or without an onset of its own, is "
                      "not struck again: its voice goes on",
      rule, onReleased, AgesOfUnrisenNotes },
    { "ages-attack", "a note whose age went back by less than the rise's span was taken up in its own attack: its "
                     "voice goes on",
      rule, onReleased, AgesTakenUpInTheAttack },
    { "bridge", "a note of the output the choice lets go for a few frames sounds on over the gap and goes on as the "
                "same note when chosen back: a sounding string drops out of the best set while the chain holding it "
                "dies; a new note beside it or a line moved on to a note of the set ends it at once, not a partial or an "
                "old chain the choice took back",
      rule, onReleased, BridgeGaps, true },
    { "own-note-jump", "in the single-note recogniser's tracking: a single note's measured pitch that jumps and lands "
                       "back on its voice's own note goes on in that voice: the pitch of a dying note wanders over "
                       "its weak partials, and a note struck again comes with a younger decided age",
      rule, onReleased, nullptr, true },
    { "dropout-age", "in the single-note recogniser: a note the decision drops for a few frames while the output "
                     "holds it, taken back from silence, goes on at its age in the decision and the output: a "
                     "quick decay makes the note implausible for a while; struck again, it is the decision's own "
                     "re-attack that restarts it",
      rule, onReleased, nullptr, true },
    { "unstruck-return", "in the single-note recogniser: the note of the output that just ended stays out when it "
                         "comes back from silence without a strike since: its release wavers over the support test",
      rule, onReleased, nullptr, true },
    { "struck-step", "in the single-note recogniser's tracking: a decided step of a semitone off the voice's own note, "
                     "which its measured pitch stays on, starts a voice when the new note has an onset and the old none: "
                     "a one-note step keeps its age, and the note left rings on under the next one picked",
      rule, onReleased, nullptr, true },
};

constexpr size_t stepCount = std::size (steps);
static_assert (stepCount <= RecognitionTrace::maxSteps, "the trace records every step");
// Shifting a 64-bit value by 64 or more is undefined, so a longer table would need a wider mask.
static_assert (stepCount <= 64, "rulesOff holds a bit for each step");
} // namespace

// The table has static storage: the pointer stays valid for the whole run of the program and is
// not to be freed.
const ChordDecisionStep* ChordDecisionSteps (size_t& count)
{
    count = stepCount;
    return steps;
}

// Built from the table's flags, so a new entry needs no change here. The result has the layout of
// rulesOff and can be combined with it.
uint64_t ChordDecisionStepsForOwnVoices()
{
    uint64_t bits = 0;
    for (size_t i = 0; i < stepCount; ++i)
        if (steps[i].ownVoicesOnly)
            bits |= uint64_t { 1 } << i;
    return bits;
}

// Compares whole names, case included, and returns the first match, so names in the table must be
// unique. `name` must not be null, and a result of -1 has to be caught before it is used as a
// shift.
int ChordDecisionStepIndex (const char* name)
{
    for (size_t i = 0; i < stepCount; ++i)
        if (std::strcmp (steps[i].name, name) == 0)
            return (int) i;
    return -1;
}

// No step stores this frame's output in the ring or assigns previousRawMask, so throughout the run
// NewestOutput() means the last frame's output and "new" means new against the last frame's set.
void RunChordDecisionSteps (ChordDecisionState& s, uint64_t rulesOff, RecognitionTrace* trace)
{
    if (trace != nullptr)
    {
        std::copy (std::begin (s.previousAges), std::end (s.previousAges), trace->previousAges);
        // -1 marks a note whose age no step changed after the choice.
        std::fill (std::begin (trace->ageKeptBy), std::end (trace->ageKeptBy), int8_t { -1 });
    }
    for (size_t i = 0; i < stepCount; ++i)
    {
        const ChordDecisionStep& step = steps[i];
        uint8_t agesBefore[noteSlots];
        if (trace != nullptr)
            std::copy (std::begin (s.ages), std::end (s.ages), agesBefore);
        // A skipped step still gets its trace entry below, which then repeats the mask as it
        // stood, so entries line up with the table whatever is switched off.
        if (step.run != nullptr && (step.fixed || (rulesOff & (uint64_t { 1 } << i)) == 0))
            step.run (s);
        if (trace == nullptr)
            continue;
        trace->afterStep[i] = step.onReleased ? s.released : s.set;
        // The choice sets the ages instead of correcting them, so its result is stored as the
        // baseline. Of the later steps, the last one to change a note's age is the one recorded.
        if (i == 0)
            std::copy (std::begin (s.ages), std::end (s.ages), trace->chosenAges);
        else
            for (int n = 0; n < noteSlots; ++n)
                if (s.ages[n] != agesBefore[n])
                    trace->ageKeptBy[n] = (int8_t) i;
    }
    if (trace != nullptr)
        std::copy (std::begin (s.ages), std::end (s.ages), trace->ages);
}

} // namespace strumvex
