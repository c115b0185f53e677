#pragma once
// The "String Gain" module: one smoothed level per guitar string, applied to the strings-layout audio
// of its slot (channel k of string k) and to the voices of each string in the frame. Parameter 0
// ("enable") is the main switch, parameters 10 to 15 ("gain0" to "gain5") the string knobs; a knob
// value v means 50 * v - 40 dB, so 0.8 is unity.
//
// Audio thread: ProcessFrame and Process allocate nothing and take no lock. The six meters are the
// only values drawing reads; they cross through atomics.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <array>
#include <atomic>

namespace strumvex
{
class StringGainModule : public OstinelModule
{
public:
    static constexpr int kEnable = 0;
    static constexpr int kFirstGain = 10;
    static constexpr int kNumStrings = 6;
    static constexpr float kDefaultGain = 0.8f;

    StringGainModule (ModuleAPI& api, const LoadData& state);

    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    bool NeedsStringAudio() override { return true; }
    bool AcceptsStringAudio() override { return true; }
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    float GetMeter (int string) const { return meters[(size_t) string].load(); }
    float GetSmoothedGain (int channel) const { return smoothed[(size_t) channel]; }

private:
    float parameterValue (int index, float fallback) const;

    OstinelFrame output;
    std::array<std::atomic<float>, kNumStrings> meters {}; // audio thread -> drawing
    std::array<float, 8> smoothed { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
};
} // namespace strumvex
