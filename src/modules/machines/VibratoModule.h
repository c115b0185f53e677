#pragma once
// The "Vibrato" module: a sine vibrato on every voice after an onset delay, with speed and depth from
// three knobs (each may follow a per-voice source). With its switch on and the chain's audio still in
// strings, it adds the same vibrato to each string's pitch shift for the output stage to carry out.
//
// Threads: ProcessFrame, Process and ObserveFrame on the audio thread (no allocation, no lock); the
// face on the interface thread under the host's drawing lock.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

namespace strumvex
{
class VibratoModule : public OstinelModule
{
public:
    enum Parameter : int
    {
        kSwitch = 0,
        kOnset = 1,
        kSpeed = 2,
        kAmount = 3
    };
    static constexpr double kDefaultSampleRate = 44100.0;

    VibratoModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void ObserveFrame (OstinelFrame* processed) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    bool AcceptsStringAudio() override { return true; }
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // The vibrato of one voice in semitones at its current age: zero through the onset, then a sine of
    // 1 to 11 Hz and a depth of up to one semitone, from zero phase.
    static float VibratoOffset (const ModulationDesc* row, const OstinelFrame::Voice& voice, double beatTime,
                                double blockMs, double sampleRate);

    double GetSampleRate() const { return sampleRate; }
    double BlockMs() const { return 128.0 / sampleRate * 1000.0; }

private:
    OstinelFrame heldFrame;
    double sampleRate = kDefaultSampleRate;
    OstinelFrame::Voice observedVoice;
    bool observedAny = false;
    double observedBeatTime = 0.0;
};
} // namespace strumvex
