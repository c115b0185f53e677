#pragma once
// Turns the notes a recogniser decided for a frame into continuous voices of the caller's OstinelFrame:
// continuing notes keep their voice with a refined pitch, ended notes lose theirs, new and re-struck notes
// start voices under new ids, partials and level follow the spectrum, and the voices are placed on guitar
// strings whenever the set changes. Also the small pitch and fit measurements it is built from.
//
// Runs on the recogniser's worker thread; allocates nothing. Note masks: bit b stands for MIDI note 28 + b.

#include "recognition/PeakAnalysis.h"

#include <cstdint>

namespace strumvex
{

class OstinelFrame;
class STFT;

struct PitchAndSalience
{
    float pitch = 0.0f;
    float salience = 0.0f;
};

/** The fundamental found nearest pitch x (+ offset): note n = round(x + offset) when its fundamental lies
    within tolerance (relative) of x's frequency, replaced by n + 1, then n - 1, when they qualify with a
    greater salience. (0, 0) when none qualifies or the chosen note has no fundamental. Neighbours outside
    the per-note tables do not qualify. */
PitchAndSalience PitchNearNote (const PeakAnalysis& analysis, float x, int offset, float tolerance);

/** How well the mask's notes explain the peak regions around them, 0 to 1: the mean explained amplitude
    of the explained regions against that and the mean amplitude of the unexplained regions within six
    regions of them. 0 when nothing is explained, 1 when nothing nearby is unexplained. */
float NoteSetFit (const PeakAnalysis& analysis, uint64_t mask);

/** Refines a period (in samples) by the smallest squared difference of the newest 512 window samples with
    the samples a whole number of periods earlier (as many as fit in half the window), searching 2 % either
    side. A period that does not fit half the window is returned unchanged. Lags never reach before the
    window's first sample. Every lane width gives the same result to the bit; the widest the processor has is
    the default. */
enum class PeriodSearchLanes
{
    widest,
    two,  // the SSE2 path (or the plain one where the build has no SSE2)
    four, // AVX; the two-lane path where the processor lacks it
};
float RefinePeriod (const STFT& stft, float period, PeriodSearchLanes lanes = PeriodSearchLanes::widest);

bool HarmonicFloatGreater (float a, float b);

/** The inputs of one frame's voice update besides the voices themselves. */
struct TrackedNoteInput
{
    uint64_t mask = 0;
    uint64_t held = 0;             // notes of mask held on over a gap in their choice: their voices keep their pitch, none starts
    const uint8_t* ages = nullptr; // by MIDI note, 92 entries
    double binWidth = 0.0;
    int singleNoteTracking = 0;
    int pitchKeyedAges = 0;
    // On the single-note path, a jump of the measured pitch that lands back on the voice's own note keeps the
    // voice: the pitch of a dying note wanders that far over its weak partials, while a note struck again
    // comes with a younger age in ages, which starts a new voice anyway.
    bool ownNoteJumpGoesOn = false;
    // On the single-note path, a decided step of a semitone off the note the voice's measured pitch stays on
    // (its own), with an onset of the new note and none of the old, starts a voice on the new note: the
    // decision carries the age over a one-note step, and in a line of picked notes the note left rings on,
    // so the voice would follow it and never see the jump a re-attack is judged by.
    bool struckStepStarts = false;
    const PeakAnalysis* analysis = nullptr;
    const float (*partialAmps)[12] = nullptr; // [92][12], partials 1 to 11
    int offset = 0;
    double sampleRate = 0.0;
    const STFT* stft = nullptr; // the front end's sample window; null skips the refinement
};

/** Updates the voices from the frame's decided notes; returns the frame's fit (-5 when the general path
    does not measure one). New voices are started only while fewer than 8 exist, but each note that asks
    for one takes an id. */
float updateTrackedNotes (OstinelFrame& voices, const TrackedNoteInput& input);

} // namespace strumvex
