#pragma once
// How long an audio-thread call may wait for its module's worker at real time. A host block longer than
// one call's samples runs its calls back to back, so the worker has no time between them: a call then
// watches for the worker's due answer for a share of its own duration, about the time the work would take
// on the audio thread itself, reading atomics only (no lock, no sleep). With host blocks of one call the
// worker has the time between calls and nothing waits.
#include "modules/framework/api/ModuleAPI.h"

namespace strumvex
{
inline constexpr double kWorkerBurstWaitShare = 0.5;

// Audio thread: the wait in milliseconds for a call of callSamples samples (0: none).
inline double WorkerBurstWaitMs (ModuleAPI& api, int callSamples)
{
    int32_t hostBlock = 0, estimate = 0, sampleRate = 0, engineBlock = 0;
    api.GetHostBlockInfo (hostBlock, estimate);
    api.GetAudioSettings (sampleRate, engineBlock);
    if (hostBlock <= callSamples || sampleRate <= 0)
        return 0.0;
    return kWorkerBurstWaitShare * 1000.0 * callSamples / sampleRate;
}
} // namespace strumvex
