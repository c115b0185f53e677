#pragma once
// The notes the recognisers decide on and the intervals their rules judge by. A note mask's bit b stands
// for MIDI note lowestMaskNote + b; per-note arrays are indexed by the MIDI note itself.

namespace strumvex
{

constexpr int lowestMaskNote = 28;  // E1, bit 0 of a note mask
constexpr int highestMaskNote = 91; // G6, bit 63
constexpr int noteSlots = highestMaskNote + 1;
constexpr int maskNotes = highestMaskNote - lowestMaskNote + 1; // the notes a mask can hold

// Intervals in semitones.
constexpr int semitone = 1;
constexpr int wholeTone = 2;
constexpr int fourth = 5;
constexpr int fifth = 7;
constexpr int octave = 12;
constexpr int twelfth = 19;    // the 3rd harmonic
constexpr int twoOctaves = 24; // the 4th harmonic
constexpr int ninthHarmonic = 38;
constexpr int tenthHarmonic = 40;

} // namespace strumvex
