#pragma once
// "Pitch Shifter": shifts the pitch of its slot's audio by -12 to +12 semitones (one knob, parameter
// 1, 0.5 = no shift, one step per semitone) through a streaming shifter, smoothing the shift once per
// block (0.95 / 0.05). Whatever arrives is mixed to mono (stereo: left + right; strings: the eight
// channels summed) and goes on as mono. The output lags the input by the stream's latency
// (RubberBandStream::GetLatency(), about 59 ms at 48 kHz), uncompensated. The stream takes and gives 128
// samples a block: a shorter block is padded with silence, a longer one passes untouched. State text:
// the key "pitch".
//
// Construction builds the stream for the engine's rate (message thread). Audio thread: Prepare
// restarts the stream at its rate; at another rate it asks the prepare build thread (BuildRequest)
// for a new stream and goes on with the old one until Process takes the new one from pendingStream
// (one atomic exchange each way). The stream it replaces goes to retiredStream, which the build
// thread (or the destructor) deletes; a new stream waits while the last one retired is still there.
// Process allocates nothing once the bus has its mono block.
#include "dsp/RubberBandStream.h"
#include "modules/effects/BuildRequest.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <atomic>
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
    const RubberBandStream* GetStream() const { return stream.get(); }

private:
    void buildStream();

    // clang-format off
    std::atomic<int> sampleRate { 0 };        // Prepare (audio thread) -> build thread
    std::unique_ptr<RubberBandStream> stream;     // audio thread after construction
    std::atomic<int> builtRate { 0 };         // rate of the newest stream made (construction, build thread)
    // clang-format on
    std::atomic<RubberBandStream*> pendingStream { nullptr }; // build thread -> Process
    std::atomic<RubberBandStream*> retiredStream { nullptr }; // Process -> build thread, destructor
    float smoothedShift = 0.0f;                               // semitones, audio thread only
    BuildRequest prepareBuild { [this] { buildStream(); } };  // last: it stops first
};
} // namespace strumvex
