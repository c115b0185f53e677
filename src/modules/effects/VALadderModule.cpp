/*
 * Runs one sample at a time through a single ladder filter whose settings are fixed in Prepare.
 * Process only feeds it, so Prepare has to come first, and must run again when the rate changes.
 * The ladder carries its state from block to block.
 */
#include "modules/effects/VALadderModule.h"

#include "modules/framework/voice/AudioBus.h"

#include <algorithm>

namespace strumvex
{
VALadderModule::VALadderModule (ModuleAPI& moduleApi, const LoadData&) : OstinelModule (moduleApi, kindAudioEffect)
{
}

void VALadderModule::Prepare (bool, int sampleRate, int)
{
    // A rate of zero or less falls back to 44100, which keeps the sample period below finite.
    const double rate = sampleRate > 0 ? sampleRate : 44100.0;
    for (auto& s : ladder.stages)
        s.sampleRate = rate;
    ladder.sampleRate = rate;
    ladder.cachedCutoff = -1.0;
    ladder.samplePeriod = 1.0 / rate;

    ladder.Reset();
    ladder.cutoff = 500.0;
    ladder.resonanceMod = 0.0;
    ladder.baseK = 0.0;
    ladder.alpha0 = 1.0;
    ladder.mixA = ladder.mixB = ladder.mixC = ladder.mixD = 0.0;
    for (auto& s : ladder.stages)
        s.lowPassOut = true;
    ladder.type = 0;

    ladder.SetResonance (0.25);
    ladder.cutoff = 500.0;
    ladder.UpdateCoefficients();
    ladder.type = 0;
    ladder.cachedCutoff = -1.0;
    ladder.drive = 0.0;
    ladder.driveBoost = 1.0;
    ladder.Reset();

    // k = 0.388 and a drive term of 2 * 1.0 + 0.1: every output is tanh (3.5 * 2.1 * y).
    ladder.SetResonance (0.1);
    ladder.cutoff = 500.0;
    ladder.UpdateCoefficients();
    ladder.drive = 0.1;
    ladder.driveBoost = 1.0;
    ladder.type = 0;
    ladder.cachedCutoff = -1.0;
    ladder.UpdateCoefficients();
}

OstinelFrame* VALadderModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    if (bus.layout == AudioBus::kStereo)
    {
        auto& s = bus.MakeStereo();
        // The one ladder has one state, so it is stepped once per sample position, from the left
        // input; the right input is overwritten unread.
        for (int i = 0; i < n; ++i)
        {
            const float x = (float) ladder.Process (s.left[i]);
            s.left[i] = x;
            s.right[i] = x;
        }
    }
    else if (bus.layout == AudioBus::kMono)
    {
        auto& m = bus.MakeMono();
        for (int i = 0; i < n; ++i)
            m.samples[i] = (float) ladder.Process (m.samples[i]);
    }
    return frame;
}
} // namespace strumvex
