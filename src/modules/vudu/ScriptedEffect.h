#pragma once
// The compiled-in per-note effects: an effect is a table of plain callbacks bound to one effect
// instance (the context pointer), so two modules running the same effect never share its state.
//
// ScriptedCallbacks has 19 fixed positions. Positions 2 to 6 and 13 to 18 are never called; an empty
// position is skipped. Threads: positions 1, 7 and 8 run on the audio thread; 0 and 9 to 12 on the
// thread that draws or loads the owning module.
#include <cstdint>
#include <string>
#include <vector>

namespace strumvex
{
struct ScriptedCallbacks
{
    using Unused = void (*)();

    void* context = nullptr; // the effect instance every entry acts on

    void (*reset) (void* context) = nullptr; // 0
    void (*prepare) (void* context, uint8_t kind, int32_t sampleRate, int32_t bandCount, int32_t* attackMs,
                     int32_t* releaseMs, double* bandQ) = nullptr; // 1
    Unused position2 = nullptr, position3 = nullptr, position4 = nullptr, position5 = nullptr,
           position6 = nullptr; // 2..6
    // mode 1 on the note's first sample, 3 once released, else 2. bands: read and written (the note's
    // output is what is left in them); envelopes: read.
    void (*processVoice) (void* context, uint8_t note, int32_t mode, double* bands, const double* envelopes) = nullptr; // 7
    // clang-format off
    double (*processResidual) (void* context, double sample, double envelope) = nullptr;         // 8
    // clang-format on
    // Null past the last parameter.
    const char* (*getParameterName) (void* context, int32_t index) = nullptr; // 9
    double (*getParameterValue) (void* context, int32_t index) = nullptr;     // 10
    // prefix and unit are zeroed 32-byte buffers, number a zeroed int.
    void (*getParameterDisplay) (void* context, int32_t index, char* prefix, int32_t* number, char* unit) = nullptr; // 11
    // clang-format off
    void (*setParameterValue) (void* context, int32_t index, double value) = nullptr;           // 12
    // clang-format on
    Unused position13 = nullptr, position14 = nullptr, position15 = nullptr, position16 = nullptr,
           position17 = nullptr, position18 = nullptr; // 13..18
};

class ScriptedEffect
{
public:
    // The rate an effect reports until its first Prepare.
    static constexpr double kUnpreparedRate = 64100.0;

    virtual ~ScriptedEffect() = default;

    uint8_t kind = 0; // handed to Prepare; 0 for every compiled-in effect
    double sampleRate = kUnpreparedRate;
    ScriptedCallbacks callbacks;
    // Filled once while the owning module is built, read-only afterwards.
    std::vector<std::string> parameterNames;
};
} // namespace strumvex
