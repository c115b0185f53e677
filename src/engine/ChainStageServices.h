#pragma once
// The signal processors that the output stage's chains call, as narrow as the chains use them.
// Their real working belongs to later parts of the system: the per-string stretcher and the
// streaming pitch shifter to the time-stretching and pitch-shifting effects (subsystem 13), the
// resynthesis equaliser to the Vudu effects (subsystem 14). Until those are built each passes its
// audio through unchanged, keeping only what the chains rely on (preparation state, the 128-sample
// rule of the shifter).
// Audio thread: Prepare and Process allocate nothing.
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/StringTuning.h"

#include <array>
#include <cstdint>

namespace strumvex
{
struct ChainContext;

// Shifts the pitch of one string's signal, knowing the string's open note and its tracked note.
class MonoStretcher
{
public:
    void Prepare (int openNote, int sampleRate);
    void Process (float* samples, int count, float trackedNote, float shiftSemitones);

    int GetPreparedNote() const { return preparedNote; }
    int GetPreparedRate() const { return preparedRate; }
    int GetPrepareCount() const { return prepareCount; }

private:
    int preparedNote = 0;
    int preparedRate = 0;
    int prepareCount = 0;
};

// Shifts a whole mono signal in a stream of 128-sample blocks; other block lengths pass unchanged.
class BungeePitchShifter
{
public:
    void Prepare (int sampleRate);
    void Process (MonoBlock& block, float semitones);

    bool IsPrepared() const { return preparedRate > 0; }
    int GetPrepareCount() const { return prepareCount; }

private:
    int preparedRate = 0;
    int prepareCount = 0;
};

// Resynthesises a chain's deep buffer into stereo, writing its levels into the chain's context.
class ResynthEQ
{
public:
    explicit ResynthEQ (double sampleRate) : sampleRate (sampleRate) {}
    void Process (const MonoBlock& mono, DeepBuffer& deep, const ModulationDesc& descriptor, const float* harmonicGains,
                  const OstinelFrame& frame, StereoBlock& out, ChainContext& context);
    void Draw (int64_t target, int64_t api, int64_t extra) {}
    double GetSampleRate() const { return sampleRate; }

private:
    double sampleRate;
};
} // namespace strumvex
