#pragma once
// The recorded-note tables of the keyboard engines are made by our own additive synthesis: for every
// sample region a decaying harmonic tone at the region's root note whose loop repeats without a step
// (the decay stops where the loop starts and the loop's tail is cross-faded into the samples one loop
// earlier; the engines' own envelopes carry the decay on).
//
// Pure numerics, deterministic; slow enough (a few tens of milliseconds per table) that it belongs on
// a loading thread, never on the audio thread.
#include <cstdint>
#include <vector>

namespace strumvex
{
// One region: samples [position, last] of the table. The loop is [last - loopLength, last - 1]; when
// it has been played, the sample after it is `last - loopLength`, so `last` is made equal to that
// sample and the step across the jump is an ordinary one.
struct ToneRegion
{
    int root = 60;
    int position = 0;
    int last = 0;
    int loopLength = 1;
    float brightness = 0.5f;   // 0..1, weight of the upper harmonics
    float level = 0.7f;        // peak of the tone as a fraction of full scale
    float decaySeconds = 1.0f; // time constant of the fundamental before the loop
};

// Writes one region's tone at the given table rate; samples outside the table are left alone.
void WriteLoopedTone (std::vector<int16_t>& table, double rate, const ToneRegion& region);
} // namespace strumvex
