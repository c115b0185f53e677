#pragma once
// The "Lowvane 3" bass tracker: the level-1 tracker with a wheel for its lowest note, E1 for a bass or E2
// for a guitar. A change of the wheel reaches the analysis at its next block, which then reconfigures its
// banks (they restart from silence). The choice is not saved with the patch.
#include "modules/trackers/Level1TrackingModule.h"

#include <atomic>
#include <cstdint>

namespace strumvex
{
class Lowvane3Module : public Level1TrackingModule
{
public:
    static constexpr int kE1 = 28, kE2 = 40;

    class LowestNoteSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        int GetNumItems() override { return 2; }
        // clang-format off
        std::string GetItemName (int i) override { return i == 0 ? "E1 BASS" : i == 1 ? "E2 GUITAR" : "-"; }
        // clang-format on
        void DoAction (int index) override { value.exchange (index == 1 ? kE2 : kE1); }
        int SelectedIndex() override { return value.load() == kE2 ? 1 : 0; }

        std::atomic<int32_t> value { kE1 };
    };

    Lowvane3Module (ModuleAPI& api, DedicatedInputSource& engine);
    ~Lowvane3Module() override;

    int GetLowestNote() override { return lowestNote.value.load(); }
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;

    LowestNoteSelector& GetLowestNoteSelector() { return lowestNote; }
    Texture* GetLowestNoteTexture() const { return lowestNoteTexture; }

private:
    LowestNoteSelector lowestNote;
    Texture* lowestNoteTexture = nullptr;
};
} // namespace strumvex
