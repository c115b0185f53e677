#pragma once
// Renders an output chain's deep buffer into stereo at the end of the chain: its samples pass
// through, or run through the chain's pitch stage when a module asked for a shift, or - with voices
// to follow or a resynthesis request - through the chain's resynthesis equaliser, which is built
// when first needed and again when its mode or the rate changes.
// Audio thread: Render allocates only when it (re)builds the equaliser; the mono bus it shifts in is
// a member, prepared at construction.
#include "engine/ChainStageServices.h"
#include "modules/framework/voice/AudioBus.h"

#include <memory>

namespace strumvex
{
class ChainPitchStage;
class OutputStagePlayer;
struct ChainContext;

class ChainResynthesis
{
public:
    explicit ChainResynthesis (double sampleRate);

    // Fills out (128 samples, cleared by the caller); frame is the caller's private copy of the chain
    // frame. Sets resynthesisUsed when the equaliser rendered.
    void Render (DeepBuffer* deep, const OstinelFrame& frame, ChainPitchStage& stage, StereoBlock& out,
                 ChainContext& context, OutputStagePlayer& player, bool& resynthesisUsed);

    ResynthEQ* GetEqualiser() const { return equaliser.get(); }
    double GetSampleRate() const { return sampleRate; }

private:
    std::unique_ptr<ResynthEQ> equaliser;
    int32_t equaliserMode = -1;
    double equaliserRate = 0.0;
    double sampleRate;
    AudioBus shiftBus;   // the mono bus a pitch-shifted deep buffer is rendered in
};
} // namespace strumvex
