#pragma once
// The module at the head of an output chain (the "Chain" built-in): it switches the whole chain on
// and off, lists the chain's modules as entries that open the plug-in selector or can be dragged out,
// carries the chain's colour (picked on a colour wheel) and warns while the chain's costly
// resynthesis runs. The chain's row in the patch graph is found from its own slot's instance id.
//
// Audio thread: ProcessFrame and ProcessAudio allocate nothing and take no lock; they write the CPU
// warning, which the frame thread reads.
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace strumvex
{
struct PatchGraphNode;

class ChainModule : public OstinelModule
{
public:
    static constexpr int kNumEntries = 6;
    static constexpr int kInputParameter = 8;

    ChainModule (ModuleAPI* api, const LoadData* load);
    ~ChainModule() override = default;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& face, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    CanvasColor GetColor() const;
    bool IsMasterChain() const { return entryOffset == 2; }
    int GetEntryCount() const { return entryCount; }
    const juce::String& GetEntryName (int i) const { return entryNames[(size_t) i]; }
    bool IsEntryDimmed (int i) const { return entryDimmed[(size_t) i]; }
    bool IsEntryHidden (int i) const { return entryHidden[(size_t) i]; }
    bool IsPicking() const { return picking; }
    const std::string& GetTitle() const { return title; }
    Texture* GetEntryTexture (int i) const { return entryTextures[(size_t) i]; }
    Texture* GetColorTexture() const { return colorTexture; }

    // The hue the next chain module starts with (process-wide; tests reset it).
    static void SetNextHue (float hue);

private:
    void updateEntries();
    void openPluginSelector (int childIndex, RenderComponentInterface* render);
    void setColor (CanvasColor c);

    OstinelFrame outputFrame;
    Texture* colorTexture = nullptr;
    std::array<Texture*, kNumEntries> entryTextures {};
    int32_t entryCount = kNumEntries;
    std::array<juce::String, kNumEntries> entryNames;
    std::array<bool, kNumEntries> entryHidden {};
    std::array<bool, kNumEntries> entryDimmed {};
    // Audio thread writes, frame thread reads.
    std::atomic<bool> cpuWarning { false };
    bool cpuWarningShown = false;
    // The colour bytes r, g, b, a; loading writes them with release ordering.
    std::atomic<uint32_t> color { 0 };
    bool picking = false;
    float hue = 0.0f, saturation = 0.75f, value = 0.75f;
    PatchGraphNode* groupNode = nullptr;
    int32_t entryOffset = 1;
    std::string title;
};

// The built-in processor "Chain" that hosts the chain module.
class ChainProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// Installs the chain processor's maker in the built-in name table; once at start-up, before the
// first slot is filled (the interface does it beside the other layers' registrations).
void RegisterChainProcessor();
} // namespace strumvex
