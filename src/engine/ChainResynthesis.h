#pragma once
// Renders an output chain's deep buffer into stereo at the end of the chain: its samples pass
// through, or run through the chain's pitch stage when a module asked for a shift, or - with voices
// to follow or a resynthesis request - through the chain's resynthesis equaliser. The equaliser is
// built with the chain (off the audio thread, when the output stage is prepared for a rate); while no
// maker is registered the samples pass instead.
// Audio thread: Render allocates nothing; the mono bus it shifts in is a member, prepared at construction.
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

    AbstractResynthEQ* GetEqualiser() const { return equaliser.get(); }
    double GetSampleRate() const { return sampleRate; }

private:
    std::unique_ptr<AbstractResynthEQ> equaliser;
    double sampleRate;
    AudioBus shiftBus; // the mono bus a pitch-shifted deep buffer is rendered in
};
} // namespace strumvex
