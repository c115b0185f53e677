/*
 * Turns a pitch into a height on a seven-note scale by interpolating between the step numbers of
 * the scale notes around it.
 */
#include "modules/looper/ScaleStepPosition.h"

#include <cmath>

namespace strumvex
{
namespace
{
int FloorDiv (int a, int b)
{
    // C++ division truncates toward zero; the correction puts note -1 in octave -1 with pitch
    // class 11.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
} // namespace

int ScaleStep (const ScaleNotes& scale, int n)
{
    const int octave = FloorDiv (n, 12);
    const int pitchClass = n - 12 * octave;
    for (int i = 0; i < (int) scale.size(); ++i)
        if (scale[(size_t) i] == pitchClass)
            return i + 7 * octave;
    return -1;
}

float ScaleStepPosition (const ScaleNotes& scale, float x)
{
    if (! std::isfinite (x))
        return 0.0f;
    const int d = (int) std::round (x);
    const bool inScale = ScaleStep (scale, d) >= 0;
    int f = d - 1, b = d + 1;
    if (inScale)
    {
        // The neighbouring scale note on the side x lies on (a scale spans an octave, so one is near).
        if ((float) x >= (float) d)
        {
            f = d;
            b = d + 1;
            while (ScaleStep (scale, b) < 0 && b < d + 12)
                ++b;
        }
        else
        {
            b = d;
            f = d - 1;
            while (ScaleStep (scale, f) < 0 && f > d - 12)
                --f;
        }
    }
    // In C major 60.5 rounds to 61, which is outside the scale, so the neighbours are 60 (step 35)
    // and 62 (step 36); t is 0.25 and the answer 35.25.
    const float sf = (float) ScaleStep (scale, f), sb = (float) ScaleStep (scale, b);
    const float t = (x - (float) f) / (float) (b - f);
    return sf + (sb - sf) * t;
}
} // namespace strumvex
