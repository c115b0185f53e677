#pragma once
// Onset checks of the polyphonic recogniser: from the per-note histories, which notes have just been struck
// (a level that rose over the last frames, more than the neighbouring semitones and the notes an octave and
// an octave and a fifth away). Run once per frame on the recogniser's worker thread; no allocation (the
// rise list keeps its reserved room). Ratios of history values are plain IEEE comparisons: a rise from 0 is
// infinite and passes, 0 over 0 is not a number and fails, so this code must not be built with fast-math.

#include "recognition/NoteHistory.h"
#include "recognition/PeakAnalysis.h"

namespace strumvex
{

bool IsCandidateNote (int n, const PeakAnalysis& analysis);
bool RisingLevels (const NoteHistory& history, int n, int age);
bool SteadyRise (const NoteHistory& history, int n, int age);
/** A steady rise that ended within the last 14 frames. */
bool RecentRise (const NoteHistory& history, int n);
float NoteRise (const NoteHistory& history, int n, int age);
/** Counts the holds down, sets them anew and writes 0, 0.25, 0.5 or 0.75 per note into out[0..91]. */
void OnsetScores (NoteHistory& history, const PeakAnalysis& analysis, float out[92]);
/** The notes (bit b = MIDI 28 + b) whose levels rose steeply and as a local maximum among the related notes
    within the last five frames: both holds set by one of the last five OnsetScores. */
uint64_t JustRisenNotes (const NoteHistory& history);

} // namespace strumvex
