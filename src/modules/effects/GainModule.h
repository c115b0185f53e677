#pragma once
// The "Gain" module: one smoothed level applied to the audio of its slot and to the voices of the
// frame that passes through it. Parameter 0 ("enable") is the main switch, parameter 1 ("gain") the
// level knob: a value v (0..1) means 50 * v - 40 dB, so 0.8 is unity.
//
// Audio thread: ProcessFrame and ProcessAudio allocate nothing and take no lock (the output frame's
// controller list is reserved at construction), except that the first deep-layout block of a bus
// makes the bus's deep buffer.
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <atomic>
#include <string>

namespace strumvex
{
// The value text of a level knob at v (0..1): its decibels 50 v - 40 rounded half up, as "-24dB".
std::string LevelKnobText (float v);

class GainModule : public OstinelModule
{
public:
    static constexpr int kEnable = 0;
    static constexpr int kGain = 1;
    static constexpr float kDefaultGain = 0.8f;

    GainModule (ModuleAPI& api, const LoadData& state);

    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    bool AcceptsStringAudio() override { return true; }
    bool AcceptsDeepBuffer() override { return true; }
    Apperance GetApperance() override;

    float GetMeter() const { return meter.load(); }
    double GetSmoothedGain() const { return smoothedGain; }

private:
    float parameterValue (int index, float fallback) const;

    OstinelFrame output;
    std::atomic<float> meter { 0.0f }; // audio thread -> drawing
    double smoothedGain = 1.0;         // audio thread only
};
} // namespace strumvex
