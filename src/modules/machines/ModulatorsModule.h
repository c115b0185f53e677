#pragma once
// The modulators ("Modulators"): four modulation sources offered as parameters 0 to 3, which other
// modules' parameters follow through cables. Each modulator is a descriptor of the kind chosen on its
// row of the face (envelope, voice values, noise, LFOs, mix, inversion); its four inputs are
// parameters 4i+4 to 4i+7, which hold nothing but cables that replace the stored values. The
// framework evaluates the descriptors; the module only sets them, observes frames to draw them, and
// saves them as "m<i> : Modulator" blocks.
//
// Threads. The face, the wheel pop-ups, Save and Load write the drawing row on the interface and
// loading threads; the player publishes that row for processing. ObserveFrame runs on the audio thread
// while drawing does not hold the module and touches only the observed voice. The noise table is
// built once in the constructor and never written again.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class ModuleViewLink;
class TextTreeNode;

class ModulatorsModule : public OstinelModule
{
public:
    static constexpr int kModulators = 4;
    static constexpr int kFirstInput = 4;
    static constexpr int kItems = 12;
    static constexpr int kHistory = 64;

    class Selector : public SlotMachineSelector
    {
    public:
        Selector (ModulatorsModule& owner, int modulator) : owner (owner), modulator (modulator) {}
        void DrawBackground (Texture* tex, const Canvas2::Style& style) override;
        void DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style) override;
        float Meter (const Sprite& parent, MouseState& mouse) override;
        int GetNumItems() override { return kItems; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        ModulatorsModule& owner;
        int modulator;
    };

    ModulatorsModule (ModuleAPI& api, const LoadData& data);
    ~ModulatorsModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void ObserveFrame (OstinelFrame* processed) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    bool ParameterNeedsRedraw (int index) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override
    {
        Apperance a;
        a.width = 3.0f;
        return a;
    }

    // The kind of a selector item (0 OFF .. 11 INVERT), -1 beyond; the item of a kind, 0 for none.
    static int ItemKind (int item);
    static int KindItem (int kind);
    // The state text of a kind ("Strike" .. "Sourced", else "Off") and back ("Scalar" and
    // "Sawtooth" too; any other text gives 0).
    static std::string ModulationKindName (int kind);
    static int ParseModulationKind (const std::string& text);
    // Stores kind and moves one point of a modulator: point 0 sets y0, points 1 to 3 the pair
    // (xk, yk), each clamped to the kind's range.
    static void SetModulatorPoint (ModulationDesc& d, int kind, int point, float x, float y);

    // A fresh descriptor of the kind (the noise table for a wobble).
    ModulationDesc FreshModulator (int kind) const;
    // Points modulator i's inputs at its four input parameters, leaving out any input whose cable would
    // lead back into the modulator.
    void LinkInputs (int modulator);
    Selector& GetSelector (int modulator) { return *selectors[(size_t) modulator]; }
    const float* NoiseTable() const { return noiseTable.data(); }
    double ObservedAgeMs() const { return observedAgeMs; }
    int InputParameter (int modulator, int input) const { return kFirstInput + 4 * modulator + input; }

private:
    void LoadModulator (const TextTreeNode& block, int modulator);
    void SaveModulatorInput (ByteBuffer& text, const std::string& key, int modulator, int input);
    void RefreshSelectorLabel (int modulator);
    void DrawRow (const Sprite& row, int modulator, MouseState& mouse, RenderComponentInterface* render);
    float CurrentValue (int modulator, double ageMs) const;

    std::vector<float> noiseTable;
    int32_t sampleRate = 0;
    OstinelFrame::Voice observedVoice;
    double observedAgeMs = 0.0;
    float history[kModulators][kHistory] {};
    PointF curves[kModulators][kHistory] {};
    ModulationDesc labelCache[kModulators];
    std::vector<std::unique_ptr<Selector>> selectors;
    Texture* selectorTextures[kModulators] {};
    Texture* labelTextures[11] {};
    Texture* rowBackground = nullptr;
    int dragPoint = -1;
    std::shared_ptr<ModuleViewLink> viewLink;
};
} // namespace strumvex
