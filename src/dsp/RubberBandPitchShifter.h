#pragma once
// Pitch shift of a whole mono signal in 128-sample blocks through one RubberBandStream, with the shift
// smoothed once per block (0.95 / 0.05). Blocks of another length pass untouched and the stream does
// not advance. The stream is built for one sample rate by Build (allocates; with the owner, or on a
// rate change, which reloads the patch); Prepare only restarts it, and blocks prepared at another
// rate pass untouched. Latency: that of RubberBandStream (GetLatency()).
//
// Audio thread: Prepare and Process allocate nothing.
#include "dsp/RubberBandStream.h"

#include <memory>

namespace strumvex
{
class RubberBandPitchShifter
{
public:
    RubberBandPitchShifter() = default;
    ~RubberBandPitchShifter();

    // Builds the stream for a sample rate unless one for it exists.
    void Build (int sampleRate);
    // Restarts the stream for the rate (the note has no effect). The smoothed shift stays.
    void Prepare (int note, int sampleRate);
    // count samples in place; only blocks of exactly 128 at the built rate are shifted.
    void Process (float* samples, int count, float semitones);

    bool IsPrepared() const { return sampleRate > 0; }
    bool IsRunning() const { return stream != nullptr && sampleRate == stream->GetSampleRate(); }
    int GetLatency() const { return stream != nullptr ? stream->GetLatency() : 0; }
    float GetSmoothedShift() const { return smoothedShift; }
    const RubberBandStream* GetStream() const { return stream.get(); }

private:
    int sampleRate = 0;
    std::unique_ptr<RubberBandStream> stream;
    float smoothedShift = 0.0f;
};
} // namespace strumvex
