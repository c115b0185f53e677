#pragma once
// "Overdrive": raises the audio by a smoothed drive gain (knob v: 40 v dB, 4 dB by default), saturates
// every channel through the oversampled tanh shaper bank and scales the result back by
// 0.05 / tanh(0.05 g), so that quiet signals keep about their level and the knob mostly sets the
// amount of saturation. Mono, stereo and the eight string channels are driven; other layouts pass.
// Parameter 0 is a switch the framework keeps (not read here), parameter 1 the drive knob. No state
// text of its own.
//
// Construction builds one bank each for one, two and eight channels (message thread); a change of
// bus layout switches to the bank of its channel count and clears it.
// Audio thread: Prepare and Process allocate nothing and take no lock.
#include "modules/effects/dsp/ShaperBank.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <array>
#include <memory>
#include <string>

namespace strumvex
{
struct LoadData;

// The drive knob's text: lround(40 v) followed by "dB".
std::string DriveKnobText (float v);

class OverdriveModule : public OstinelModule
{
public:
    static constexpr int kSwitch = 0;
    static constexpr int kDrive = 1;
    static constexpr float kDefaultDrive = 0.1f;

    OverdriveModule (ModuleAPI& api, const LoadData& loadData);
    ~OverdriveModule() override;

    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    double GetSmoothedDrive() const { return smoothedDrive; }
    // The bank in use, null before the first driven block.
    const ShaperBank* GetBank() const { return bank; }

private:
    float driveValue() const;

    std::array<std::unique_ptr<ShaperBank>, 3> banks; // 1, 2 and 8 channels
    ShaperBank* bank = nullptr;                       // audio thread only
    double sampleRate = 44100.0;
    double smoothedDrive = 0.0; // linear, audio thread only
};
} // namespace strumvex
