#pragma once
// A delay line read at a delay that changes every sample, with first-order allpass interpolation:
// for a delay e = k + f (k whole, 0 <= f < 1) it outputs a[n] = x[n - k - 1] + (1 - f) (x[n - k] - a[n - 1]).
// Delays are held inside [0, room - 1].
//
// Plain numeric code: the history is allocated at construction; Process allocates nothing. A line
// belongs to one thread.
#include <cstddef>
#include <vector>

namespace strumvex
{
class VariableDelayLine
{
public:
    // room: the longest delay the line holds, in samples (at least 1).
    explicit VariableDelayLine (int room);

    int GetRoom() const { return room; }
    // Silences the history and the interpolation memory.
    void Clear();
    // One sample x delayed by delay samples.
    float Process (float x, float delay)
    {
        const int size = (int) history.size();
        history[(size_t) writePosition] = x;
        float e = delay;
        if (! (e >= 0.0f))
            e = 0.0f;
        else if (e > maxDelay)
            e = maxDelay;
        const int k = (int) e;
        const float f = e - (float) k;
        int newer = writePosition - k;
        if (newer < 0)
            newer += size;
        const int older = newer == 0 ? size - 1 : newer - 1;
        last = history[(size_t) older] + (1.0f - f) * (history[(size_t) newer] - last);
        if (++writePosition == size)
            writePosition = 0;
        return last;
    }

private:
    int room;
    float maxDelay;
    std::vector<float> history; // room + 1 samples: the oldest read lies room + 1 samples back
    int writePosition = 0;
    float last = 0.0f;
};
} // namespace strumvex
