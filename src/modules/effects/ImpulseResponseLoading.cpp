/*
 * Turns one channel of an impulse response into a buffer that a convolver can use at another
 * sample rate. A channel is copied out, resampled, and zero-padded to the length of the longest
 * buffer in its set. The resampler pulls its input through a small source that gives silence once
 * the samples run out, so it can read past the end of the response.
 */
#include "modules/effects/ImpulseResponseLoading.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
void FloatBufferSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::int64 available = buffer != nullptr ? (juce::int64) buffer->samples.size() - position : 0;
    const int k = (int) std::max<juce::int64> (0, std::min<juce::int64> (info.numSamples, available));
    auto* destination = info.buffer;
    if (destination == nullptr || destination->getNumChannels() == 0)
    {
        position += k;
        return;
    }
    // Read before copyFrom, which resets the buffer's cleared flag. A buffer that was already
    // clear needs no zeroing of its other channels.
    const bool wasClear = destination->hasBeenCleared();
    if (k > 0)
        destination->copyFrom (0, info.startSample, buffer->samples.data() + position, k);
    if (k < info.numSamples)
        for (int ch = 0; ch < destination->getNumChannels(); ++ch)
            destination->clear (ch, info.startSample + k, info.numSamples - k);
    if (! wasClear)
        for (int ch = 1; ch < destination->getNumChannels(); ++ch)
            destination->clear (ch, info.startSample, k);
    position += k;
}

FloatBuffer::Ptr ExtractChannel (const juce::AudioBuffer<float>& response, int channel)
{
    if (response.getNumChannels() < 1 || response.getNumSamples() < 1 || channel < 0
        || channel >= response.getNumChannels())
        return nullptr;
    FloatBuffer::Ptr out = new FloatBuffer();
    const float* source = response.getReadPointer (channel);
    out->samples.assign (source, source + response.getNumSamples());
    return out;
}

FloatBuffer::Ptr ResampleBuffer (FloatBuffer::Ptr input, double sourceRate, double targetRate)
{
    if (input == nullptr)
        return nullptr;
    if (std::abs (sourceRate - targetRate) < 0.0000001)
        return input;

    const double ratio = sourceRate / targetRate;
    // Rounds up to keep a fractional last sample: 1001 samples going from 96000 to 48000 Hz have a
    // ratio of 2 and give 501.
    const auto outputLength = (size_t) std::ceil ((double) input->samples.size() / ratio);
    constexpr int chunk = 8192;

    FloatBufferSource source (input);
    juce::ResamplingAudioSource resampler (&source, false, 1);
    resampler.setResamplingRatio (ratio);
    resampler.prepareToPlay (chunk, targetRate);

    FloatBuffer::Ptr output = new FloatBuffer (outputLength);
    juce::AudioBuffer<float> work (1, chunk);
    size_t written = 0;
    while (written < outputLength)
    {
        // The last pass takes only what remains: 20000 samples are made as 8192, 8192 and 3616.
        const int n = (int) std::min<size_t> (outputLength - written, chunk);
        resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&work, 0, n));
        std::copy (work.getReadPointer (0), work.getReadPointer (0) + n, output->samples.data() + written);
        written += (size_t) n;
    }
    resampler.releaseResources();
    return output;
}

void PadToLongest (std::vector<FloatBuffer::Ptr>& buffers)
{
    size_t longest = 0;
    for (auto& b : buffers)
        if (b != nullptr)
            longest = std::max (longest, b->samples.size());
    for (auto& b : buffers)
        if (b != nullptr && b->samples.size() < longest)
        {
            // Padding goes into a new buffer because ResampleBuffer can hand back its own input,
            // so another holder may share this one and rely on its length.
            FloatBuffer::Ptr padded = new FloatBuffer (longest);
            std::copy (b->samples.begin(), b->samples.end(), padded->samples.begin());
            b = padded;
        }
}
} // namespace strumvex
