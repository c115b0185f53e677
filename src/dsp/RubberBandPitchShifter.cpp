/*
 * Each full block passes through the stream in place, once Build and Prepare have agreed on a
 * rate.
 */
#include "dsp/RubberBandPitchShifter.h"

namespace strumvex
{
RubberBandPitchShifter::~RubberBandPitchShifter() = default;

void RubberBandPitchShifter::Build (int rate)
{
    if (rate > 0 && (stream == nullptr || stream->GetSampleRate() != rate))
        stream = std::make_unique<RubberBandStream> (1, rate);
}

void RubberBandPitchShifter::Prepare (int, int rate)
{
    sampleRate = rate;
    if (IsRunning())
        stream->Reset();
}

void RubberBandPitchShifter::Process (float* samples, int count, float semitones)
{
    if (count != RubberBandStream::kBlockLength || ! IsRunning())
        return;
    // A jump from 0 to 12 semitones gives 0.6, then 1.17.
    smoothedShift = (float) (0.95 * (double) smoothedShift + 0.05 * (double) semitones);
    stream->Process (samples, smoothedShift);
    // Overwrites the input, so it must follow Process.
    stream->ReadBlock (samples);
}
} // namespace strumvex
