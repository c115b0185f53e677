#pragma once
// An envelope over an array (a spectrum) that holds every local rise and lets it die away geometrically to
// both sides, so that a strong peak masks its weaker neighbours. Stateless; allocates nothing.

#include <cstdint>

namespace strumvex
{

/** Reads in[0 .. n-1] and writes out[0 .. n-1] (the arrays must not overlap); decay is the factor per bin.
    Writes nothing when n is below 1. */
void PeakDecayEnvelope (const float* in, float* out, int32_t n, float decay);

} // namespace strumvex
