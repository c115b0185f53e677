#pragma once
// Whether one frame's spectrum supports a note in the context of the other notes it would sound with. The
// main concern is the octave error of harmonic spectra: a note's partials are also partials of the notes an
// octave, an octave and a fifth, or a fifth below, and of the note a semitone away, so the note's partials
// are compared with the points where those notes' partials would lie, more strictly for the top note of a
// chord than for a note inside it.
//
// Runs on the recogniser's worker thread; allocates nothing. IsNoteSupported keeps the octave-test results
// of the frame in the record's work arrays (cleared by every new analysis). Context sets are 64-bit note
// masks, bit i standing for MIDI note 28 + i.

#include "recognition/HarmonicFeatures.h"
#include "recognition/PeakAnalysis.h"

#include <cstdint>

namespace strumvex
{

/** Whether note n (not in the context) is supported with the context notes sounding. relaxed skips the
    shortcut for a lone clear winner, the onset requirement and the inner-voice treatment. */
bool IsNoteSupported (PeakAnalysis& analysis, int n, uint64_t context, bool relaxed);

/** n is below C3 and its fundamental bin lies where the peak-sharpened spectrum rises towards higher bins:
    beside a note a whole tone above, on that note's fundamental peak. */
bool LiesOnTheFlankOfTheWholeToneAbove (const PeakAnalysis& analysis, int n);

/** n lies inside a chord: the context holds a note 4 to 8 semitones below and one 4 to 8 above, at most an
    octave apart. */
bool IsInnerVoice (int n, uint64_t context);
/** Semitones from a note to its harmonics 2 to 8 (rounded to the semitone). */
constexpr int harmonicIntervals[] = { 12, 19, 24, 28, 31, 34, 36 };
/** The harmonic (2 to 8) that lies the given number of semitones above a note (rounded to the semitone), or 0. */
int HarmonicOfInterval (int semitones);

/** n lies a 4th to 8th harmonic above lower and its partials do not stand out of lower's partials between
    them (by 1.33), or it lies an octave or a twelfth above, its partials stand out by less than 1.2 and
    lower's partial under n's fundamental stays below 0.75 of the stronger partial beside it (below it at
    all when removedBefore; at any level when roseAhead; at any level too when its partials rose less than
    1.5 times as much as the half-way points between them over the last three frames): what sounds there is
    lower's series alone. An octave just risen whose partials rose at least twice as much as those half-way
    points is a string of its own. */
bool SoundsAsUpperPartialsOf (const PeakAnalysis& a, int n, int lower, bool removedBefore = false,
                              bool roseAhead = false);

/** The octave tests of note n as the top note of a chord, as an inner voice, or otherwise (not both). */
bool PassesOctaveTests (const PeakAnalysis& analysis, int n, bool top, bool innerVoice);

/** How far n's unmasked partials rise above what the notes of the set explain in their regions, relative
    to the strongest explained region; 1 for an empty set, infinite when the set explains nothing. */
float UnexplainedPartialShare (const PeakAnalysis& analysis, uint64_t set, int n);

/** n is accepted and its partials not shared with the context outweigh those of its accepted neighbours a
    semitone away. */
bool IsLocalPartialMaximum (const PeakAnalysis& analysis, int n, uint64_t context);

/** The owners of the peak regions the notes' partials lie in (see PartialOwners), the notes taken in the given
    order. */
void PartialOwnerMap (const PeakAnalysis& analysis, const int* notes, int count, PartialOwners& out);

/** The sum of n's partial amplitudes up to its first partial without a bin, skipping partials in regions the
    owners mark (when owners are given). */
float OwnedPartialSum (const PeakAnalysis& analysis, int n, const PartialOwners* owners);

} // namespace strumvex
