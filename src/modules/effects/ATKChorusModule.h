#pragma once
// The "Chorus" module: three voices, each the signal delayed by an amount that wanders slowly and
// randomly, mixed with the dry signal on a stereo bus. The left voice reads the left channel, the
// right voice the right one, and a centre voice the left channel into both sides. Parameters: 0
// "depth" (base delay 1 to 20 ms), 1 "rate" (base sweep 0.1 to 2.5 Hz), 2 "drywet".
//
// Threads as ATKEffect: depth and rate reach the voices at the start of the next block.
#include "dsp/MyLowpassFilter.h"
#include "dsp/VariableDelayLine.h"
#include "dsp/WhiteNoise.h"
#include "modules/effects/ATKEffect.h"

#include <memory>
#include <string>

namespace strumvex
{
// One chorus voice: white noise, smoothed by the ladder low-pass into a sweep s in [-0.99, 0.99],
// scaled to a delay D (1 + s) of a fractional delay line of room rate / 16.
class ATKMonoChorus : public ATKMonoUnit
{
public:
    // kind 0 left, 1 centre, 2 right; allocates the line.
    ATKMonoChorus (int kind, int sampleRate);

    // Silences the line and advances the noise by 100 sqrt(kind) values.
    void Prepare (int sampleRate) override;
    void Run (const float* input, float* output, int n) override;

    // The delay scale D in samples (volume and offset of the sweep).
    void SetDelayScale (float samples);
    void SetCutoff (float hz) { lowPass.SetCutoff (hz); }
    float GetDelayScale() const { return sweep.volume; }
    float GetCutoff() const { return lowPass.GetCutoff(); }
    int GetRoom() const { return delay->GetRoom(); }
    int GetKind() const { return kind; }
    // The delay of the last sample Run produced.
    float GetLastDelay() const { return lastDelay; }

private:
    int kind;
    int preparedRate = 0;
    WhiteNoise noise;
    MyLowpassFilter lowPass;
    OffsetVolume sweep { 10.0f, 20.0f };
    std::unique_ptr<VariableDelayLine> delay;
    float lastDelay = 0.0f;
};

class ATKChorusModule : public ATKEffect
{
public:
    enum Parameter
    {
        kDepth = 0,
        kRate = 1,
        kDryWet = 2
    };

    ATKChorusModule (ModuleAPI& api, const LoadData& state);
    ~ATKChorusModule() override;

    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    void PrepareUnits (int sampleRate) override;
    int GetNumParameters() override { return 3; }
    void SetParameter (int index, double value) override;

    ATKMonoChorus* GetVoice (int kind) const;
    // The knob texts: "11ms", "1 Hz".
    static std::string DepthText (float depth);
    static std::string RateText (float rate);

protected:
    void ApplyParameter (int index, float value) override;

private:
    std::unique_ptr<ATKMonoChorus> centreUnit;
};
} // namespace strumvex
