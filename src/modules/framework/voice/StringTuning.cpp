/*
 * Answers which notes and chords a tuning can play from a few stored bytes. Note operations go
 * through OpenNote, which adds the transposition, while the masks and the chord test for the
 * lowest strings use the stored notes without it.
 */
#include "modules/framework/voice/StringTuning.h"

#include <algorithm>
#include <bit>

namespace strumvex
{
namespace
{
// Note 28 is bit 0 and note 91 is bit 63; the range test also keeps the shift count below 64.
uint64_t bitOf (int note)
{
    return note >= 28 && note <= 91 ? uint64_t { 1 } << (note - 28) : 0;
}
} // namespace

StringTuning::StringTuning() = default;

StringTuning::StringTuning (int s0, int s1, int s2, int s3, int s4, int s5)
    : notes { (uint8_t) s0, (uint8_t) s1, (uint8_t) s2, (uint8_t) s3, (uint8_t) s4, (uint8_t) s5, (uint8_t) (s5 + 5) }
{
}

StringTuning::StringTuning (int n, const uint8_t* source)
{
    count = (uint8_t) std::clamp (n, 0, 7);
    for (int i = 0; i < 7; ++i)
        notes[i] = i < count ? source[i] : 0;
}

void StringTuning::SetOpenNote (int string, int note)
{
    if (validString (string))
        notes[string] = (uint8_t) note;
}

uint8_t StringTuning::OpenNote (int string) const
{
    return validString (string) ? (uint8_t) (notes[string] + transposition) : 0;
}

uint8_t StringTuning::NoteAt (int string, int fret) const
{
    return validString (string) ? (uint8_t) (OpenNote (string) + fret) : 0;
}

int StringTuning::FretOf (int string, int note) const
{
    return validString (string) ? note - (int) OpenNote (string) : 0;
}

uint8_t StringTuning::LowestNote() const
{
    uint8_t lowest = 255;
    for (int i = 0; i < count; ++i)
        lowest = std::min (lowest, OpenNote (i));
    return lowest;
}

uint64_t StringTuning::OpenStringMask() const
{
    uint64_t mask = 0;
    for (int i = 0; i < count; ++i)
        mask |= bitOf (notes[i]);
    return mask;
}

bool StringTuning::IsPlayableChord (uint64_t mask) const
{
    if (mask == 0)
        return true;
    if (std::popcount (mask) > 7)
        return false;

    int listed[7];
    int n = 0;
    // Clearing the lowest set bit each round lists the notes in ascending order.
    for (uint64_t rest = mask; rest != 0; rest &= rest - 1)
        listed[n++] = 28 + std::countr_zero (rest);
    if (listed[0] < notes[0])
        return false;
    // With strings at 40 and 45, notes 41 and 43 would both need string 0.
    if (n >= 2 && listed[0] < notes[1] && listed[1] < notes[1])
        return false;
    // Notes 41, 46 and 48 fail here: the last two would share string 1.
    if (n >= 3 && listed[0] < notes[1] && listed[1] < notes[2] && listed[2] < notes[2])
        return false;

    if (std::popcount (mask & ~OpenStringMask()) > 6)
        return false;
    return FrettedSpan (mask) <= FrettedReach();
}

int StringTuning::FrettedSpan (uint64_t mask) const
{
    const uint64_t fretted = mask & ~OpenStringMask();
    // Highest bit minus lowest bit: bits 17 and 12 give 5.
    return fretted == 0 ? 0 : (63 - std::countl_zero (fretted)) - std::countr_zero (fretted);
}

int StringTuning::FrettedReach() const
{
    if (count == 0)
        return kReachWithoutStrings;
    uint8_t highest = 0;
    for (int i = 0; i < count; ++i)
        highest = std::max (highest, OpenNote (i));
    // Standard tuning gives 64 - 40 + 4 = 28.
    return (uint8_t) (highest - LowestNote()) + kReachBeyondRange;
}

bool StringTuning::operator== (const StringTuning& other) const
{
    // Slots above the count are left out of the comparison.
    return count == other.count && transposition == other.transposition && extra == other.extra
           && std::equal (notes, notes + count, other.notes);
}
} // namespace strumvex
