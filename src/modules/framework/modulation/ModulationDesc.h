#pragma once
// A module parameter: a plain value, a cable that follows another host's parameter, or a modulation
// source (LFOs, envelopes, noise, values of the sounding voice, a MIDI controller, a recorded trail).
// Descriptors form small acyclic trees through their inputs and cables.
//
// Audio thread: Value, Evaluate, EvaluateVoice, VoiceValue, VoiceValueNow, NeedsVoice and ApplyCurve
// run on the audio thread and on module worker threads. They only read descriptors, allocate nothing
// and take no lock. IsAcyclic grows its visited list and belongs to the threads that edit tables.
#include "modules/framework/voice/OstinelFrame.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace strumvex
{
struct ModulationDesc
{
    enum Kind : int32_t
    {
        ZERO = 0, // a plain value ("Off", "Scalar")
        STRIKE = 1,
        PRESSURE = 2,
        BRIGHTNESS = 3,
        CONSTANT = 4,
        PITCH = 5,
        STACCATO = 10,
        ADSR = 20,
        WOBBLE = 21,
        MUX = 22,
        EXP_ENVELOPE = 25,
        EXP_ENVELOPE_B = 26,
        SINE = 28,
        SAW = 29,
        SQUARE = 30,
        INVERT = 31,
        TRAIL_X = 100,
        TRAIL_Y = 101,
        CONTROLLER = 110,
        SOURCED = 111, // a cable
        NONE = 255,    // no descriptor; an input of this kind is ignored
    };

    static constexpr int kNoiseTableSize = 0x40000;
    static constexpr int kControllerHistory = 64;

    // The generic defaults, adjusted by kind (voice sources, LFOs, plain values).
    ModulationDesc() : ModulationDesc (ZERO) {}
    explicit ModulationDesc (int kind);
    // Kind 21 takes its noise table here; other kinds ignore it.
    ModulationDesc (int kind, const float* noiseTable);
    // The generic defaults alone, without the per-kind adjustments: what cables and released cables use.
    static ModulationDesc Generic (int kind);

    // The value at the engine's beat clock.
    double Value() const;
    // One value without a voice; 0 for any tree that needs a voice.
    float Evaluate (float beat) const;
    // count values for consecutive samples from startSample (samples since the voice started).
    // sampleRate 0 means 44100. False (nothing written) when the tree cannot give a value for this voice.
    bool EvaluateVoice (const OstinelFrame::Voice* voice, float* out, int count, int startSample, float sampleRate,
                        float beat) const;
    float VoiceValue (const OstinelFrame::Voice* voice, int startSample, float sampleRate, float beat) const;
    // At the voice's current block and the engine's beat clock.
    float VoiceValueNow (const OstinelFrame::Voice* voice, float sampleRate) const;
    bool NeedsVoice() const;
    // Bends x in [0, 2] by curve (|curve| < 0.001 leaves it straight); 0 and 2 stay where they are.
    static float ApplyCurve (float x, float curve);

    // Writes a plain value (scale and high); through a cable it also sets what the cable follows.
    void SetValue (float value);

    // One walk from d that fails when any descriptor is reached a second time by any route.
    static bool IsAcyclic (const ModulationDesc* d, std::vector<const ModulationDesc*>& visited);

    // Fields in this order: the record crosses the module interface and whole tables of it are copied.
    int32_t kind;
    ModulationDesc* source; // SOURCED: the followed descriptor; not owned
    int32_t sourceHost;
    int32_t sourceParameter;
    float scale;                // plain value, depth or rate; read clamped to [-1, 1]
    float attackTime;           // seconds
    float low;                  // read clamped to [0, 1]
    float decayTime;            // seconds
    float high;                 // read clamped to [0, 1]
    float releaseTime;          // seconds
    float curve;                // read clamped to [-1, 1] ([0, 1] as the ADSR's final level)
    ModulationDesc* scaleInput; // inputs replace the numbers above when set and not NONE
    ModulationDesc* lowInput;
    ModulationDesc* highInput;
    ModulationDesc* curveInput; // voice evaluation only
    const float* noiseTable;    // WOBBLE: 0x40000 samples, owned by the module that made the source
    const float* data;          // trails: (x, y) pairs; CONTROLLER: 64 values, newest at 63
    int32_t dataCount;          // trails: number of points; CONTROLLER: controller number
    int32_t mode;               // CONTROLLER: 0 direct, 1 inverted, 2 direct from the alternative table

private:
    struct Resolved;
    Resolved Resolve (float beat) const;
    Resolved ResolveForVoice (const OstinelFrame::Voice* voice, int startSample, float sampleRate, float beat) const;
    float OwnValue (float beat) const;
};

static_assert (std::is_trivially_copyable_v<ModulationDesc>);
} // namespace strumvex
