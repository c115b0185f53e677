#pragma once
// Names the chord the player sounds, in a major key the user picks on a wheel, and shows the name
// beside the wheel. It has no factory name: the keyboard module embeds one, runs Process on the
// incoming frame while it shows its SCALES view, and lets it draw into its selector box. The key is
// not saved; every patch starts in C major.
//
// Threads: Process runs on the audio thread and allocates nothing (the notes and candidates live in
// fixed arrays); DrawOverlay and the wheel run on the interface thread. The chord root and template
// are published with atomic exchanges; the key is a single atomic value.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/machines/ChordTemplates.h"

#include <atomic>
#include <string>

namespace strumvex
{
class ChordNameModule : public OstinelModule
{
public:
    // Pitch classes counted from A, as PitchClassName counts them.
    static constexpr int kKeyOfC = 3;
    static constexpr const char* kKeyHint = "Select they key you play in, for naming chords accordingly.";

    class KeySelector : public SlotMachineSelector
    {
    public:
        explicit KeySelector (ChordNameModule& owner) : owner (owner) {}
        void DrawBackground (Texture* tex, const Canvas2::Style& style) override;
        int GetNumItems() override { return 12; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { owner.SetKey (index); }
        int SelectedIndex() override { return owner.GetKey(); }

    private:
        ChordNameModule& owner;
    };

    ChordNameModule (ModuleAPI& api, const LoadData& data);

    void DrawOverlay (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void Prepare (bool, int, int) override {}
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    Apperance GetApperance() override;

    int GetKey() const { return key.load(); }
    void SetKey (int k) { key.store (((k % 12) + 12) % 12); }
    // -1 while no chord is named.
    int GetChordRoot() const { return chordRoot.load(); }
    int GetChordTemplate() const { return chordTemplate.load(); }
    // The name of the current chord, empty when there is none.
    std::string ChordText() const;
    KeySelector& GetKeySelector() { return keySelector; }
    Texture* GetChordTextTexture() const { return chordTextTexture; }

private:
    std::atomic<int32_t> key { kKeyOfC };
    std::string shownText;
    KeySelector keySelector { *this };
    Texture* wheelTexture = nullptr;
    Texture* chordTextTexture = nullptr;
    std::atomic<int32_t> chordRoot { -1 };
    std::atomic<int32_t> chordTemplate { 0 };
};

// The root's pitch-class name followed by the template's suffix: "C", "Am", "F#dim7".
std::string ChordCandidateName (int root, int chord);
} // namespace strumvex
