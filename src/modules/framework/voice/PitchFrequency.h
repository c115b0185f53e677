#pragma once
// Conversions between frequency in hertz and pitch as a fractional MIDI note number (69 = 440 Hz,
// one unit = one equal-tempered semitone), and a knob-controlled weighting over an integer range.
// Pure functions: safe on any thread, including the audio thread (no allocation, no locks).

namespace strumvex
{
// The natural logarithm of 2 as every pitch conversion of the system uses it.
inline constexpr double kPitchLn2 = 0.69314718055995;

// 6.875 Hz is the frequency of pitch -3, so 440 Hz = 6.875 x 2^6 is pitch 69.
double PitchToFrequency (double pitch);

// 0 for frequencies below 1 Hz (silence or no estimate), otherwise the fractional note number.
float FrequencyToPitch (float frequency);

// d = how far value lies into [low, high] (not limited below low, limited to 1 above high).
// The knob's centre gives 1 for every value, fully right gives d, fully left gives 1 - d.
// An empty range (high == low) counts as d = 1 rather than dividing by zero.
float RangeCrossfade (int value, int low, int high, float knob);
} // namespace strumvex
