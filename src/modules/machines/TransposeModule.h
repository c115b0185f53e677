#pragma once
// The "Transposer": shifts every note by semitones, cents and octaves, in the voice frame and in the
// instrument's own sound. New notes move by the shift rounded to whole semitones, their pitch follows
// by the exact shift; when the rounded shift changes, every sounding voice restarts on its new note.
// The sound's shift goes to the strings block in the string stage, else to the chain's deep buffer;
// shifts of several modules add up.
//
// Parameters: 0 on/off ("enable"), 1 semitones -12..12 ("semitones"), 2 cents -50..50 ("cents"),
// 3 octaves -2..2 ("octaves"). Audio thread: ProcessFrame and ProcessAudio allocate nothing (the
// deep buffer is made once per bus by the bus itself).
#include "modules/machines/VoiceTransformerModule.h"

namespace strumvex
{
class TransposeModule : public VoiceTransformerModule
{
public:
    static constexpr int kEnable = 0;
    static constexpr int kSemitones = 1;
    static constexpr int kCents = 2;
    static constexpr int kOctaves = 3;

    TransposeModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool AcceptsStringAudio() override { return true; }
    bool AcceptsDeepBuffer() override { return true; }
    OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    void TransformNewVoice (bool on, const Voice& input, Voice& copy) override;
    bool UpdateTransformedVoice (bool on, const Voice& input, Voice& output, float frameDurationMs) override;

    // The knobs' amounts for parameter values, and the total shift in semitones.
    static int Semitones (double v);
    static int Cents (double v);
    static int Octaves (double v);
    static float Shift (double semitones, double cents, double octaves);

private:
    float processingShift() const;
};
} // namespace strumvex
