/*
 * Fills hypothesis records and merges their partial rows. Init leaves partials as they were. Both
 * merges find their row through RowOf, so a note outside the mask leaves the caller's row
 * unchanged.
 */
#include "recognition/NoteHypothesis.h"

#include <algorithm>
#include <iterator>

namespace strumvex
{

namespace
{
uint8_t nextAge (uint8_t age)
{
    return age == 255 ? age : (uint8_t) (age + 1);
}
template <typename Pick>
void mergeRow (const NoteHypothesis& h, int note, float row[11], Pick pick)
{
    const int r = h.RowOf (note);
    // A mask may hold more than six notes, but only the lowest six have a row.
    if (r < 0 || r >= NoteHypothesis::maxNotes)
        return;
    for (int k = 0; k < 11; ++k)
        row[k] = pick (row[k], h.partials[r][k]);
}
} // namespace

void NoteHypothesis::Init (NoteHypothesis& h, int32_t frameNumber, uint64_t parentMask, uint64_t noteMask,
                           double score, const uint8_t* parentAges)
{
    h.frameNumber = frameNumber;
    h.parentMask = parentMask;
    h.noteMask = noteMask;
    h.score = score;
    std::fill (std::begin (h.ages), std::end (h.ages), uint8_t { 0 });
    if (parentAges == nullptr)
        return;

    // A mask bit shifted out at note 28 or 91 gives 0; the test for an empty noteMask keeps that
    // from passing as a move.
    const bool singleMove = NoteCount (parentMask) == 1 && noteMask != 0
                            && (noteMask == parentMask << 1 || noteMask == parentMask >> 1);
    if (singleMove)
    {
        const int from = __builtin_ctzll (parentMask);
        const int to = __builtin_ctzll (noteMask);
        h.ages[to] = nextAge (parentAges[from]);
        return;
    }
    for (int b = 0; b < 64; ++b)
        if ((noteMask >> b) & 1)
            h.ages[b] = nextAge (parentAges[b]);
}

int NoteHypothesis::RowOf (int note) const
{
    const uint64_t bit = NoteBit (note);
    if ((noteMask & bit) == 0)
        return -1;
    // Counts the mask bits below the note: with 40, 47 and 52 held, 52 has two below it and gets
    // row 2.
    return NoteCount (noteMask & (bit - 1));
}

void NoteHypothesis::MergePartialsMax (int note, float row[11]) const
{
    mergeRow (*this, note, row, [] (float a, float b) { return std::max (a, b); });
}

void NoteHypothesis::MergePartialsMin (int note, float row[11]) const
{
    mergeRow (*this, note, row, [] (float a, float b) { return std::min (a, b); });
}

bool HypothesisScoreGreater (const NoteHypothesis& a, const NoteHypothesis& b)
{
    return a.score > b.score;
}

} // namespace strumvex
