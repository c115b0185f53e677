#pragma once
// The middle of a bowed-string stage block: candidate note sets (the empty set, single notes and
// pairs) scored by how much of the medium spectrum's peak regions they explain, and the choice of the
// set to play by a path search over blocks. Every candidate continues the best admissible set of the
// previous block; a note needs chain support to enter a path, and a pair scores fully only when its
// notes were seen in the paths of the last three blocks.
//
// Tracker worker thread only; nothing allocates.
#include "modules/trackers/engines/FinalTracker3Candidates.h"
#include "modules/trackers/engines/FinalTracker3Rules.h"
#include "modules/trackers/engines/NoteSetMaps.h"

#include <algorithm>

namespace strumvex
{
// The least interval, in semitones, between the two pitches of a candidate pair: closer estimates are
// one tone read twice, never built as a pair.
inline constexpr float kMinimumPairInterval = 1.5f;
// Nor a pair whose upper pitch lies within this frequency ratio of the lower one's octave.
inline constexpr float kPairOctaveRatio = 1.03f;

// Sum over the 400 first peak regions of the square root of the largest harmonic magnitude a pitch of
// the set puts into each (harmonics 1..11 below 10 kHz, each limited by twice the median of its
// neighbours where they are measured). More than 6 pitches score 0.
double NoteSetSalience (const NoteSet& set, const float* spectrum, const int32_t* labels, double rate);

// True when every pitch of the set lies within half a semitone of a pitch of some key of the map.
bool PitchesSeenIn (const NoteSetPathMap& map, const NoteSet& set);

// The octave test of one pitch: a spectrum whose harmonics 1, 5 and 7 carry under a fifth of the
// pitch's root-magnitude sum, or a pitch that explains less than its downward (from 47 up) or upward
// transpositions by a fifth, an octave and a twelfth. salienceOf(pitch) scores a single-note set.
template <typename SalienceOf>
bool OctaveSuspect (float q, const float* medium, double rate, SalienceOf&& salienceOf);
// The harmonic ratio the octave test starts with: root sum of harmonics 1, 5, 7 over that of 1..H.
double OddHarmonicRatio (float q, const float* medium, double rate);

// One block of the note-set choice after the candidate scan: builds the candidate map, steps every
// candidate's path, chooses the set with the largest path value and shifts the path history (P1
// becomes this block's map). Returns the chosen set. rulesOff: the stage's rules switched off (BowedRules).
NoteSet ChooseNoteSet (FinalTracker3State& state, const DFTSpectra& spectra, double rate, uint32_t rulesOff = 0);

template <typename SalienceOf>
bool OctaveSuspect (float q, const float* medium, double rate, SalienceOf&& salienceOf)
{
    if (OddHarmonicRatio (q, medium, rate) < 0.2)
        return true;
    const double own = salienceOf (q);
    if (q >= 47.0f)
    {
        const double a = salienceOf (q - 7.0f), b = salienceOf (q - 12.0f), c = salienceOf (q - 19.0f);
        if (std::max (std::min (a, b), std::min (std::max (a, b), c)) > own)
            return true;
    }
    const double a = salienceOf (q + 7.0f), b = salienceOf (q + 12.0f), c = salienceOf (q + 19.0f);
    return own < std::max (std::min (a, b), std::min (std::max (a, b), c));
}
} // namespace strumvex
