/*
 * Converts pitch to frequency and back with one pair of constants, so each undoes the other from 1
 * Hz up.
 */
#include "modules/framework/voice/PitchFrequency.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
double PitchToFrequency (double pitch)
{
    return 6.875 * std::exp ((pitch + 3.0) / 12.0 * kPitchLn2);
}

float FrequencyToPitch (float frequency)
{
    if (frequency < 1.0f)
        return 0.0f;
    return (float) (std::log ((double) frequency / 6.875) / kPitchLn2 * 12.0 - 3.0);
}

float RangeCrossfade (int value, int low, int high, float knob)
{
    const float d = high == low ? 1.0f
                                : std::min (1.0f, (float) (value - low) / (float) (high - low));
    // Maps the knob to -1..1: with d = 0.5, knob 0.25 gives k = -0.5 and weight 0.75.
    const float k = (knob - 0.5f) * 2.0f;
    if (k < 0.0f)
        return 1.0f + d * k;
    return 1.0f - (1.0f - d) * k;
}
} // namespace strumvex
