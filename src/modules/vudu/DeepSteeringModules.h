#pragma once
// Three small modules that steer the output stage's resynthesis of their chain: they change no samples,
// they turn the chain's bus into its deep buffer and write their settings there.
// - "Swell" (DeepSwellModule): the buffer's swell amount (notes fade in instead of striking).
// - "Whammy" (DeepWhammyModule): shifts pitch between a FROM and a TO limit, in the voice frame and in
//   the sound (the buffer's pending shift, or the strings block's in the string stage).
// - "Unison" (DeepUnisonModule): the buffer's unison jitter and stereo spread.
// Parameters are read from the processing row at the engine's beat clock.
// Audio thread: ProcessFrame and ProcessAudio allocate nothing (the bus makes its deep buffer once).
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <atomic>

namespace strumvex
{
class DeepSwellModule : public OstinelModule
{
public:
    static constexpr int kEnable = 0, kSwell = 1;

    DeepSwellModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool AcceptsDeepBuffer() override { return true; }
    OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;
};

class DeepWhammyModule : public OstinelModule
{
public:
    static constexpr int kWhammy = 1;
    static constexpr int kMaxDown = -12, kMaxUp = 12;

    DeepWhammyModule (ModuleAPI& api, const LoadData& data);
    ~DeepWhammyModule() override;

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool AcceptsStringAudio() override { return true; }
    bool AcceptsDeepBuffer() override { return true; }
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    // The shift in semitones for a knob value: from + (to - from) x knob.
    float Shift (double knob) const;
    int GetFrom() const { return from.load(); }
    int GetTo() const { return to.load(); }
    void SetFrom (int semitones);
    void SetTo (int semitones);

    // "FROM 0" .. "FROM -12": item i sets from = -i.
    class FromSelector : public SlotMachineSelector
    {
    public:
        explicit FromSelector (DeepWhammyModule& m) : module (m) {}
        int GetNumItems() override { return 13; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { module.SetFrom (-index); }
        int SelectedIndex() override { return -module.GetFrom(); }

    private:
        DeepWhammyModule& module;
    };
    // "TO 0" .. "TO +12": item i sets to = i.
    class ToSelector : public SlotMachineSelector
    {
    public:
        explicit ToSelector (DeepWhammyModule& m) : module (m) {}
        int GetNumItems() override { return 13; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { module.SetTo (index); }
        int SelectedIndex() override { return module.GetTo(); }

    private:
        DeepWhammyModule& module;
    };

    FromSelector fromSelector { *this };
    ToSelector toSelector { *this };

private:
    // Written on the drawing side, read on the audio thread.
    std::atomic<int32_t> from { kMaxDown };
    std::atomic<int32_t> to { kMaxUp };
    OstinelFrame outputFrame;
    Texture* fromTexture = nullptr;
    Texture* toTexture = nullptr;
};

class DeepUnisonModule : public OstinelModule
{
public:
    static constexpr int kEnable = 0, kUnison = 1, kStereo = 2;

    DeepUnisonModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool AcceptsDeepBuffer() override { return true; }
    OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;
};
} // namespace strumvex
