/*
 * Orders note sets by pitch sum and then by sorted copies of their pitches; the sets themselves
 * keep the order in which pitches were added, and a pitch past the sixth is dropped.
 */
#include "modules/trackers/engines/NoteSetMaps.h"

#include <algorithm>

namespace strumvex
{
NoteSet::NoteSet (std::initializer_list<float> values)
{
    for (float v : values)
        Add (v);
}

float NoteSet::Sum() const
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += pitches[(size_t) i];
    return sum;
}

void NoteSet::Add (float pitch)
{
    if (count < kCapacity)
        pitches[(size_t) count++] = pitch;
}

namespace
{
NoteSet Sorted (const NoteSet& s)
{
    NoteSet sorted = s;
    std::sort (sorted.pitches.begin(), sorted.pitches.begin() + std::clamp (sorted.count, 0, NoteSet::kCapacity));
    return sorted;
}
} // namespace

bool KeyLess (const NoteSet& a, const NoteSet& b)
{
    const float sa = a.Sum(), sb = b.Sum();
    // {40, 60} and {45, 55} both sum to 100, so the sorted pitches decide, and 40 < 45 puts the
    // first set ahead.
    if (sa != sb)
        return sa < sb;
    const NoteSet x = Sorted (a), y = Sorted (b);
    const int nx = std::clamp (x.count, 0, NoteSet::kCapacity), ny = std::clamp (y.count, 0, NoteSet::kCapacity);
    return std::lexicographical_compare (x.pitches.begin(), x.pitches.begin() + nx, y.pitches.begin(), y.pitches.begin() + ny);
}

bool SameKey (const NoteSet& a, const NoteSet& b)
{
    return ! KeyLess (a, b) && ! KeyLess (b, a);
}
} // namespace strumvex
