#pragma once
// The "Tube Amp" module: a guitar pre-amp with drive, bass, mid and treble. Each block is scaled by an
// input gain that rises with drive, each channel runs through its own tube pre-amp chain (AmpSetup),
// and the result is scaled by an output gain that falls as the drive rises. A string-layout block is
// only scaled. The voice frame passes through with bit 0 of its flags set.
//
// Threads. Prepare and Process run on the audio thread; only Prepare builds the chains. Drive is read
// from the processing row every block. Bass, mid and treble reach the tone stacks through
// SetParameter (a knob on the drawing side, and every Prepare): the drawing side stores the positions
// atomically and the audio thread sets both chains' tone stacks at the start of its next block, never
// while a block runs through them.
#include "dsp/AmpSetup.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace strumvex
{
class PreAmpModule : public OstinelModule
{
public:
    enum Parameter
    {
        kDrive = 0,
        kBass = 1,
        kMid = 2,
        kTreble = 3
    };

    PreAmpModule (ModuleAPI& api, const LoadData& state);
    ~PreAmpModule() override;

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    // Exactly four floats: drive, bass, mid, treble, each clamped to [0, 1].
    bool LoadBinary (const void* data, size_t size) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    // Clamps the value to [0, 1] into the descriptor; bass, mid and treble also go to both chains'
    // tone stacks at the start of the next block.
    void SetParameter (int index, double value);

    // The gains of a drive value: in (d³ + 0.01) 100, out 1.7 / (400 tanh(max(in / 10, 0.1))).
    static float InputGain (float drive);
    static float OutputGain (float inputGain);

    // Audio thread's chains, for tests.
    const AmpSetup* GetLeftAmp() const { return leftAmp.get(); }
    const AmpSetup* GetRightAmp() const { return rightAmp.get(); }

private:
    void rebuildAmps();
    void applyTones();
    void setDescriptor (int index, float value);

    std::shared_ptr<AmpSetup> leftAmp;
    std::shared_ptr<AmpSetup> rightAmp;
    int32_t sampleRate = 0;
    // The last value of each parameter; the chains take bass, mid and treble from here.
    std::array<std::atomic<float>, 4> values { 0.5f, 0.5f, 0.5f, 0.5f };
    std::atomic<bool> tonesPending { false };
};
} // namespace strumvex
