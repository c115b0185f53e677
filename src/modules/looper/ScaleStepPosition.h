#pragma once
// Where a pitch lies on the steps of a seven-note scale (the looper's face draws notes at that height).
// Pure function, any thread.
#include <array>

namespace strumvex
{
using ScaleNotes = std::array<int, 7>; // pitch classes counted from C, rising

inline constexpr ScaleNotes kCMajorScale { 0, 2, 4, 5, 7, 9, 11 };

// The step of scale note n: its place in the scale plus 7 per octave; -1 for a note outside the scale.
int ScaleStep (const ScaleNotes& scale, int n);

// The pitch's position between the steps of its neighbouring scale notes, interpolated linearly.
float ScaleStepPosition (const ScaleNotes& scale, float pitch);
} // namespace strumvex
