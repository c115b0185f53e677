#pragma once
// The sustain module ("Sustainer", and the same module as "Freeze"): keeps notes sounding after they
// are let go, in one of three kinds chosen on its face: an infinite sustain that holds released notes
// until the next note is struck, a freeze that holds the current chord and ignores new notes, and a
// piano-like sustain in which released notes die away over the release time. In the chain's deep stage
// it hands its settings to the resynthesis through the deep buffer.
//
// Threads: ProcessFrame and ProcessAudio on the audio thread; the frames and the id map are fixed-size,
// so they allocate nothing (the deep buffer is made once per bus). The kind is an atomic that the
// selector and Load write; the meter is an atomic read by drawing.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/VoiceStateUpdate.h"

#include <atomic>

namespace strumvex
{
class SustainModule : public OstinelModule
{
public:
    enum Kind : int32_t
    {
        infinite = 0,
        freezeChord = 1,
        pianoLike = 2
    };
    static constexpr int kSwitch = 0;
    static constexpr int kRelease = 3;

    class Selector : public SlotMachineSelector
    {
    public:
        explicit Selector (SustainModule& owner) : owner (owner) {}
        int GetNumItems() override { return 3; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override { return owner.kind.load(); }

    private:
        SustainModule& owner;
    };

    SustainModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool AcceptsDeepBuffer() override { return true; }
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    // The per-block decay of a released piano-like voice: a factor 1000 over 10000 release^2 ms.
    static double DecayFactor (double release, double durationMs);
    // Holds released notes at their mean recent pitch until a new note arrives (or the sustain is off).
    static void InfiniteSustain (const OstinelFrame& in, OstinelFrame& frame, bool on, VoiceIdMap& ids);

    int GetKind() const { return kind.load(); }
    void SetKind (int k) { kind.store (k); }
    float GetMeter() const { return meter.load (std::memory_order_relaxed); }
    Selector& GetSelector() { return selector; }

private:
    Selector selector { *this };
    Texture* selectorTexture = nullptr;
    std::atomic<int32_t> kind { infinite };
    std::atomic<float> meter { 0.0f };
    OstinelFrame heldFrame, infiniteFrame;
    VoiceIdMap idMap;
};
} // namespace strumvex
