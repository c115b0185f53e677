#pragma once
// Which guitar string each sounding note is played on: an exhaustive search over the ways to place the
// notes on distinct strings, lower notes on lower strings, minimising the squared distance of each note from
// its string's open note. The open notes are those of standard tuning, 40 45 50 55 59 64, whatever the
// instrument is tuned to. Allocates nothing; runs on the tracker's worker thread.

#include <cstdint>

namespace strumvex
{

/** Places the six lowest distinct notes of notes[0 .. count-1] on strings 0 (lowest) to 5. out[s] receives
    the note on string s or -1. Returns the placement's cost: per note (n - o)^2 when the note n is at or
    above the open note o, else (n - o - 6)^2. Among equal costs the placement on higher strings wins. */
float AssignNotesToStrings (const int* notes, int count, int32_t out[6]);

} // namespace strumvex
