#pragma once
// Per-note histories of the polyphonic recogniser: for notes 28 to 91 (row note - 28) the last 20 frame
// values of several spectral sums, plus the onset countdowns and a scratch list. Owned and written by the
// recogniser's worker thread; nothing here allocates after construction.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace strumvex
{

struct NoteHistoryRing
{
    static constexpr int notes = 64;
    static constexpr int depth = 20;

    float values[notes][depth] = {};
    int32_t head = 0; // slot of the newest value

    /** Moves the head on by one frame; the caller then writes the new values at the head. */
    void advance() { head = (head + 1) % depth; }
    /** Sets every value to 0; the head stays where it is. */
    void clear()
    {
        for (auto& row : values)
            for (float& v : row)
                v = 0.0f;
    }
    float& newest (int note) { return values[note - 28][head]; }
    /** The value of age 0 (newest) to 19 of a note from 28 to 91. */
    float at (int note, int age) const { return values[note - 28][((head - age) % depth + depth) % depth]; }
    /** std::max of from and the note's values of age 0 to frames - 1 (at most depth), taken newest first:
        the slots are walked back from the head instead of worked out per age. */
    float largestOfNewest (int note, int frames, float from) const
    {
        const float* row = values[note - 28];
        float largest = from;
        int slot = head;
        for (int age = 0; age < frames; ++age)
        {
            largest = std::max (largest, row[slot]);
            slot = (slot == 0 ? depth : slot) - 1;
        }
        return largest;
    }
};

struct NoteHistory
{
    NoteHistory() { riseOrder.reserve (NoteHistoryRing::notes); }

    NoteHistoryRing history1; // log-compressed spectrum summed over the note's partial bins
    NoteHistoryRing history2; // magnitudes (square roots of the spectrum)
    NoteHistoryRing history3; // spectrum values
    NoteHistoryRing history4; // sharpened spectrum
    NoteHistoryRing history6; // onset classes

    int32_t holdB[92] = {}; // frames left since the levels rose steeply, by MIDI note
    int32_t holdC[92] = {}; // frames left since the rise was a local maximum among related notes, by MIDI note
    std::vector<std::pair<float, int32_t>> riseOrder;
};

using TemporalTracking = NoteHistory;

} // namespace strumvex
