#pragma once
// Delay-free FFT convolution of one channel with one impulse-response channel, in two layers:
//
// - UniformPartitionedConvolver: the impulse response cut into equal partitions of B samples, each
//   convolved through one 2B-point real transform in the frequency domain. A block of input that is
//   not yet complete is transformed again on every call, so the output never lags the input.
// - TwoStageConvolver: a head of the response (partitions of the small block size) for the first
//   tail-block of samples, a first tail (same small partitions, computed once per small block) for
//   the next tail-block, and the rest in large partitions, computed once per tail block through two
//   hooks. The base computes the large partitions at once; Convolver (Convolver.h) moves them to a
//   background thread.
//
// Init allocates; Process allocates nothing, takes no lock and may run on the audio thread.

#include "dsp/AlignedFloatBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace strumvex
{
struct FFTCoreSetup;

class UniformPartitionedConvolver
{
public:
    UniformPartitionedConvolver() = default;
    ~UniformPartitionedConvolver();
    UniformPartitionedConvolver (const UniformPartitionedConvolver&) = delete;
    UniformPartitionedConvolver& operator= (const UniformPartitionedConvolver&) = delete;

    /** blockSize: a power of two of at least 16. An empty response makes a convolver that writes
        silence. False when the block size is unusable or memory ran out. */
    bool Init (size_t blockSize, const float* ir, size_t irLength);
    /** Overwrites output with the convolution of the input stream; any count. */
    void Process (const float* input, float* output, size_t count);

private:
    void release();

    size_t B = 0; // partition length
    size_t N = 0; // transform length, 2B
    size_t partitions = 0;
    FFTCoreSetup* setup = nullptr;
    AlignedFloatBuffer work;                      // transform scratch, N
    std::vector<AlignedFloatBuffer> irSpectra;    // partitions x N (internal layout)
    std::vector<AlignedFloatBuffer> inputSpectra; // ring of the last partitions' input spectra
    size_t current = 0;                           // ring index of the block being filled
    AlignedFloatBuffer frame;                     // the block being filled, zero-padded to N
    AlignedFloatBuffer premultiplied;             // contribution of the older blocks, N
    AlignedFloatBuffer accumulated;               // spectrum of this call, N
    AlignedFloatBuffer result;                    // samples of this call, N
    AlignedFloatBuffer overlap;                   // second half of the last complete block's result, B
    size_t fill = 0;
};

class TwoStageConvolver
{
public:
    TwoStageConvolver() = default;
    virtual ~TwoStageConvolver();
    TwoStageConvolver (const TwoStageConvolver&) = delete;
    TwoStageConvolver& operator= (const TwoStageConvolver&) = delete;

    /** Replaces any earlier response. False only when a block size is 0 (or memory ran out). The block
        sizes may come in either order; each is rounded up to a power of two (the small one to at least 16).
        Trailing samples below 1e-6 in magnitude are ignored. */
    bool Init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength);
    /** Overwrites output with the convolution of the input stream with the response; any count. */
    void Process (const float* input, float* output, size_t count);

    size_t GetHeadBlockSize() const { return headBlock; }
    size_t GetTailBlockSize() const { return tailBlock; }
    bool HasBackgroundTail() const { return hasTail; }

    /** Tail blocks that played without the long tail because the one before was not ready. */
    int GetLateTailBlocks() const { return lateTailBlocks; }

protected:
    /** Begin computing one tail block (DoBackgroundProcessing); the base does it at once. */
    virtual void StartBackgroundProcessing();
    /** Whether the tail block begun last is done; the base's always is. A false answer leaves the
        next stretch of output without the long tail and its input out of it (a silent block takes its
        place, so later input keeps its alignment); the finished block is then out of date and dropped. */
    virtual bool BackgroundProcessingFinished();
    /** Convolves the background input into the tail output: one tail block, after a silent one for
        each stretch of input left out since the last. */
    void DoBackgroundProcessing();

private:
    void clear();

    size_t headBlock = 0;
    size_t tailBlock = 0;
    bool active = false; // a response is loaded
    bool hasFirstTail = false;
    bool hasTail = false;
    UniformPartitionedConvolver head;
    UniformPartitionedConvolver firstTail;
    UniformPartitionedConvolver tail;
    std::vector<float> firstTailOutput, firstTailPrecalculated;
    std::vector<float> tailOutput, tailPrecalculated;
    std::vector<float> tailInput, backgroundInput, silentInput;
    size_t tailInputFill = 0;
    int skippedTailBlocks = 0;      // stretches left out since the last start (audio thread)
    int backgroundSilentBlocks = 0; // handed to the background block with its start
    int lateTailBlocks = 0;
};

} // namespace strumvex
