#pragma once
// One sounding note of a ScriptedVODEffect: eight band-pass filters on the note's first eight
// harmonics with an envelope follower each, a fade in at the effect's attack time and an exponential
// fade out after release. Each sample it takes what the renderers before it left, hands bands and
// envelopes to the effect's voice callback, outputs the fade times what the callback left in the
// bands and passes on the input minus the isolated harmonics.
//
// Audio thread: every operation runs on the owning effect's audio thread and allocates nothing. The
// effect keeps one renderer per MIDI note, made before processing starts (Restart gives it the state
// of a new one).
#include "modules/vudu/VoiceRenderer.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace strumvex
{
class ScriptedVODEffect;

class ScriptedVoiceRenderer : public VoiceRenderer
{
public:
    static constexpr int kNumBands = 8;
    // Harmonics at or above this share of the rate are left out (band 0, nothing subtracted): their
    // band-pass would be unstable.
    static constexpr double kHighestBandShare = 0.45;

    explicit ScriptedVoiceRenderer (ScriptedVODEffect& owner);

    // The state of a freshly made renderer: filters, followers and fade at 0, not released, and the
    // release factor fixed from the effect's rate and release time now.
    void Restart();

    void Reset() override;
    void SetupFromVoice (const OstinelFrame::Voice& v) override;
    bool Render (const OstinelFrame::Voice& v, int mode, float input, double& voiceOutput, double& residual) override;
    void Release() override;
    bool IsDead() const override { return dead; }
    int32_t IsInRelease() const override { return isInRelease; }

    bool IsReleased() const { return released; }
    double Fade() const { return fade; }
    double ReleaseFactor() const { return releaseFactor; }
    int32_t RenderedSamples() const { return renderedSamples; }
    bool IsBandActive (int band) const { return bandActive[(size_t) band]; }

private:
    struct Band
    {
        double s1 = 0.0, s2 = 0.0;
        double g = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    };
    struct Follower
    {
        double attack = 0.0, release = 0.0, state = 0.0;
    };

    ScriptedVODEffect* effect;
    int32_t renderedSamples = 0;
    int32_t isInRelease = 0;
    // Set by Release even before the first rendered sample, when the release mark is still 0.
    bool released = false;
    bool dead = false;
    std::array<Band, kNumBands> bands {};
    std::array<bool, kNumBands> bandActive {};
    std::array<Follower, kNumBands> followers {};
    double fade = 0.0;
    double releaseFactor = 0.0;
};
} // namespace strumvex
