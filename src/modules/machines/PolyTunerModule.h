#pragma once
// The poly tuner ("Poly Tuner"): shows the pitch of up to six sounding voices at once as vertical
// lines over a strip 40 semitones wide from the lowest tracked note. A line's place is the voice's
// mean recent pitch, its colour the pitch class, its thickness the distance from the nearest
// semitone. Frames pass through; nothing is saved. The strip is the module's face in the rack.
//
// Threads: Process (audio thread) writes the mean pitches and then publishes their count; Draw
// (interface thread) reads the count and then the pitches. Both are atomics, so a drawn frame may mix
// pitches of two blocks but never reads outside the six entries. Nothing allocates or locks.
#include "modules/framework/hosting/OstinelModule.h"

#include <atomic>

namespace strumvex
{
class PolyTunerModule : public OstinelModule
{
public:
    static constexpr int kMaxLines = 6;
    // The face's width in the rack, in module widths: room for a strip of forty semitones.
    static constexpr float kFaceWidth = 2.0f;

    PolyTunerModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& face, MouseState& mouse, RenderComponentInterface* render) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override
    {
        Apperance a;
        a.width = kFaceWidth;
        return a;
    }

    // Where a pitch's line stands across the strip (drawn only strictly inside 0..1), and how thick
    // it is: 0.05 in tune, 0.05 + 5 x the distance from the nearest semitone.
    static float LinePosition (float pitch, int lowestNote) { return 0.1f + 0.8f * (pitch - (float) lowestNote) / 40.0f; }
    static float LineThickness (float pitch);

    int MeasuredVoices() const { return voiceCount.load (std::memory_order_acquire); }
    float MeanPitch (int i) const { return meanPitches[i].load (std::memory_order_relaxed); }

private:
    std::atomic<int32_t> voiceCount { 0 };
    std::atomic<float> meanPitches[kMaxLines] {};
    PointF linePoints[kMaxLines][2] {};
    Texture* titleTexture = nullptr;
};
} // namespace strumvex
