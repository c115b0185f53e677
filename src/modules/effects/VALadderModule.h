#pragma once
// "VA Ladder": a fixed four-pole virtual-analog low-pass (500 Hz, light resonance) followed by strong
// tanh saturation, on the block's first channel. A stereo block comes out mono on both channels; a
// mono block is filtered in place; the string layout passes untouched. No parameters, no state text.
//
// Audio thread: Prepare and Process allocate nothing (a mono block is made by the bus on its first
// use, as every module's bus does) and take no lock.
#include "dsp/VAFilterQuad.h"
#include "modules/framework/hosting/OstinelModule.h"

namespace strumvex
{
struct LoadData;

class VALadderModule : public OstinelModule
{
public:
    VALadderModule (ModuleAPI& api, const LoadData& loadData);

    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;

    const VAFilterQuad& Ladder() const { return ladder; }

private:
    VAFilterQuad ladder;
};
} // namespace strumvex
