/*
 * Convolves a sample stream with an impulse response by overlap-add in the frequency domain,
 * without delaying the output. UniformPartitionedConvolver does the transforms; TwoStageConvolver
 * runs three of them on consecutive stretches of the response and sums their outputs. The head
 * answers at once, while the two tails are computed ahead and played one and two tail blocks
 * later, which is exactly where their stretches of the response begin. Init must come before
 * Process, and a convolver without a response writes silence.
 */
#include "modules/effects/PartitionedConvolution.h"

#include "dsp/FFTCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace strumvex
{
namespace
{
// Rounds up and leaves exact powers alone: 441 gives 512, 512 stays 512, and 0 gives 1.
size_t nextPowerOfTwo (size_t v)
{
    size_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

void zero (AlignedFloatBuffer& b)
{
    if (b.data != nullptr)
        std::memset (b.data, 0, sizeof (float) * b.count);
}
} // namespace

// ---------------------------------------------------------------------------------------------------

UniformPartitionedConvolver::~UniformPartitionedConvolver()
{
    release();
}

// Returns to the empty state, in which partitions is 0 and Process writes silence. Init calls it
// first and again on failure, so a half-built convolver is never left behind.
void UniformPartitionedConvolver::release()
{
    irSpectra.clear();
    inputSpectra.clear();
    work = AlignedFloatBuffer();
    frame = AlignedFloatBuffer();
    premultiplied = AlignedFloatBuffer();
    accumulated = AlignedFloatBuffer();
    result = AlignedFloatBuffer();
    overlap = AlignedFloatBuffer();
    if (setup != nullptr)
        FFTCoreDestroySetup (setup);
    setup = nullptr;
    B = N = partitions = current = fill = 0;
}

bool UniformPartitionedConvolver::Init (size_t blockSize, const float* ir, size_t irLength)
{
    release();
    // The size is checked before the response, so even an empty response needs a valid block size.
    if (blockSize < 16 || (blockSize & (blockSize - 1)) != 0)
        return false;
    if (irLength == 0 || ir == nullptr)
        return true; // silence

    B = blockSize;
    N = 2 * B;
    // Rounds up so that a short last piece gets its own partition: 100 samples with B = 64 make 2
    // partitions, the second holding 36 samples.
    partitions = (irLength + B - 1) / B;
    setup = FFTCoreNewSetup ((int) N, 0);
    if (setup == nullptr)
    {
        release();
        return false;
    }
    try
    {
        work = AlignedFloatBuffer ((uint32_t) N);
        frame = AlignedFloatBuffer ((uint32_t) N);
        premultiplied = AlignedFloatBuffer ((uint32_t) N);
        accumulated = AlignedFloatBuffer ((uint32_t) N);
        result = AlignedFloatBuffer ((uint32_t) N);
        overlap = AlignedFloatBuffer ((uint32_t) B);
        irSpectra.reserve (partitions);
        inputSpectra.reserve (partitions);
        for (size_t p = 0; p < partitions; ++p)
        {
            AlignedFloatBuffer spectrum ((uint32_t) N);
            const size_t start = p * B;
            const size_t n = std::min (B, irLength - start);
            std::memcpy (frame.data, ir + start, n * sizeof (float));
            // At least half of the frame is zero, which leaves room for the convolution of two
            // B-sample blocks in N points without wrapping round.
            std::memset (frame.data + n, 0, (N - n) * sizeof (float));
            FFTCoreTransformUnordered (setup, frame.data, spectrum.data, work.data, 0);
            irSpectra.push_back (std::move (spectrum));
            inputSpectra.emplace_back ((uint32_t) N);
        }
    }
    catch (const std::bad_alloc&)
    {
        release();
        return false;
    }
    // The loop above borrowed frame for the response. Process relies on the part not yet filled
    // being zero, so the last partition must not stay in it.
    zero (frame);
    return true;
}

void UniformPartitionedConvolver::Process (const float* input, float* output, size_t count)
{
    if (partitions == 0)
    {
        std::fill (output, output + count, 0.0f);
        return;
    }
    // Applied within each spectral product, so the inverse transform's samples can be used as they
    // are.
    const float scale = 1.0f / (float) N;
    size_t done = 0;
    while (done < count)
    {
        const bool startsBlock = fill == 0;
        // A piece never crosses a block boundary. With B = 64 and an empty block, a call of 100
        // samples runs as 64 and 36, and the next call starts with the 28 that complete the block.
        const size_t n = std::min (count - done, B - fill);
        std::memcpy (frame.data + fill, input + done, n * sizeof (float));

        // The current block's spectrum, from what has arrived of it so far.
        FFTCoreTransformUnordered (setup, frame.data, inputSpectra[current].data, work.data, 0);

        // The older blocks' share changes only when a new block starts.
        if (startsBlock)
        {
            zero (premultiplied);
            for (size_t p = 1; p < partitions; ++p)
            {
                // The ring is filled downwards, so slot current + p holds the block p blocks back.
                // With 4 partitions the order is 0, 3, 2, 1; while slot 2 is being filled, p = 1
                // finds slot 3, the previous block.
                const size_t index = (current + p) % partitions;
                FFTCoreConvolveAccumulate (setup, irSpectra[p].data, inputSpectra[index].data, premultiplied.data, scale);
            }
        }
        // Works on a copy, because the older blocks' sum is needed again if the next call
        // continues this block.
        std::memcpy (accumulated.data, premultiplied.data, N * sizeof (float));
        FFTCoreConvolveAccumulate (setup, irSpectra[0].data, inputSpectra[current].data, accumulated.data, scale);
        FFTCoreTransformUnordered (setup, accumulated.data, result.data, work.data, 1);

        // Only the newly arrived positions are written. Earlier ones have already been output, and
        // later input cannot change them because the convolution is causal.
        for (size_t i = 0; i < n; ++i)
            output[done + i] = result.data[fill + i] + overlap.data[fill + i];

        fill += n;
        if (fill == B)
        {
            // The second half of the result belongs to the next block's time span and is added
            // there. Only the first half of frame needs clearing, since input is never written
            // beyond B.
            std::memcpy (overlap.data, result.data + B, B * sizeof (float));
            std::memset (frame.data, 0, B * sizeof (float));
            current = current > 0 ? current - 1 : partitions - 1;
            fill = 0;
        }
        done += n;
    }
}

// ---------------------------------------------------------------------------------------------------

TwoStageConvolver::~TwoStageConvolver() = default;

// Initialising with an empty response is how the three convolvers are reset; 16 is merely a block
// size that Init accepts. This touches the tail's state, so no background computation may still be
// running.
void TwoStageConvolver::clear()
{
    head.Init (16, nullptr, 0);
    firstTail.Init (16, nullptr, 0);
    tail.Init (16, nullptr, 0);
    firstTailOutput.clear();
    firstTailPrecalculated.clear();
    tailOutput.clear();
    tailPrecalculated.clear();
    tailInput.clear();
    backgroundInput.clear();
    silentInput.clear();
    tailInputFill = 0;
    skippedTailBlocks = backgroundSilentBlocks = lateTailBlocks = 0;
    active = hasFirstTail = hasTail = false;
    headBlock = tailBlock = 0;
}

bool TwoStageConvolver::Init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength)
{
    clear();
    if (headBlockSize == 0 || tailBlockSize == 0)
        return false;

    headBlock = std::max<size_t> (16, nextPowerOfTwo (std::min (headBlockSize, tailBlockSize)));
    // Never smaller than headBlock, and both are powers of two, so a tail block always holds a
    // whole number of head blocks. Sizes 1000 and 100 give 128 and 1024; 5 and 5 give 16 and 16.
    tailBlock = std::max (headBlock, nextPowerOfTwo (std::max (headBlockSize, tailBlockSize)));

    while (irLength > 0 && std::fabs (ir[irLength - 1]) < 0.000001f)
        --irLength;
    if (irLength == 0)
        return true; // silence

    try
    {
        // With a tail block of 1024, a response of 5000 samples splits into 1024 for the head,
        // 1024 for the first tail and 2952 for the tail, which takes 3 large partitions.
        const size_t headLength = std::min (irLength, tailBlock);
        if (! head.Init (headBlock, ir, headLength))
            return false;
        if (irLength > tailBlock)
        {
            const size_t firstTailLength = std::min (irLength - tailBlock, tailBlock);
            if (! firstTail.Init (headBlock, ir + tailBlock, firstTailLength))
                return false;
            firstTailOutput.assign (tailBlock, 0.0f);
            firstTailPrecalculated.assign (tailBlock, 0.0f);
            hasFirstTail = true;
        }
        if (irLength > 2 * tailBlock)
        {
            if (! tail.Init (tailBlock, ir + 2 * tailBlock, irLength - 2 * tailBlock))
                return false;
            tailOutput.assign (tailBlock, 0.0f);
            tailPrecalculated.assign (tailBlock, 0.0f);
            backgroundInput.assign (tailBlock, 0.0f);
            silentInput.assign (tailBlock, 0.0f);
            hasTail = true;
        }
        if (hasFirstTail || hasTail)
            tailInput.assign (tailBlock, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        clear();
        return false;
    }
    // Set last, so that after any failure above Process still writes silence.
    active = true;
    return true;
}

// Input and output must be separate buffers when there is a tail: the head overwrites output
// before the loop below copies input into tailInput.
void TwoStageConvolver::Process (const float* input, float* output, size_t count)
{
    if (! active)
    {
        std::fill (output, output + count, 0.0f);
        return;
    }
    head.Process (input, output, count);
    if (! hasFirstTail && ! hasTail)
        return;

    size_t done = 0;
    while (done < count)
    {
        // Stops at each small-block boundary so that the first tail is always given whole blocks.
        // The end of the tail block is also such a boundary, so the buffer indices below stay
        // within tailBlock.
        const size_t n = std::min (count - done, headBlock - (tailInputFill % headBlock));
        if (hasFirstTail)
            for (size_t i = 0; i < n; ++i)
                output[done + i] += firstTailPrecalculated[tailInputFill + i];
        if (hasTail)
            for (size_t i = 0; i < n; ++i)
                output[done + i] += tailPrecalculated[tailInputFill + i];
        std::memcpy (tailInput.data() + tailInputFill, input + done, n * sizeof (float));
        tailInputFill += n;

        if (hasFirstTail && tailInputFill % headBlock == 0)
        {
            const size_t offset = tailInputFill - headBlock;
            firstTail.Process (tailInput.data() + offset, firstTailOutput.data() + offset, headBlock);
            // The finished buffer is played during the next tail block, one tail block after its
            // input, matching the offset of this stretch in the response.
            if (tailInputFill == tailBlock)
                std::swap (firstTailPrecalculated, firstTailOutput);
        }
        if (hasTail && tailInputFill == tailBlock)
        {
            if (BackgroundProcessingFinished())
            {
                // The result swapped in here came from the input of one tail block earlier and
                // plays during the next one, which gives the delay of two tail blocks. The swap
                // must come before the restart, which writes into tailOutput.
                std::swap (tailPrecalculated, tailOutput);
                // After a miss, this result was due in a stretch that has already played, so it is
                // silenced rather than heard late.
                if (skippedTailBlocks > 0)
                    std::fill (tailPrecalculated.begin(), tailPrecalculated.end(), 0.0f);
                std::memcpy (backgroundInput.data(), tailInput.data(), tailBlock * sizeof (float));
                // Input and silent count must be in place before the start, because the
                // computation reads both and the base class runs it immediately.
                backgroundSilentBlocks = skippedTailBlocks;
                skippedTailBlocks = 0;
                StartBackgroundProcessing();
            }
            else
            {
                // The computation still owns backgroundInput and tailOutput, so neither is
                // touched. If block 5 is missed here, block 6 starts with one silent block in its
                // place.
                std::fill (tailPrecalculated.begin(), tailPrecalculated.end(), 0.0f);
                ++skippedTailBlocks;
                ++lateTailBlocks;
            }
        }
        if (tailInputFill == tailBlock)
            tailInputFill = 0;
        done += n;
    }
}

void TwoStageConvolver::StartBackgroundProcessing()
{
    DoBackgroundProcessing();
}

bool TwoStageConvolver::BackgroundProcessingFinished()
{
    return true;
}

void TwoStageConvolver::DoBackgroundProcessing()
{
    // The output of these passes is overwritten; they are run to advance the tail's ring of input
    // spectra by one block each.
    for (int i = 0; i < backgroundSilentBlocks; ++i)
        tail.Process (silentInput.data(), tailOutput.data(), tailBlock);
    tail.Process (backgroundInput.data(), tailOutput.data(), tailBlock);
}

} // namespace strumvex
