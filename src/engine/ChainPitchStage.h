#pragma once
// The pitch stage of one output chain. On a string bus it shifts every string by its own shift plus
// the global one (a stretcher per string) and moves the voices of the chain's frame by the same
// amounts, so that later modules see the notes they hear; on a mono or stereo bus it shifts the
// whole signal with the streaming shifter. The stretchers and the shifter are prepared again
// whenever the rate or the player's tuning changes. The shifter's stream is built for one rate by
// BuildShifter (allocates: with the output stage, or on a rate change, which reloads the patch); at
// any other rate whole blocks pass unshifted. Neither shifter's latency is compensated.
// Audio thread: Process allocates nothing (the frame's controller list is reserved up front).
#include "engine/ChainStageServices.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <array>

namespace strumvex
{
class AudioBus;
class OutputStagePlayer;

class ChainPitchStage
{
public:
    ChainPitchStage();

    // Builds the streaming shifter for a sample rate unless it is built for it.
    void BuildShifter (int32_t sampleRate);

    // Changes the bus in place. Returns the stage's own frame after the string form, else null (the
    // mono form, no rate yet, or a bus of another layout).
    OstinelFrame* Process (AudioBus& bus, const OstinelFrame* input, float globalShift, const float* stringShifts,
                           float gain, const float* channelGains, int32_t sampleRate, OutputStagePlayer& player);

    const MonoStretcher& GetStretcher (int string) const { return stretchers[(size_t) string]; }
    const RubberBandPitchShifter& GetShifter() const { return shifter; }
    // How often the stretchers and the shifter were prepared (rate or tuning changes).
    int GetPrepareCount() const { return prepareCount; }

private:
    int32_t sampleRate = 0;
    int prepareCount = 0;
    StringTuning tuning;
    std::array<MonoStretcher, 6> stretchers;
    RubberBandPitchShifter shifter;
    OstinelFrame frame;
};
} // namespace strumvex
