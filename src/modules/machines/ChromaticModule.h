#pragma once
// The "Chromatic" module turns bends into discrete notes: while on, a voice may move at most a set
// number of semitones (by default none) from the note it started on; a larger move ends the note and
// starts a new one at the nearest semitone, and with no bends allowed every pitch is whole. In the
// chain's deep stage it tells the resynthesis through the deep buffer whether it is on.
//
// Threads: ProcessFrame, ProcessAudio and ObserveFrame on the audio thread (no allocation, no lock);
// the face and the selectors on the interface thread.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/VoiceStateUpdate.h"

#include <atomic>

namespace strumvex
{
class ChromaticModule : public OstinelModule
{
public:
    // How far a voice may bend before a new note starts (0..4 semitones). Not shown on the face.
    class MaxBendRangeSelector : public DarkSlotMachineSelector
    {
    public:
        explicit MaxBendRangeSelector (ChromaticModule& owner) : owner (owner) {}
        int GetNumItems() override { return 5; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { owner.maxBendRange.store (index); }
        int SelectedIndex() override { return owner.maxBendRange.load(); }

    private:
        ChromaticModule& owner;
    };

    // Whether a new note after a bend starts at the strike level (1) or the current level (0).
    class StrikeSelector : public DarkSlotMachineSelector
    {
    public:
        explicit StrikeSelector (ChromaticModule& owner) : owner (owner) {}
        int GetNumItems() override { return 2; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { owner.strikeMode.store (index); }
        int SelectedIndex() override { return owner.strikeMode.load(); }

    private:
        ChromaticModule& owner;
    };

    ChromaticModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void ObserveFrame (OstinelFrame* processed) override;
    void Prepare (bool, int, int) override {}
    bool AcceptsDeepBuffer() override { return true; }
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    Apperance GetApperance() override;

    MaxBendRangeSelector& GetMaxBendRangeSelector() { return maxBendRangeSelector; }
    StrikeSelector& GetStrikeSelector() { return strikeSelector; }

private:
    OstinelFrame heldFrame;
    VoiceIdMap voiceIdMap;
    std::atomic<int32_t> maxBendRange { 0 };
    std::atomic<int32_t> strikeMode { 0 };
    MaxBendRangeSelector maxBendRangeSelector { *this };
    StrikeSelector strikeSelector { *this };
    OstinelFrame::Voice observedVoice;
    double observedBeatTime = 0.0;
};
} // namespace strumvex
