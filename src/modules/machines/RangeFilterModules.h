/*
 * Builds three concrete filters on the base class's split into passed and rejected frames. Each
 * class adds its settings, its rule in Passes, and its saving, loading and drawing. The wheels
 * hold no setting of their own: they read and write the module's atomics, which the audio thread
 * reads when it sorts voices. The strike filter instead keeps its threshold in the parameter row.
 */
#pragma once
// The note filters whose rule is a setting of their own: "Pitch Filter" (a MIDI note range),
// "Scale Filter" (a major or minor scale on a root) and "Strike Filter" (a strike threshold). None of
// them depends on the tracker's kind. Loaded settings are kept as loaded; the selectors only show
// them clamped to their items.
#include "modules/machines/NoteFilterModule.h"

#include <atomic>

namespace strumvex
{
// The two bounds are independent: neither a wheel nor Load moves one to keep it below the other.
class PitchFilterModule : public NoteFilterModule
{
public:
    // Item i is note i, for either bound.
    class PitchSelector : public DarkSlotMachineSelector
    {
    public:
        // Keeps a reference, so the bound must outlive the selector; here both are members of one
        // module.
        PitchSelector (std::atomic<int32_t>& bound) : bound (bound) {}
        int GetNumItems() override { return 127; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { bound.store (index); }
        int SelectedIndex() override;

    private:
        std::atomic<int32_t>& bound;
    };
    using LowPitchSelector = PitchSelector;
    using HighPitchSelector = PitchSelector;

    PitchFilterModule (ModuleAPI& api, const LoadData& data);

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    Apperance GetApperance() override;

    int GetFrom() const { return from.load(); }
    int GetTo() const { return to.load(); }
    PitchSelector& GetLowSelector() { return lowSelector; }
    PitchSelector& GetHighSelector() { return highSelector; }

protected:
    bool Passes (const OstinelFrame::Voice& v, bool on) override;

private:
    // Atomic because the wheels and Load write them while Passes reads them on the audio thread.
    // The filter starts with notes 40 to 64, both included.
    std::atomic<int32_t> from { 40 }, to { 64 };
    LowPitchSelector lowSelector { from };
    HighPitchSelector highSelector { to };
    Texture* lowTexture = nullptr;
    Texture* highTexture = nullptr;
};

class ScaleFilterModule : public NoteFilterModule
{
public:
    // Holds the whole module rather than just the root, because its meter needs the passed count
    // as well.
    class RootSelector : public DarkSlotMachineSelector
    {
    public:
        explicit RootSelector (ScaleFilterModule& owner) : owner (owner) {}
        int GetNumItems() override { return 12; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { owner.root.store (index); }
        int SelectedIndex() override;
        float Meter (const Sprite& parent, MouseState& mouse) override;

    private:
        ScaleFilterModule& owner;
    };
    class KeySelector : public DarkSlotMachineSelector
    {
    public:
        explicit KeySelector (ScaleFilterModule& owner) : owner (owner) {}
        int GetNumItems() override { return 3; }
        std::string GetItemName (int i) override;
        // Item numbers are the mode values that Passes tests: 0 chromatic, 1 major, 2 minor.
        void DoAction (int index) override { owner.mode.store (index); }
        int SelectedIndex() override;
        float Meter (const Sprite& parent, MouseState& mouse) override;

    private:
        ScaleFilterModule& owner;
    };

    ScaleFilterModule (ModuleAPI& api, const LoadData& data);

    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    Apperance GetApperance() override;

    int GetRoot() const { return root.load(); }
    int GetMode() const { return mode.load(); }
    RootSelector& GetRootSelector() { return rootSelector; }
    KeySelector& GetKeySelector() { return keySelector; }

protected:
    bool Passes (const OstinelFrame::Voice& v, bool on) override;

private:
    // Root 0 is C and mode 1 is major, so a fresh filter passes the C major scale.
    std::atomic<int32_t> root { 0 }, mode { 1 };
    RootSelector rootSelector { *this };
    KeySelector keySelector { *this };
    Texture* rootTexture = nullptr;
    Texture* keyTexture = nullptr;
};

// The start level decides, and since the base class sorts a voice at age 1 only, later moves of
// the threshold leave sounding voices in their group.
class StrikeFilterModule : public NoteFilterModule
{
public:
    static constexpr int kThreshold = 2;

    StrikeFilterModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    float GetMeter() const { return meter.load (std::memory_order_relaxed); }

protected:
    void BeginBlock (const OstinelFrame& in) override;
    bool Passes (const OstinelFrame::Voice& v, bool on) override;

private:
    // Largest start level of the latest processed block as a fraction of 128; BeginBlock writes it
    // for the knob that Draw shows.
    std::atomic<float> meter { 0.0f };
};
} // namespace strumvex
