#pragma once
// The Duru Varozadov effect in a scripted effect as its module wires it, without the module: the
// table bound, the names filled, Reset called; blocks run with the block-start hand-over.
#include "modules/vudu/DeepExpressorEffect.h"
#include "modules/vudu/ScriptedVODEffect.h"

#include "modules/vudu/VuduTestSupport.h"

#include <functional>
#include <vector>

namespace strumvex::test
{
struct ExpressorRig
{
    ExpressorRig()
    {
        effect.Bind (vod.callbacks);
        vod.FillParameterNames();
        vod.callbacks.reset (vod.callbacks.context);
    }

    void set (int index, double value) { vod.callbacks.setParameterValue (vod.callbacks.context, index, value); }
    std::string text (int index) const { return vod.GetParameterText (index); }

    // Plays the input through the effect at the rate with one voice on the note from the first block;
    // the voice is removed from releaseAt seconds on (never when negative). Returns the left channel.
    std::vector<float> play (const std::vector<float>& input, int note, int rate, double releaseAt = -1.0)
    {
        vod.Prepare (rate);
        OstinelFrame frame;
        addVoice (frame, 1, note);
        std::vector<float> out;
        AudioBus bus;
        for (size_t at = 0; at + kVuduBlock <= input.size(); at += kVuduBlock)
        {
            if (releaseAt >= 0.0 && (double) at / rate >= releaseAt)
                releaseVoice (frame, 1);
            fillMono (bus, input.data() + at, kVuduBlock);
            effect.BeginBlock (nullptr);
            vod.ProcessBlock (bus, &frame);
            out.insert (out.end(), bus.stereo->left, bus.stereo->left + kVuduBlock);
            stepVoices (frame);
        }
        return out;
    }

    ScriptedVODEffect vod;
    DeepExpressorEffect effect;
};
} // namespace strumvex::test
