#pragma once
// The retuning module ("Temperament" and "Retuning"). In its equal-division mode the played keys map
// onto notesInScale equal steps per octave counted from keyCenter; each of the (at most 20) scale
// degrees has its own offset of up to one step either way (its parameter value, 0.5 = exact) and an
// on/off mark (the parameter's third value field) that mutes the voices on it. The face shows the
// degrees as dots on a ring that the user drags. Importing a Scala file (or loading a microtonal
// state) hands the work to the embedded MicrotonalModule for the rest of the module's life.
//
// Threads: ProcessFrame runs on the audio thread and allocates nothing; notesInScale, keyCenter and
// the lit degrees cross between the face and processing as atomics, the degree parameters through the
// player's rows like every parameter. Imports run on the browse-resource worker (see MicrotonalModule).
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/machines/MicrotonalModule.h"
#include "modules/machines/RetunedVoices.h"

#include <array>
#include <atomic>
#include <string>

namespace strumvex
{
class RetuningModule : public OstinelModule
{
public:
    static constexpr int kNumDegrees = 20;
    static constexpr int kLowestRoot = 28;
    static constexpr int kNumRoots = 65;
    static constexpr int kFewestNotes = 6;
    static constexpr int kNumSizes = 13;

    class RootSelector : public SlotMachineSelector
    {
    public:
        explicit RootSelector (RetuningModule& owner) : owner (owner) {}
        int GetNumItems() override { return kNumRoots; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        RetuningModule& owner;
    };

    class NumNotesInScaleSelector : public SlotMachineSelector
    {
    public:
        explicit NumNotesInScaleSelector (RetuningModule& owner) : owner (owner) {}
        int GetNumItems() override { return kNumSizes; }
        std::string GetItemName (int i) override { return std::to_string (kFewestNotes + i); }
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        RetuningModule& owner;
    };

    RetuningModule (ModuleAPI& api, const LoadData& data);

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    std::string LoadResource (const void* resource) override { return microtonal.LoadResource (resource); }
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // The retuned pitch of a fractional pitch in equal-division mode (processing row).
    float RetunePitch (float pitch) const;

    int GetNotesInScale() const { return notesInScale.load(); }
    int GetKeyCenter() const { return keyCenter.load(); }
    // The selectors' actions: a new key centre re-renders the degrees; a new size resets them.
    void SetKeyCenter (int key);
    void SetNotesInScale (int n);
    bool IsDegreeLit (int degree) const { return degreeLit[(size_t) degree].load (std::memory_order_relaxed); }
    bool IsDegreeOn (int degree) const;
    MicrotonalModule& GetMicrotonal() { return microtonal; }
    RootSelector& GetRootSelector() { return rootSelector; }
    NumNotesInScaleSelector& GetSizeSelector() { return sizeSelector; }

    // A dragged dot of degree i among n: its value and mark for the pointer at (x, y) in the ring area.
    static void DragDegree (int degree, int n, float x, float y, float& value, float& mark);

private:
    // Plain value 0.5 with the given mark for degrees [0, count).
    void resetDegrees (int count, float mark);
    void renderDegreeTextures();
    void drawRing (const Sprite& ring, MouseState& mouse);

    std::atomic<int> notesInScale { 12 }; // kept within 1..20
    std::atomic<int> keyCenter { 40 };
    RetunedVoices voices;
    std::array<std::atomic<bool>, kNumDegrees> degreeLit {}; // audio thread writes, the face reads
    int draggedDegree = -1;
    MicrotonalModule microtonal;
    RootSelector rootSelector { *this };
    NumNotesInScaleSelector sizeSelector { *this };
    Texture* rootWheel = nullptr;
    Texture* sizeWheel = nullptr;
};
} // namespace strumvex
