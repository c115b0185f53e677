#pragma once
// The "Delay" module: an echo with time, feedback, an extra delayed tap ("slapback") and a dry/wet
// mix, on a mono or stereo bus. Each channel's unit is one fixed delay line of a second and 100
// samples. Parameters: 0 "delaytime" (0.05 to 1 s), 1 "feedback" (applied up to 0.9), 2 "drywet" (read
// every block, so a cable on it acts block by block), 3 "slapback" (the line's feed-forward gain).
//
// Threads as ATKEffect: delay time, feedback and slapback reach the lines at the start of the block
// after a knob or state change; a setting a line refuses is logged once and the line keeps its old one.
#include "dsp/FixedDelayLine.h"
#include "modules/effects/ATKEffect.h"

#include <memory>
#include <string>

namespace strumvex
{
class ATKMonoDelay : public ATKMonoUnit
{
public:
    // A fresh, silent line with room for the rate plus 100 samples, passing its line signal.
    void Prepare (int sampleRate) override;
    void Run (const float* input, float* output, int n) override;
    FixedDelayLine* GetLine() const { return delayLine.get(); }

private:
    std::unique_ptr<FixedDelayLine> delayLine;
};

class ATKDelayModule : public ATKEffect
{
public:
    enum Parameter
    {
        kDelayTime = 0,
        kFeedback = 1,
        kDryWet = 2,
        kSlapback = 3
    };

    ATKDelayModule (ModuleAPI& api, const LoadData& state);

    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    void PrepareUnits (int sampleRate) override;
    int GetNumParameters() override { return 4; }
    void SetParameter (int index, double value) override;

    ATKMonoDelay* GetLeftDelay() const { return static_cast<ATKMonoDelay*> (leftUnit.get()); }
    ATKMonoDelay* GetRightDelay() const { return static_cast<ATKMonoDelay*> (rightUnit.get()); }

    // The delay-time knob's text for a knob value: "500MS", or "1.0SEC" from a second on.
    static std::string DelayTimeText (float value);

protected:
    void ApplyParameter (int index, float value) override;
};
} // namespace strumvex
