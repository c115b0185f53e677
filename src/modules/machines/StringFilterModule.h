#pragma once
// "String Filter": six string switches for the hexaphonic tracker; voices on a switched-off string are
// held back and the string's audio is silenced. "Mute Open Strings" (OpenStringsFilterModule) shares
// its face and holds back notes at or below their string's open note in standard tuning, silencing
// strings without a passed voice. Both work only behind the hexaphonic tracker (instrument kind 17)
// and run in the chain's string stage.
#include "modules/machines/NoteFilterModule.h"

#include <array>
#include <atomic>

namespace strumvex
{
class StringFilterModule : public NoteFilterModule
{
public:
    static constexpr int32_t kHexTrackerKind = 17;

    StringFilterModule (ModuleAPI& api, const LoadData& data);

    void RenderFace (const std::string& title) override;
    void DrawOverlay (const Sprite& overlay, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool NeedsStringAudio() override { return true; }
    bool AcceptsStringAudio() override { return true; }
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    Apperance GetApperance() override;

    // Redraws string s's button when its on state differs from the one last drawn.
    void RenderStringButton (int s, bool force);
    bool StringSeen (int s) const { return seen[(size_t) s].load (std::memory_order_relaxed); }
    Texture* GetStringButton (int s) const { return buttons[(size_t) s]; }

protected:
    StringFilterModule (ModuleAPI& api, bool withState);
    bool Gate() override;
    void BeginBlock (const OstinelFrame& in) override;
    bool Passes (const OstinelFrame::Voice& v, bool on) override;
    bool StringSwitchOn (int s) const;
    static void SilenceString (HexAudioBlock& block, int s);

    std::array<std::atomic<bool>, 6> seen {};
    std::array<Texture*, 6> buttons {};
    std::array<int, 6> drawnState { -1, -1, -1, -1, -1, -1 };
};

class OpenStringsFilterModule : public StringFilterModule
{
public:
    OpenStringsFilterModule (ModuleAPI& api, const LoadData& data);

    void DrawOverlay (const Sprite&, MouseState&, RenderComponentInterface*) override {}
    bool Save (ByteBuffer&, FileTree*) override { return false; }
    bool Load (const LoadData&) override { return false; }
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    Apperance GetApperance() override;

protected:
    bool Passes (const OstinelFrame::Voice& v, bool on) override;
};
} // namespace strumvex
