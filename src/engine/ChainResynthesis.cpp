#include "engine/ChainResynthesis.h"

#include "engine/ChainPitchStage.h"

#include <algorithm>

namespace strumvex
{
ChainResynthesis::ChainResynthesis (double rate) : sampleRate (rate)
{
    shiftBus.sampleCount = 128;
    shiftBus.MakeMono();
}

void ChainResynthesis::Render (DeepBuffer* deep, const OstinelFrame& frame, ChainPitchStage& stage, StereoBlock& out,
                               ChainContext& context, OutputStagePlayer& player, bool& resynthesisUsed)
{
    if (deep == nullptr)
        return;

    if (deep->voices.empty() && ! deep->resynthesize)
    {
        if (deep->pitchShiftPending)
        {
            MonoBlock& mono = shiftBus.MakeMono();
            shiftBus.sampleCount = 128;
            mono.count = 128;
            std::copy_n (deep->mono.samples, 128, mono.samples);
            std::fill (mono.samples + 128, std::end (mono.samples), 0.0f);
            stage.Process (shiftBus, nullptr, deep->pitchShift, deep->stringShifts, 1.0f, deep->stringGains,
                           (int32_t) sampleRate, player);
            std::copy_n (shiftBus.mono->samples, 128, out.left);
            std::copy_n (shiftBus.mono->samples, 128, out.right);
        }
        else
        {
            const int n = std::clamp (out.count, 0, 128);
            std::copy_n (deep->mono.samples, n, out.left);
            std::copy_n (deep->mono.samples, n, out.right);
        }
        return;
    }

    const int32_t mode = deep->resynthesisB[1] > 0.0f ? 1 : 0;
    if (mode != equaliserMode || equaliserRate != sampleRate || equaliser == nullptr)
    {
        equaliser = std::make_unique<ResynthEQ> (sampleRate);
        equaliserMode = mode;
        equaliserRate = sampleRate;
    }
    resynthesisUsed = true;
    equaliser->Process (deep->mono, *deep, deep->firstDescriptor, deep->harmonicGains, frame, out, context);
}
} // namespace strumvex
