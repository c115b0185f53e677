#pragma once
// The per-voice renderer interface of the per-note effects: one renderer follows one sounding note of
// the voice frame and renders its share of the block sample by sample. The renderer keeps a copy of
// the voice it follows.
//
// Audio thread: every operation runs on the audio thread of the effect that owns the renderer.
#include "modules/framework/voice/OstinelFrame.h"

#include <cstdint>

namespace strumvex
{
class VoiceRenderer
{
public:
    virtual ~VoiceRenderer() = default;
    // A new strike of the note: the renderer starts over (what starts over is the renderer's choice).
    virtual void Reset() {}
    // Recomputes what depends on the voice (pitch) from the renderer's voice copy.
    virtual void SetupFromVoice (const OstinelFrame::Voice&) {}
    // One sample: the voice's output and what the renderer leaves of the input.
    virtual bool Render (const OstinelFrame::Voice& voice, int mode, float input, double& voiceOutput, double& residual) = 0;
    // The note has no voice any more: the renderer fades out.
    virtual void Release() = 0;
    virtual bool IsDead() const = 0;
    virtual int32_t IsInRelease() const = 0;

    OstinelFrame::Voice voice;
    uint8_t flag = 0;
};
} // namespace strumvex
