#pragma once
// The deep layout of an audio bus. It is a bus of the voice room, but it carries a chain's modulation
// descriptors for the output stage, so it sits here above the descriptors rather than beside AudioBus;
// AudioBus only knows it through AbstractDeepBuffer. AudioBus::MakeDeep and GetDeep are defined with it.
// Audio thread: Reset, AudioBus::MakeDeep and GetDeep (no allocation after a bus's first deep block).
#include "modules/framework/modulation/ModulationDesc.h"
#include "modules/framework/voice/AudioBus.h"

#include <cstdint>
#include <vector>

namespace strumvex
{
// The per-voice layout of an output chain: the chain's 128-sample mono signal plus the settings that
// the chain's per-note modules leave for the output stage, which renders it at the end of the chain
// (by passing it through, pitch shifting it or resynthesising it). The first module of a chain that
// accepts it creates it from the bus's mono mix; later modules find it and add their settings.
// Field order is fixed: the resynthesis equaliser reads the record as laid out here.
struct DeepBuffer : AbstractDeepBuffer
{
    DeepBuffer();
    ~DeepBuffer() override = default;
    // Back to the initial values, keeping the voice list's storage.
    void Reset();

    int32_t kind = 13;
    MonoBlock block;                  // count 128; the mono mix the buffer was made from
    bool pitchShiftRequested = false; // a transpose or whammy module asks for a shift
    float pitchShift = 0.0f;          // semitones, summed over the modules that ask
    float stringShifts[6] {};         // semitones
    float stringGains[6] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    float resynthesisA = 0.5f;
    float swell = 0.0f;
    float resynthesisB[2] { 0.1f, 0.1f }; // the second above 0 selects equaliser mode 1
    std::vector<int32_t> voices;          // ids of the voices the chain's per-note modules follow
    int32_t reserved0 = 0;
    float jitterDefault = 0.12f;
    float unison = 0.0f;
    float spread = 0.5f;
    float harmonicGains[12] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    uint8_t resynthesisByte = 255;
    ModulationDesc firstDescriptor { 1 };
    ModulationDesc secondDescriptor { 2 };
    uint8_t reserved1[16] {};
    double resynthesisD = 0.5;
    uint8_t reserved2[8] {};
    double releaseLevel = 0.0;   // a sustain's release setting for the resynthesis
    float sustainFloor = 0.0f;   // above 0: released notes are held at this floor
    bool freeze = false;         // hold the current notes as they are
    bool sustainFlag = false;    // the sustain is switched on
    bool resynthesize = false;   // the chain asks for resynthesis (a sustain module sets it)
    bool snapToSemitone = false; // the chromatic module is on: pitches snap to semitones
};
} // namespace strumvex
