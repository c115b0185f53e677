/*
 * Runs a recursive comb over a circular history whose write position persists between calls, so
 * consecutive blocks join without a seam; the constructor and SetDelay keep the delay below the
 * room, which lets Process wrap its read position just once.
 */
#include "dsp/FixedDelayLine.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
FixedDelayLine::FixedDelayLine (int room) : history ((size_t) std::max (room, 1), 0.0f)
{
    // The default of 100 only fits a room above 100: a room of 50 starts with a delay of 49.
    delay = std::min (delay, GetRoom() - 1);
}

const char* FixedDelayLine::SetDelay (int samples)
{
    if (samples <= 0)
        return kDelayNotPositive;
    if (samples >= GetRoom())
        return kDelayTooLong;
    delay = samples;
    return nullptr;
}

const char* FixedDelayLine::SetFeedback (float value)
{
    // Negated so that NaN, which fails every comparison, is refused too.
    if (! (std::fabs (value) < 1.0f))
        return kFeedbackDiverges;
    feedback = value;
    return nullptr;
}

void FixedDelayLine::Clear()
{
    std::fill (history.begin(), history.end(), 0.0f);
    writePosition = 0;
}

void FixedDelayLine::Process (const float* in, float* out, int n)
{
    const int room = GetRoom();
    if (delay <= 0)
    {
        // Only a line of room 1 has no valid delay: it passes the blended input.
        for (int i = 0; i < n; ++i)
            out[i] = blend * in[i];
        return;
    }
    // With room 4, write position 1 and delay 3 this gives -2, wrapped to slot 2.
    int read = writePosition - delay;
    if (read < 0)
        read += room;
    for (int i = 0; i < n; ++i)
    {
        const float past = history[(size_t) read];
        const float d = in[i] + feedback * past;
        history[(size_t) writePosition] = d;
        out[i] = blend * d + feedforward * past;
        if (++writePosition == room)
            writePosition = 0;
        if (++read == room)
            read = 0;
    }
}
} // namespace strumvex
