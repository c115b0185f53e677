/*
 * Picks one of three ways to turn a deep buffer into stereo: a plain copy, a pass through the
 * pitch stage, or the equaliser. The choice is made anew on each call from the buffer's voices and
 * request flags, and a null buffer leaves the output untouched.
 */
#include "engine/ChainResynthesis.h"

#include "engine/ChainPitchStage.h"
#include "engine/OstinelPlayer.h"

#include <algorithm>

namespace strumvex
{
ChainResynthesis::ChainResynthesis (double rate) : equaliser (MakeResynthEQ (rate)), sampleRate (rate)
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
        if (deep->pitchShiftRequested)
        {
            MonoBlock& mono = shiftBus.MakeMono();
            shiftBus.sampleCount = 128;
            mono.count = 128;
            std::copy_n (deep->block.samples, 128, mono.samples);
            // The samples past the 128 copied ones are cleared so that none of an earlier block
            // stay in the reused bus.
            std::fill (mono.samples + 128, std::end (mono.samples), 0.0f);
            // On a mono bus the stage reads only the global shift and the gain, so the string
            // shifts and string gains have no effect here, and its null result carries no frame.
            stage.Process (shiftBus, nullptr, deep->pitchShift, deep->stringShifts, 1.0f, deep->stringGains,
                           (int32_t) sampleRate, player);
            std::copy_n (shiftBus.mono->samples, 128, out.left);
            std::copy_n (shiftBus.mono->samples, 128, out.right);
        }
        else
        {
            const int n = std::clamp (out.count, 0, 128);
            std::copy_n (deep->block.samples, n, out.left);
            std::copy_n (deep->block.samples, n, out.right);
        }
        return;
    }

    resynthesisUsed = true;
    if (equaliser == nullptr)
    {
        std::copy_n (deep->block.samples, std::clamp (out.count, 0, 128), out.left);
        std::copy_n (deep->block.samples, std::clamp (out.count, 0, 128), out.right);
        return;
    }
    equaliser->Process (deep->block, *deep, frame, out, context.levels);
}
} // namespace strumvex
