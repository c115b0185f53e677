#pragma once
// The "Legato" module makes played notes connect. Note stealing: a new note takes over the quietest
// sounding note within a set number of semitones, and the old note comes back when the new one ends
// while it is still held. Note extension: an ending note is held, frozen, for up to a set number of
// milliseconds and cut as soon as a new note starts. Every output voice carries flag 1 (connected).
//
// Threads: ProcessFrame on the audio thread; the maps are fixed-capacity, so it allocates nothing.
// The selectors write the two settings (atomics) on the interface thread.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/VoiceStateUpdate.h"

#include <atomic>

namespace strumvex
{
class LegatoModule : public OstinelModule
{
public:
    static constexpr int kSwitch = 0;
    static constexpr int kMaxExtendingMs = 100000;
    static constexpr int kExtensionTable[6] = { 0, 8, 13, 25, 50, 100 };

    class LegatoRangeSelector : public SlotMachineSelector
    {
    public:
        explicit LegatoRangeSelector (LegatoModule& owner) : owner (owner) {}
        int GetNumItems() override { return 13; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { owner.stealingRange.store (index); }
        int SelectedIndex() override;
        float Meter (const Sprite& parent, MouseState& mouse) override;

    private:
        LegatoModule& owner;
    };

    class DeferredMsSelector : public SlotMachineSelector
    {
    public:
        explicit DeferredMsSelector (LegatoModule& owner) : owner (owner) {}
        int GetNumItems() override { return 6; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;
        float Meter (const Sprite& parent, MouseState& mouse) override;

    private:
        LegatoModule& owner;
    };

    LegatoModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    Apperance GetApperance() override { return {}; }

    int GetStealingRange() const { return stealingRange.load(); }
    int GetExtendingMs() const { return extendingMs.load(); }
    bool StealingActive() const { return stealingActive.load(); }
    bool ExtensionActive() const { return extensionActive.load(); }
    LegatoRangeSelector& GetRangeSelector() { return rangeSelector; }
    DeferredMsSelector& GetDeferredSelector() { return deferredSelector; }

private:
    void releaseLegatoVoice (int32_t id, const OstinelFrame& in, bool relink);
    void extendNotes (int blocks);
    void stealMapSet (int32_t stealer, int32_t stolen);

    OstinelFrame legatoFrame, extendedFrame;
    VoiceIdMap stealMap;          // voice that stole -> voice it stole
    VoiceIdMap extensionCounters; // extended voice id -> blocks of extension left
    std::atomic<int32_t> stealingRange { 5 };
    std::atomic<int32_t> extendingMs { 13 };
    std::atomic<bool> stealingActive { false }, extensionActive { false };
    LegatoRangeSelector rangeSelector { *this };
    DeferredMsSelector deferredSelector { *this };
    Texture* rangeTexture = nullptr;
    Texture* deferredTexture = nullptr;
};
} // namespace strumvex
