#pragma once
// "String Retuning": retunes each string of a hexaphonic guitar by its own semitones and cents, as if
// the strings were tuned differently. Voices on a string start on the string's shift rounded to whole
// semitones and keep that note for life; their pitch follows the exact shift (and returns to the played
// pitch when the module is switched off). The string audio is shifted per string in the string stage.
//
// Parameters: 0 on/off ("enable"), 8..13 semitones -24..24 and 14..19 cents -50..50 of strings 0..5
// (the lists "semitones" and "cents"). Audio thread: ProcessFrame and Process allocate nothing; the
// lit flags cross to the face through atomics.
#include "modules/machines/VoiceTransformerModule.h"

#include <array>
#include <atomic>

namespace strumvex
{
class StringRetuningModule : public VoiceTransformerModule
{
public:
    static constexpr int kEnable = 0;
    static constexpr int kFirstSemitones = 8;
    static constexpr int kFirstCents = 14;

    StringRetuningModule (ModuleAPI& api, const LoadData& data);

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool NeedsStringAudio() override { return true; }
    bool AcceptsStringAudio() override { return true; }
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    void TransformNewVoice (bool on, const Voice& input, Voice& copy) override;
    bool UpdateTransformedVoice (bool on, const Voice& input, Voice& output, float frameDurationMs) override;

    static int Semitones (double v);
    static int Cents (double v);
    // The processing row's retuning of a string in semitones; 0 outside 0..5.
    float Retuning (int string) const;

    bool IsLit (int string) const { return lit[(size_t) string].load (std::memory_order_relaxed); }

private:
    std::array<std::atomic<bool>, 6> lit {}; // audio thread writes, the face reads
};
} // namespace strumvex
