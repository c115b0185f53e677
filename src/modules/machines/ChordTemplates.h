#pragma once
// Chord naming from played notes: 42 chord templates (a suffix and the chord tones above the root),
// the matcher that takes each pitch class of the notes in turn as the root and keeps the template that
// fits it best, and the pitch-class names counted from A.
//
// The matcher works on note numbers modulo 12 and does not know which name pitch class 0 has; the
// chord name module passes MIDI note + 3 so that 0 is A, the numbering of PitchClassName.
//
// Any thread, the audio thread included: the table is constant and the matcher works in fixed arrays.
#include <array>
#include <cstdint>

namespace strumvex
{
struct ChordTemplate
{
    const char* suffix; // appended to the root's name; empty for the major triad and the lone root
    uint16_t intervals; // bit i: the chord tone i semitones above the root (1..11)
    uint16_t size;      // the number of intervals
};

inline constexpr int kNumChordTemplates = 42;
// The template of a lone pitch class: no suffix, no intervals.
inline constexpr int kLoneRootTemplate = 41;

const std::array<ChordTemplate, kNumChordTemplates>& ChordTemplates();

struct ChordCandidate
{
    uint16_t root;    // pitch class taken as root, in the caller's numbering
    uint16_t chord;   // index into ChordTemplates
    uint16_t extra;   // the chord's intervals that the template lacks
    uint16_t missing; // the template's intervals that the chord lacks
    uint16_t size;    // the template's number of intervals
};

// At most one candidate per distinct pitch class, in ascending order of root.
struct ChordCandidates
{
    std::array<ChordCandidate, 12> items {};
    int count = 0;
};

// The candidates for a set of notes. The key takes no part in the matching; it is passed for callers
// that rank the candidates by it.
void FindChordCandidates (int key, const int64_t* notes, int numNotes, ChordCandidates& out);
// Matches one root with its interval set (bit i: interval i) and appends at most one candidate: the
// best template (lowest (extra + missing) / size, the lower index on ties) when extra + missing <= 2.
void MatchChordTemplates (int root, uint16_t intervals, ChordCandidates& list);

// "A", "Bb", "B", "C", ... "Ab" for pitch class n modulo 12, counted from A.
const char* PitchClassName (int n);
} // namespace strumvex
