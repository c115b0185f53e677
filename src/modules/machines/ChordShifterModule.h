#pragma once
// The "Chord Shifter": re-voices a hexaphonic guitar. Every string has three transpositions, for the
// heel, middle and toe positions of one SHIFT control ("morph"), which moves continuously from the heel
// set through the middle set (held over a dead zone around the centre) to the toe set. A position can
// mute a string (-13, shown "X"): the string fades out while its pitch moves towards the neighbouring
// position's shift. The voices follow through the transformer base (only behind the hexaphonic
// tracker, instrument kind 17); the string audio is shifted and scaled per string in the string stage.
//
// Parameters: 0 SHIFT, 2..7 heel, 8..13 middle, 14..19 toe transposition of strings 0..5; a value v
// stands for floor(25 v - 13 + 0.5). Audio thread: ProcessFrame and Process allocate nothing; the
// lit flags cross to the face through atomics.
#include "modules/machines/VoiceTransformerModule.h"

#include <array>
#include <atomic>

namespace strumvex
{
class ChordShifterModule : public VoiceTransformerModule
{
public:
    static constexpr int kShift = 0;
    static constexpr int kFirstHeel = 2;
    static constexpr int kFirstMiddle = 8;
    static constexpr int kFirstToe = 14;
    static constexpr int kMuted = -13;
    static constexpr int kHexTracker = 17;

    struct StringShift
    {
        float semitones = 0.0f;
        float gain = 1.0f;
    };

    ChordShifterModule (ModuleAPI& api, const LoadData& data);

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

    // Shift and gain of string j at the processing row's SHIFT position; (0, 1) outside 0..5.
    StringShift GetStringShift (int string) const;
    // The transposition (or kMuted) a parameter value stands for.
    static int Transposition (double v);

    // Position 0 heel, 1 middle, 2 toe.
    bool IsLit (int position, int string) const { return lit[(size_t) (position * 6 + string)].load (std::memory_order_relaxed); }

private:
    std::array<std::atomic<bool>, 18> lit {}; // audio thread writes, the face reads
};
} // namespace strumvex
