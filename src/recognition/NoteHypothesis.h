#pragma once
// A scored guess at which notes sound in one frame, made by extending a hypothesis of the frame before: its
// notes, how long each has lasted, how well the chain of hypotheses it extends explained the spectrum, and
// the partial amplitudes each note carries forward. A plain record, copied by value; the note decision
// filters keep small lists of them per frame. Note masks: bit b stands for MIDI note 28 + b.

#include <cstdint>

namespace strumvex
{

struct NoteHypothesis
{
    static constexpr int maxNotes = 6;

    int32_t frameNumber = 0;
    uint64_t parentMask = 0;
    uint64_t noteMask = 0;
    double score = 0.0;
    uint8_t ages[64] = {};             // by note - 28; 0 for notes outside the mask, at most 255
    float partials[maxNotes][11] = {}; // one row per note of the mask, ascending notes, partial 1 first

    /** Fills frame number, masks and score, and the ages from the parent's (none: all 0). A single note that
        moves by a semitone keeps its age; otherwise every note continues its own age. Ages add 1 and stop at
        255. */
    static void Init (NoteHypothesis& h, int32_t frameNumber, uint64_t parentMask, uint64_t noteMask, double score,
                      const uint8_t* parentAges);

    /** The stored row of note (when this hypothesis holds it) combined into row by maximum or minimum. */
    void MergePartialsMax (int note, float row[11]) const;
    void MergePartialsMin (int note, float row[11]) const;

    /** Rank of the note among the mask's notes (0 for the lowest), -1 when the mask does not hold it. */
    int RowOf (int note) const;
};

bool HypothesisScoreGreater (const NoteHypothesis& a, const NoteHypothesis& b);

/** Bit of a MIDI note in a note mask; 0 for notes outside 28 to 91. */
constexpr uint64_t NoteBit (int note)
{
    return note >= 28 && note <= 91 ? uint64_t { 1 } << (note - 28) : 0;
}

inline int NoteCount (uint64_t mask)
{
    return __builtin_popcountll (mask);
}

} // namespace strumvex
