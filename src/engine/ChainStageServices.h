#pragma once
// The signal processors that the output stage's chains call: the per-string stretcher and the
// streaming pitch shifter (both in dsp/), and the resynthesis equaliser. The equaliser's real working belongs to the
// Vudu effects; until it is built it copies the mono signal to both sides.
// Audio thread: Prepare and Process allocate nothing.
#include "dsp/BungeePitchShifter.h"
#include "dsp/MonoStretcher.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/StringTuning.h"

#include <array>
#include <cstdint>

namespace strumvex
{
struct ChainContext;

// Resynthesises a chain's deep buffer into stereo, writing its levels into the chain's context.
class ResynthEQ
{
public:
    explicit ResynthEQ (double sampleRate) : sampleRate (sampleRate) {}
    void Process (const MonoBlock& mono, DeepBuffer& deep, const ModulationDesc& descriptor, const float* harmonicGains,
                  const OstinelFrame& frame, StereoBlock& out, ChainContext& context);
    void Draw (int64_t target, int64_t api, int64_t extra) {}
    double GetSampleRate() const { return sampleRate; }

private:
    double sampleRate;
};
} // namespace strumvex
