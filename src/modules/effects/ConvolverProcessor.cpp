/*
 * Convolves incoming blocks with a response that is split into two sides, one convolver per side.
 * prepareToPlay sizes the work buffers and the convolver blocks, then RebuildConvolvers resamples
 * the response to the current rate, derives one common gain and fills the convolvers. processBlock
 * cuts a block into pieces of at most the prepared size, and processChunk convolves them into
 * scratch before copying the result over the input. The response mode chosen by the rebuild
 * decides whether the two sides hear a mono sum or their own input channel.
 */
#include "modules/effects/ConvolverProcessor.h"

#include "modules/effects/ImpulseResponseLoading.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
ConvolverProcessor::ConvolverProcessor (const juce::AudioBuffer<float>& response, int responseRate)
    : impulseResponse (response), impulseResponseRate (responseRate)
{
}

std::unique_ptr<ConvolverProcessor> ConvolverProcessor::MakePrepared (const juce::AudioBuffer<float>& response,
                                                                      int responseRate, int sampleRate, int blockSize)
{
    auto processor = std::make_unique<ConvolverProcessor> (response, responseRate);
    // The configuration must come before prepareToPlay, which ignores its own rate argument:
    // RebuildConvolvers reads the rate stored here through getSampleRate.
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

ConvolverProcessor::~ConvolverProcessor()
{
    scratch.setSize (1, 0);
    convolverOutput.clear();
    convolvers.clear(); // each joins its background thread
}

void ConvolverProcessor::releaseResources()
{
    if (scratch.getNumChannels() != 1 || scratch.getNumSamples() != 0)
        scratch.setSize (1, 0);
    convolverOutput.clear();
    monoSum.clear();
    // Zero marks the processor as unprepared, so processBlock clears its outputs and returns
    // before it touches the emptied buffers. The convolvers stay until the next rebuild or the
    // destructor.
    preparedBlockSize = 0;
}

void ConvolverProcessor::prepareToPlay (double, int blockSize)
{
    releaseResources();
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The head size is the smallest power of two not below the block size: 480 gives 512, 512
        // stays 512, and 1 or less gives 1.
        size_t head = 1;
        while ((int) head < blockSize)
            head <<= 1;
        headBlockSize = head;
        tailBlockSize = 8192;
    }
    const int n = std::max (blockSize, 0);
    if (scratch.getNumChannels() != 2 || scratch.getNumSamples() != n)
        scratch.setSize (2, n);
    scratch.clear();
    convolverOutput.assign ((size_t) n, 0.0f);
    monoSum.assign ((size_t) n, 0.0f);
    preparedBlockSize = n;
    RebuildConvolvers();
}

void ConvolverProcessor::RebuildConvolvers()
{
    // Dropping the old convolvers first means that an early return below leaves none behind, and
    // processChunk then writes silence.
    convolvers.clear();
    const double rate = getSampleRate();
    if (rate < 5000.0)
        return;

    // Mode 2 means that both sides have a response channel of their own, mode 1 that one channel
    // serves both, mode 0 that there is no usable response.
    int mode = 2;
    std::vector<FloatBuffer::Ptr> sides (2);
    for (int side = 0; side < 2; ++side)
    {
        auto buffer = ExtractChannel (impulseResponse, side);
        if (buffer == nullptr)
        {
            buffer = ExtractChannel (impulseResponse, 0);
            mode = 1;
        }
        if (buffer == nullptr || impulseResponseRate < 1000)
        {
            irMode = 0;
            sideLength = 0;
            return;
        }
        sides[(size_t) side] = buffer;
    }
    irMode = mode;
    for (auto& side : sides)
        side = ResampleBuffer (side, (double) impulseResponseRate, rate);
    // Padding comes after resampling and makes the sides equally long, so the length of side 0
    // stands for both.
    PadToLongest (sides);
    sideLength = sides[0]->samples.size();

    // The louder side sets the gain for both, which keeps their balance, and starting at 1 means a
    // weak response is not boosted. Side energies of 4 and 16 give 0.5 and 0.25, so g is 0.25; at
    // 48000 Hz the output gain is then 0.25 * 44100 / 48000, about 0.23.
    double g = 1.0;
    for (auto& side : sides)
    {
        double energy = 0.0;
        for (float x : side->samples)
            energy += (double) x * (double) x;
        const double quotient = 1.0 / std::sqrt (energy);
        g = std::min (g, quotient); // an all-zero side gives infinity and changes nothing
    }
    outputGain = (float) ((double) (float) g * 44100.0 / rate);

    size_t head, tail;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        head = headBlockSize;
        tail = tailBlockSize;
    }
    for (auto& side : sides)
    {
        auto convolver = std::make_unique<Convolver>();
        // An empty side still gets a convolver, without Init, so that index 0 stays the left side
        // and index 1 the right. If Init fails, the list stays short and processChunk skips the
        // missing sides.
        if (! side->samples.empty() && ! convolver->Init (head, tail, side->samples.data(), side->samples.size()))
            return;
        convolvers.push_back (std::move (convolver));
    }
}

void ConvolverProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::SpinLock::ScopedTryLockType sl (lock);
    const int n = buffer.getNumSamples();
    const int outs = getBus (false, 0) != nullptr ? getBus (false, 0)->getNumberOfChannels() : 0;
    const int ins = getBus (true, 0) != nullptr ? getBus (true, 0)->getNumberOfChannels() : 0;
    if (! sl.isLocked() || preparedBlockSize <= 0)
    {
        // Unprepared (or, impossibly, being prepared): silence.
        for (int ch = 0; ch < std::min (buffer.getNumChannels(), std::max (outs, 2)); ++ch)
            buffer.clear (ch, 0, n);
        return;
    }
    // Rendering offline the tail thread is waited for; in real time a late tail block is left out.
    for (auto& convolver : convolvers)
        convolver->SetWaitsForTail (isNonRealtime());
    // With 512 prepared, a block of 1000 samples runs as pieces of 512 and 488, so scratch,
    // convolverOutput and monoSum are never overrun.
    for (int start = 0; start < n; start += preparedBlockSize)
        processChunk (buffer, start, std::min (preparedBlockSize, n - start), ins, outs);
    for (int ch = ins; ch < std::min (outs, buffer.getNumChannels()); ++ch)
        if (! buffer.hasBeenCleared())
            buffer.clear (ch, 0, n);
}

void ConvolverProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int ins, int outs)
{
    if (n < 1)
        return;
    const bool oneChannel = ins == 1 || buffer.getNumChannels() == 1;
    if (! oneChannel && ins != 2)
        return;
    // The input is read in place. It stays intact until the copies at the end because both sides
    // are convolved into scratch.
    const float* left = buffer.getReadPointer (0) + start;
    const float* right = oneChannel ? left : buffer.getReadPointer (1) + start;

    // A side that is skipped below must come out silent. Taking the write pointers resets the
    // cleared flag, so the samples of the previous piece are wiped here.
    if (! scratch.hasBeenCleared())
        scratch.clear();
    Convolver* first = convolvers.size() > 0 ? convolvers[0].get() : nullptr;
    Convolver* second = convolvers.size() > 1 ? convolvers[1].get() : nullptr;
    float* wet0 = scratch.getWritePointer (0);
    float* wet1 = scratch.getWritePointer (1);
    float* out = convolverOutput.data();
    const auto withGain = [this, n, out] (float* destination) {
        for (int i = 0; i < n; ++i)
            destination[i] = out[i] * outputGain;
    };

    if (irMode == 2)
    {
        // Both convolvers get the same average, for example 0.4 and 0.2 give 0.3, so any
        // difference between the outputs comes from the response.
        for (int i = 0; i < n; ++i)
            monoSum[(size_t) i] = (left[i] + right[i]) * 0.5f;
        if (first != nullptr && outs >= 1 && ins >= 1)
        {
            first->Process (monoSum.data(), out, (size_t) n);
            withGain (wet0);
        }
        if (second != nullptr && outs >= 2 && ins >= 2)
        {
            second->Process (monoSum.data(), out, (size_t) n);
            withGain (wet1);
        }
    }
    else if (irMode == 1)
    {
        if (buffer.getNumChannels() >= 2)
        {
            // The flag persists from piece to piece. While it is set, a single differing sample
            // drops it; while it is not, a whole piece must match and hold some signal to set it.
            // Silence therefore leaves the flag as it was.
            if (inputIsDualMono)
            {
                for (int i = 0; i < n; ++i)
                    if (! (left[i] == right[i])) // a NaN counts as different
                    {
                        inputIsDualMono = false;
                        break;
                    }
            }
            else
            {
                bool equal = true, rightSilent = true;
                for (int i = 0; i < n && equal; ++i)
                {
                    equal = left[i] == right[i];
                    rightSilent = rightSilent && right[i] == 0.0f;
                }
                inputIsDualMono = equal && ! rightSilent;
            }
        }
        if (first != nullptr && outs >= 1 && ins >= 1)
        {
            first->Process (left, out, (size_t) n);
            withGain (wet0);
        }
        // Equal inputs through equal responses give equal outputs, so the left result is copied
        // and the second convolution is saved.
        if (inputIsDualMono)
            std::copy (wet0, wet0 + n, wet1);
        else if (second != nullptr && outs >= 2 && ins >= 2)
        {
            second->Process (right, out, (size_t) n);
            withGain (wet1);
        }
    }

    // Mode 0 arrives here with scratch still zero, so the input is replaced by silence.
    if (outs >= 1)
    {
        buffer.copyFrom (0, start, wet0, n);
        if (outs >= 2 && buffer.getNumChannels() >= 2)
            buffer.copyFrom (1, start, wet1, n);
    }
}
} // namespace strumvex
