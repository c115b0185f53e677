#pragma once
// "Mixer": joins the three instrument chains into one stereo signal at the head of the output row.
// The output stage hands it a strings-layout bus whose first three stereo blocks hold chains 1 to 3;
// each chain gets its fader gain and pan, the fourth block joins unscaled, the master fader scales the
// sum, and the bus leaves stereo. Fader value v means the gain (v / 0.7)^2 (0.7 is unity); gain
// changes ramp over one block from the old gain. The face shows four fader strips with meters, three
// pan knobs and a scope of the chains that stays locked to the period of the played note.
//
// Threads: Process runs on the audio thread and allocates nothing after the first block. The scope
// histories are written there; the scope and RMS values are taken from them by drawing and the getters,
// which the host processor serialises with processing.
#include "modules/framework/drawing/drawlist/DrawList.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <array>

namespace strumvex
{
struct PluginSlotRecord;

namespace Mixer
{
class MixerModule : public OstinelModule
{
public:
    static constexpr int kHistory = 2048;
    static constexpr int kScopePoints = 64;
    static constexpr int kMaxChains = 27;

    MixerModule (ModuleAPI& api, const LoadData& state);

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // A fader value as the mixer uses it: remapped when the fader is cabled from the mixer itself.
    float FaderValue (const ModulationDesc& d) const;
    float GetRms (int strip) const
    {
        refreshScope();
        return rms[(size_t) strip];
    }
    float GetScopePosition() const { return scopePosition; }
    const float* GetScope (int strip) const
    {
        refreshScope();
        return scope[(size_t) strip].data();
    }
    // The strip's last kHistory samples, oldest first.
    const float* GetHistory (int strip) const { return histories[(size_t) strip].data() + historyStarts[(size_t) strip]; }

private:
    void computeTargets();
    // Takes the scope and the meters' RMS from the histories at scopeIndex when a block left them due.
    void refreshScope() const;
    CanvasColor stripColour (int strip) const;

    int32_t sampleRate = 0;
    float faceX = 0.1f, faceY = 0.13f, faceW = 0.8f, faceH = 0.4f;
    int32_t scopePointCount = kScopePoints;
    std::array<std::array<PointF, kScopePoints>, 4> scopeLines {};
    float scopePosition = 0.0f;
    // Each strip's history as a ring that holds it twice over (BlockHistory.h's PushBlockRing).
    std::array<std::array<float, 2 * kHistory>, 4> histories {};
    std::array<int, 4> historyStarts {};
    // How many of each history's newest samples are alike (a silent chain's history is not moved).
    std::array<int, 4> steadyHistory { kHistory, kHistory, kHistory, kHistory };
    // Taken by the readers (drawing and the getters) rather than by every block: the last block with a
    // read index leaves them due, from its index and the histories as it left them.
    mutable std::array<std::array<float, kScopePoints>, 4> scope {};
    mutable std::array<float, 4> rms {};
    mutable bool scopeDue = false;
    int32_t scopeIndex = 0;
    Texture* meterTexture = nullptr;
    std::array<float, 8> targetGains {};
    std::array<float, 8> currentGains {};
    std::array<PluginSlotRecord*, kMaxChains> chains {};
    int numChains = 0;
    bool captions = false;
    std::array<float, 256 * 2> mix {};
};
} // namespace Mixer
} // namespace strumvex
