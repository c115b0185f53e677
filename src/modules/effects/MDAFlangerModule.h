#pragma once
// The "Flanger" module: a stereo flanger whose two 2048-sample rings are read at a delay sweeping
// along a parabola, the swept tap fed back into the rings and subtracted from the dry signal.
// Parameters: 0 "rate" (one sweep in 10^(2 - 1.8 v) seconds), 1 "depth" (up to 500 samples), 2 "drywet".
// It keeps its own parameter block (rate 0.6 v, depth 0.5 v, mix v, and the fixed feedback and delay
// controls) and builds no units.
//
// Threads as ATKEffect: knob and state values reach the block and its coefficients at the start of
// the next block on the audio thread.
#include "modules/effects/ATKEffect.h"

#include <array>
#include <memory>

namespace strumvex
{
class MDAFlangerModule : public ATKEffect
{
public:
    enum Parameter
    {
        kRate = 0,
        kDepth = 1,
        kDryWet = 2
    };
    static constexpr int kRingSize = 2048;

    MDAFlangerModule (ModuleAPI& api, const LoadData& state);

    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    void PrepareUnits (int sampleRate) override;
    int GetNumParameters() override { return 3; }
    void SetParameter (int index, double value) override;

    // The audio thread's values, for tests.
    float GetRateStep() const { return rateStep; }
    float GetSweepDepth() const { return sweepDepth; }
    float GetFeedback() const { return feedback; }

protected:
    void ApplyParameter (int index, float value) override;

private:
    void computeCoefficients();

    // rate control, depth control, mix, feedback control, delay control
    std::array<float, 5> parameters { 0.3f, 0.25f, 0.47f, 0.267f, 1.0f };
    float rateStep = 0.0f, sweepDepth = 0.0f, wet = 0.0f, dry = 0.0f, feedback = 0.0f, minimumDelay = 0.0f;
    float phase = 0.0f;
    float feedbackLeft = 0.0f, feedbackRight = 0.0f;
    std::unique_ptr<std::array<float, kRingSize>> ringLeft, ringRight;
    int writePosition = 0;
};
} // namespace strumvex
