/*
 * Shifts the pitch of fixed-length blocks in place through a stream built for one sample rate,
 * gliding toward the requested shift.
 */
#include "dsp/BungeePitchShifter.h"

namespace strumvex
{
BungeePitchShifter::~BungeePitchShifter() = default;

void BungeePitchShifter::Build (int rate)
{
    if (rate > 0 && (stream == nullptr || stream->GetSampleRate() != rate))
        stream = std::make_unique<BungeeStream> (1, rate);
}

void BungeePitchShifter::Prepare (int, int rate)
{
    sampleRate = rate;
    if (IsRunning())
        stream->Reset();
}

void BungeePitchShifter::Process (float* samples, int count, float semitones)
{
    if (count != BungeeStream::kBlockLength || ! IsRunning())
        return;
    // Moves a twentieth of the way per block: from 0 toward 12 semitones gives 0.6, then 1.17.
    smoothedShift = (float) (0.95 * (double) smoothedShift + 0.05 * (double) semitones);
    stream->Process (samples, smoothedShift);
    stream->ReadBlock (samples);
}
} // namespace strumvex
