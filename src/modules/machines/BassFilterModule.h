#pragma once
// "Auto Bassist" and "Auto Melody": one voice out of polyphonic playing. The bassist follows the lowest
// freshly struck note at or below the split note, the melody the highest at or above it. The output
// voice carries an id of its own, whole-semitone pitches, and lives on by following whichever input
// voice stays within 3.5 semitones of it.
//
// Threads: ProcessFrame on the audio thread (no allocation, no lock); face, Save and Load on the
// interface and loading threads. The split note and the output count are atomics.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <atomic>

namespace strumvex
{
class BassFilterModule : public OstinelModule
{
public:
    static constexpr int kSwitch = 0;
    static constexpr int kLowestItemNote = 28;

    // 64 notes from E 1; both names use it.
    class HighestBassPitchSelector : public DarkSlotMachineSelector
    {
    public:
        explicit HighestBassPitchSelector (BassFilterModule& owner) : owner (owner) {}
        int GetNumItems() override { return 64; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { owner.splitNote.store (index + kLowestItemNote); }
        int SelectedIndex() override;

    private:
        BassFilterModule& owner;
    };

    BassFilterModule (ModuleAPI& api, bool melody, const LoadData& data);

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    bool IsMelody() const { return melody; }
    int GetSplitNote() const { return splitNote.load(); }
    int GetOutputCount() const { return outputCount.load (std::memory_order_relaxed); }
    HighestBassPitchSelector& GetSelector() { return selector; }

private:
    void followNearestVoices (const OstinelFrame& in);

    const bool melody;
    std::atomic<int32_t> splitNote { 57 };
    HighestBassPitchSelector selector { *this };
    Texture* selectorTexture = nullptr;
    OstinelFrame output;
    std::atomic<int32_t> outputCount { 0 };
};

// The two factory names' classes.
class AutoBassistModule : public BassFilterModule
{
public:
    AutoBassistModule (ModuleAPI& api, const LoadData& data) : BassFilterModule (api, false, data) {}
};

class AutoMelodyModule : public BassFilterModule
{
public:
    AutoMelodyModule (ModuleAPI& api, const LoadData& data) : BassFilterModule (api, true, data) {}
};
} // namespace strumvex
