#pragma once
// "Keltpler" and the sample-bank instruments: the module that plays a sample instrument (".sfz",
// ".exs" or ".opensampler") with the live voices of its slot. The instrument is read once, when the
// module is made; three layers each play one group of it (layers 0 and 1 share the ordinary notes by
// strike, layer 2 gives legato notes). The face shows a group wheel per layer, a preview of the
// regions under the mouse, the STRIKE, PRESSURE and BRIGHTNESS knobs, the balance fader between
// ordinary and legato notes and the main switch; the state text keeps the parameters and each
// layer's group.
//
// Parameters: 0 main switch ("enable"), 2 STRIKE, 3 PRESSURE, 4 BRIGHTNESS (voice sources at first),
// 5 GLIDE (0.5 no bend), 9 GAIN (shown in dB, saved; playback does not apply it), 10 balance.
//
// Threads: the constructor, Save, Load, the face and the selectors run on the loading and interface
// threads; a group change loads its samples there and swaps them in under the playback's lock.
// Prepare and Process run on the audio thread: Process only tries that lock, allocates nothing and
// reads the processing row. The sample rate is an atomic (Prepare writes it, group changes read it).
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/synths/sampler/SamplerPlayback.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class ModuleViewLink;
class TextTreeNode;

class SFZSamplerModule : public OstinelModule
{
public:
    using Region = SampleRegion;
    using Group = SampleGroup;

    enum Parameter : int
    {
        kEnable = 0,
        kStrike = 2,
        kPressure = 3,
        kBrightness = 4,
        kGlide = 5,
        kGain = 9,
        kBalance = 10
    };
    static constexpr int kLayers = SamplerPlayback::kLayers;

    // A layer's group wheel: "-" (the layer empty), then the instrument's groups.
    class GroupSelector : public DarkSlotMachineSelector
    {
    public:
        GroupSelector (int layerIndex, SFZSamplerModule& owner) : layer (layerIndex), module (owner) {}
        void DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style) override;
        float Meter (const Sprite& parent, MouseState& mouse) override;
        int GetNumItems() override { return (int) module.groups.size() + 1; }
        std::string GetItemName (int i) override;
        bool OnClicked() override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        int layer;
        SFZSamplerModule& module;
    };

    // The trigger and fade wheels of a layer: ten items, the first its own text, the others a
    // threshold of k × 10. Only the strike wheel acts (on the layer's saved strike threshold).
    struct TriggerRow
    {
        const char* firstItem; // printf form with 0, or a plain text
        const char* item;      // printf form with k × 10
    };
    template <typename Base>
    class TriggerSelector : public Base
    {
    public:
        explicit TriggerSelector (const TriggerRow& r) : row (r) {}
        int GetNumItems() override { return 10; }
        std::string GetItemName (int i) override;
        void DoAction (int) override {}
        int SelectedIndex() override { return 0; }

    private:
        const TriggerRow& row;
    };
    class PitchTriggerSelector : public TriggerSelector<DarkSlotMachineSelector>
    {
    public:
        PitchTriggerSelector();
    };
    class StrikeTriggerSelector : public TriggerSelector<DarkSlotMachineSelector>
    {
    public:
        explicit StrikeTriggerSelector (std::atomic<int32_t>& layerThreshold);
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        std::atomic<int32_t>& threshold;
    };
    class BrightnessTriggerSelector : public TriggerSelector<SlotMachineSelector>
    {
    public:
        BrightnessTriggerSelector();
    };
    class FadeInSelector : public TriggerSelector<DarkSlotMachineSelector>
    {
    public:
        FadeInSelector();
    };
    class FadeOutSelector : public TriggerSelector<SlotMachineSelector>
    {
    public:
        FadeOutSelector();
    };

    struct Layer
    {
        Layer (int layerIndex, SFZSamplerModule& owner);
        int index;
        std::atomic<int32_t> strikeThreshold { 1 };
        PitchTriggerSelector pitchTrigger;
        StrikeTriggerSelector strikeTrigger { strikeThreshold };
        BrightnessTriggerSelector brightnessTrigger;
        GroupSelector groupSelector;
        FadeInSelector fadeIn;
        FadeOutSelector fadeOut;
        Texture* selectorTexture = nullptr;
    };

    /** path: the instrument file (empty for none); formats: the engine's audio formats, which outlive
        the module. */
    SFZSamplerModule (ModuleAPI& api, const std::string& path, const LoadData& state, juce::AudioFormatManager& formats);
    ~SFZSamplerModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override { return in; }
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    /** Reads the instrument by its extension (".opensampler", ".exs", ".sfz", any letter case) and
        appends its groups. Any other path, an empty one included, adds "No parser for sample format"
        to errors and gives false. */
    static bool LoadSampleInstrument (const std::string& path, SampleGroupList& groups, std::vector<std::string>& errors);
    /** "%ddB" of the GAIN value: -10 to +10 dB. */
    static std::string GainText (double value);

    /** Loads group groupIndex into the layer at the module's rate. False, with the layer as it was,
        for an index outside the list or a group that does not load. A sample file the media reader
        refuses is posted, named with the reason (and *refusalPosted set, when given). */
    bool SelectLayerGroup (int layer, int groupIndex, bool* refusalPosted = nullptr);
    /** Empties the layer. */
    void ClearLayer (int layer);
    /** One "layer<n>" block of the state text. */
    void LoadLayer (const TextTreeNode& node, int layer);

    const SampleGroupList& GetGroups() const { return groups; }
    const std::string& GetInstrumentPath() const { return instrumentPath; }
    SamplerPlayback& Playback() { return playback; }
    Layer& GetLayer (int layer) { return *layers[(size_t) layer]; }
    double SampleRate() const { return sampleRate.load(); }
    int ClickedLayer() const { return clickedLayer; }

private:
    void drawRegionPreview (const Sprite& sprite, MouseState& mouse);

    std::atomic<double> sampleRate { 44100.0 };
    std::string instrumentPath;
    juce::AudioFormatManager& formatManager;
    std::vector<juce::File> allowedFolders;
    int32_t clickedLayer = -1;
    SampleGroupList groups;
    SamplerPlayback playback;
    std::array<std::unique_ptr<Layer>, kLayers> layers;
    Texture* dividerTexture = nullptr;
    Texture* previewTexture = nullptr;
    int32_t previewLayer = -1;
    int32_t previewRootKey = -1;
    std::shared_ptr<ModuleViewLink> viewLink;
};
} // namespace strumvex
