/*
 * Copies the mono block unchanged to both stereo sides, up to the output's sample count, and
 * ignores modulation, voices and chain context.
 */
#include "engine/ChainStageServices.h"

#include <algorithm>

namespace strumvex
{
void ResynthEQ::Process (const MonoBlock& mono, DeepBuffer&, const ModulationDesc&, const float*, const OstinelFrame&,
                         StereoBlock& out, ChainContext&)
{
    const int n = std::clamp (out.count, 0, kMaxBlockSamples);
    std::copy_n (mono.samples, n, out.left);
    std::copy_n (mono.samples, n, out.right);
}
} // namespace strumvex
