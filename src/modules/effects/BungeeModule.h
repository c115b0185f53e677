#pragma once
// "Pitch Shifter": shifts the pitch of its slot's audio by -12 to +12 semitones (one knob, parameter
// 1, 0.5 = no shift, one step per semitone) through a streaming shifter, smoothing the shift once per
// block (0.95 / 0.05). Whatever arrives is mixed to mono (stereo: left + right; strings: the eight
// channels summed) and goes on as mono. The output lags the input by the stream's latency
// (BungeeStream::GetLatency(), about 91 ms at 48 kHz), uncompensated. Only 128-sample blocks are
// processed; others pass untouched. State text: the key "pitch".
//
// Construction builds the stream for the engine's rate (message thread). Audio thread: Prepare only
// restarts the stream, and a Prepare at another rate leaves blocks untouched until the patch is
// loaded again; Process allocates nothing once the bus has its mono block.
#include "dsp/BungeeStream.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <memory>
#include <string>

namespace strumvex
{
struct LoadData;

// The knob's text: value * 24 - 12 rounded half away from zero, as "%d".
std::string PitchKnobText (float v);

class BungeeModule : public OstinelModule
{
public:
    static constexpr int kPitch = 1;
    static constexpr float kDefaultPitch = 0.5f;
    // The stream's rate while the engine has none.
    static constexpr int kDefaultRate = 48000;

    BungeeModule (ModuleAPI& api, const LoadData& loadData);
    ~BungeeModule() override;

    void RenderFace (const std::string& title) override { OstinelModule::RenderFace (title); }
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    float GetSmoothedShift() const { return smoothedShift; }
    const BungeeStream* GetStream() const { return stream.get(); }

private:
    int sampleRate = 0;
    std::unique_ptr<BungeeStream> stream;
    float smoothedShift = 0.0f;   // semitones, audio thread only
};
} // namespace strumvex
