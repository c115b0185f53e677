#pragma once
// The chorus's sweep smoother: the ladder low-pass without resonance, its output times 80 and held
// inside [-0.99, 0.99], so slow noise becomes a sweep that fills most of that range.
//
// Plain numeric code: no allocation; a filter belongs to one thread.
#include "dsp/LadderLowpass.h"

#include <algorithm>

namespace strumvex
{
class MyLowpassFilter
{
public:
    // A fresh ladder for the rate (the cut-off stays).
    void SetSampleRate (double rate)
    {
        ladder = LadderLowpass();
        ladder.sampleRate = rate;
    }
    void SetCutoff (float hz) { cutoff = hz; }
    float GetCutoff() const { return cutoff; }

    float Process (float x)
    {
        const auto y = (float) ladder.Process (x, cutoff, 0.0) * 80.0f;
        return std::clamp (y, -0.99f, 0.99f);
    }

private:
    LadderLowpass ladder;
    float cutoff = 1.0f;
};
} // namespace strumvex
