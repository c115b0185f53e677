#pragma once
// The resynthesis equaliser: rebuilds a chain's sound from a 384-band resonator analysis under
// per-voice control. Every voice of the frame is followed by a track whose harmonic profile comes from
// the band spectrum; each harmonic sets the targets, envelope speeds, oscillator frequencies and lock
// factors of the bands around it, and the bank resynthesises the block as two jittered oscillator sets
// that are mixed into stereo. The settings (pitch shift, swell, unison, spread, harmonic gains, freeze,
// release, sustain floor, snapping) come from the chain's deep buffer.
//
// Threads: Process on the audio thread, allocating nothing (the track pool and the bank are made by
// the constructor, which the output stage runs off the audio thread). Draw on the drawing side reads
// the display curves, which the audio thread stores value by value as atomics.
#include "dsp/ResonatorBank.h"
#include "modules/framework/drawing/drawlist/DrawList.h"
#include "modules/framework/modulation/AbstractResynthEQ.h"
#include "modules/vudu/BandSpectrum.h"
#include "modules/vudu/VoiceTrack.h"

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <vector>

namespace strumvex
{
struct DeepBuffer;

class ResynthEQ : public AbstractResynthEQ
{
public:
    static constexpr int kBands = bands::kCount;
    static constexpr int kBlock = 128;
    // Voices of one frame plus released tracks; when full the oldest released track ends.
    static constexpr int kMaxTracks = 48;
    static constexpr int kDisplayPoints = 256;

    explicit ResynthEQ (double sampleRate);
    ~ResynthEQ() override;

    void Process (const MonoBlock& input, DeepBuffer& settings, const OstinelFrame& frame, StereoBlock& output,
                  float* levels) override;
    void Draw (const Sprite& sprite, ModuleAPI& api) override;

    static std::unique_ptr<AbstractResynthEQ> Make (double sampleRate);

    // Renews a track's profile from the spectrum (harmonics 1 to 127).
    static void UpdateVoiceProfile (VoiceTrack& track, const DeepBuffer& settings, double sampleRate, BandSpectrum& spectrum);

    // Per-block band arrays that AddHarmonic writes.
    struct BandTargets
    {
        std::array<float, kBands> target {}, decay {}, attack {}, owner {}, lock {}, input {}, bandFrequency {};
        std::array<int32_t, kBands> noise {};
        // Per band: the last decay target AddHarmonic met and its logarithm (NaN: none yet).
        std::array<float, kBands> decayTarget;
        std::array<double, kBands> decayTargetLog {};
        BandTargets() { decayTarget.fill (std::numeric_limits<float>::quiet_NaN()); }
    };
    // Spreads harmonic M of a voice at fundamental (Hz) over the bands around it.
    void AddHarmonic (bool released, float fundamental, int harmonic, const float* profile, const DeepBuffer& settings,
                      float width, BandTargets& bandsOut) const;

    const std::vector<VoiceTrack>& GetTracks() const { return tracks; }
    double GetSampleRate() const { return sampleRate; }
    int GetLastBandLimit() const { return lastBandLimit; }
    const ResonatorBank<kBands>& GetBank() const { return *bank; }
    // A point of a display curve: the target, level and input on a 0..1 scale from -110 to 0 dB, the lock as is.
    float GetDisplayValue (int curve, int point) const;

    enum Curve
    {
        displayTarget = 0,
        displayLevel,
        displayInput,
        displayLock
    };

private:
    void matchTracks (const DeepBuffer& settings, const OstinelFrame& frame);

    std::vector<VoiceTrack> tracks;
    double sampleRate;
    std::array<float, kBands> centres {};
    std::array<float, kBands> levels {};
    std::array<float, kBands> previousTarget {};
    std::array<float, kBands> levelRatio {};
    // Per-band tables that depend only on the settings named after them (NaN: not made yet).
    std::array<float, kBands> restingDecay {}, swellAttack {};
    float restingDecayShift = std::numeric_limits<float>::quiet_NaN();
    double swellAttackSwell = std::numeric_limits<double>::quiet_NaN();
    std::unique_ptr<ResonatorBank<kBands>> bank;
    BandSpectrum spectrum;
    std::unique_ptr<BandTargets> scratch;
    std::array<std::array<std::atomic<float>, kDisplayPoints>, 4> display {};
    int lastBandLimit = 0;
    // The drawn points stay valid until the frame is drawn; used on the drawing side only.
    std::array<std::array<PointF, kDisplayPoints>, 4> drawPoints {};

    // Block scratch for track matching.
    std::array<int, OstinelFrame::kMaxVoices> newVoices {};
    int numNewVoices = 0;
};
} // namespace strumvex
