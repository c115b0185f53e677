/*
 * Sizes and silences the delay history, which holds one sample more than the room for the
 * interpolator's older read.
 */
#include "dsp/VariableDelayLine.h"

#include <algorithm>

namespace strumvex
{
VariableDelayLine::VariableDelayLine (int roomSamples)
    : room (std::max (roomSamples, 1)), maxDelay ((float) (room - 1)), history ((size_t) room + 1, 0.0f)
{
}

void VariableDelayLine::Clear()
{
    std::fill (history.begin(), history.end(), 0.0f);
    writePosition = 0;
    last = 0.0f;
}
} // namespace strumvex
