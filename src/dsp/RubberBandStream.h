#pragma once
// Streaming pitch shift of mono 128-sample blocks at unchanged duration, on Rubber Band's real-time
// stretcher: the R3 engine with its short window (its lowest-delay setting; plucked and sustained
// tones come out as clean as with the standard window, where the R2 engine leaves several times the
// residue), one channel, no threads, high-consistency pitch changes so that the shift may move every
// block. Process pushes one block and drains whatever shifted output the stretcher has into a FIFO of
// 4096 samples; ReadBlock takes 128 samples out of it. The shift is limited to an octave either way
// (pitch ratio 2^(clamp(semitones, -12, 12) / 12)).
//
// Latency: the stretcher hands out its output unevenly and holds back up to about 2620 samples while
// the shift swings, so the output starts behind a fixed cushion of silence (GetLatency(): twice the
// stretcher's start delay plus two blocks, 2816 samples at 44.1 and 48 kHz: 63.9 ms and 58.7 ms).
// Every ReadBlock then finds 128 samples. Should the FIFO still run short it gives silence, never the dry
// input, and the shortfall stays as added delay; output that finds the FIFO full is dropped.
//
// Construction and destruction allocate (message thread, or a rate change that reloads the patch).
// Construction also grows the resampler inside the stretcher to its largest size, which it would
// otherwise reach by allocating in Process the first time the shift moves; the grown resampler holds
// the stream a few samples longer, taken off the cushion, so the latency stays as above.
// Audio thread: Reset, Process and ReadBlock.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

namespace strumvex
{
// A single-reader, single-writer ring of floats used on one thread: FIFO order, at most
// Capacity - 1 samples held.
template <int Capacity>
class SampleRing
{
public:
    int Size() const { return (writeIndex - readIndex + Capacity) % Capacity; }
    int Free() const { return Capacity - 1 - Size(); }
    void Clear() { readIndex = writeIndex = 0; }

    // Appends as many of the samples as fit; returns how many were taken.
    int Push (const float* samples, int count)
    {
        const int n = count < Free() ? count : Free();
        for (int i = 0; i < n; ++i)
        {
            data[(size_t) writeIndex] = samples[i];
            writeIndex = (writeIndex + 1) % Capacity;
        }
        return n;
    }

    // Takes count samples; false (nothing taken) when fewer are held.
    bool Pop (float* samples, int count)
    {
        if (Size() < count)
            return false;
        for (int i = 0; i < count; ++i)
        {
            samples[i] = data[(size_t) readIndex];
            readIndex = (readIndex + 1) % Capacity;
        }
        return true;
    }

private:
    std::array<float, Capacity> data {};
    int readIndex = 0;
    int writeIndex = 0;
};

class RubberBandStream
{
public:
    static constexpr int kBlockLength = 128;
    static constexpr int kFifoLength = 4096;

    // channelCount is always 1.
    RubberBandStream (int channelCount, int sampleRate);
    ~RubberBandStream();
    RubberBandStream (const RubberBandStream&) = delete;
    RubberBandStream& operator= (const RubberBandStream&) = delete;

    // Restarts the stream: the stretcher's state, an empty FIFO and the cushion of silence.
    void Reset();
    // Pushes the block's first 128 samples, shifted by semitones, and drains the stretcher's output.
    void Process (const float* block, float semitones);
    // Moves 128 samples into the block: the cushion's silence first, then the shifted stream.
    void ReadBlock (float* block);

    int GetSampleRate() const { return sampleRate; }
    // Samples between a sample entering Process and leaving ReadBlock.
    int GetLatency() const { return latency; }
    int GetFifoLevel() const { return fifo.Size(); }
    // ReadBlock calls that found the FIFO short since the last Reset.
    int GetUnderruns() const { return underruns; }

private:
    void growResampler();
    // The stretcher's output for a burst of noise at the unshifted ratio, from a reset.
    std::vector<float> scratchResponse();
    // Moves what the stretcher has into the FIFO, or into a vector when one is given.
    void drain (std::vector<float>* into);
    // Samples by which after lags before.
    static int delayBetween (const std::vector<float>& before, const std::vector<float>& after);

    int sampleRate;
    int latency = 0;
    int grownDelay = 0;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    double pitchScale = 1.0;
    SampleRing<kFifoLength> fifo;
    int silenceOwed = 0;
    int underruns = 0;
    std::array<float, 512> drained {};
};
} // namespace strumvex
