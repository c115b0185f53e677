#pragma once
// "Harmonics": sets the level of each harmonic of the played notes for the output stage's
// resynthesis. It writes gains for harmonics 1 to 11 into the voice frame it passes on and into the
// chain's deep buffer; the samples are left alone. The resynthesis applies the eighth gain to every
// harmonic from the eighth up, hence the slider "H8+.".
//
// Parameters: 0 main switch ("enable"), 1..11 the levels of harmonics 1..11 ("h1".."h11"); a level v
// gives 20 v - 10 dB. The face shows sliders for harmonics 1 to 8.
// Threads: ProcessFrame and ProcessAudio on the audio thread, allocation-free; they hand the loudest
// voice to the drawing side under a lock the audio thread only tries (it never waits).
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <array>
#include <mutex>

namespace strumvex
{
class DeepHarmonicsModule : public OstinelModule
{
public:
    static constexpr int kEnable = 0;
    static constexpr int kHarmonics = 11;
    static constexpr int kSliders = 8;

    DeepHarmonicsModule (ModuleAPI& api, const LoadData& data);
    ~DeepHarmonicsModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    bool AcceptsDeepBuffer() override { return true; }
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // The gain of a level: 20 v - 10 dB.
    static float LevelGain (double level);
    // The loudest voice of the last frame, as the drawing side sees it.
    OstinelFrame::Voice GetShownVoice();

private:
    bool on() const;
    void gains (float* out) const; // gains of harmonics 1..11 into out[1..11]

    double sampleRate = 0.0;
    Texture* trackTexture = nullptr;
    OstinelFrame outputFrame;
    std::mutex shownLock;
    OstinelFrame::Voice shownVoice;
};
} // namespace strumvex
