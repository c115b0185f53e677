#pragma once
// Turning a module's impulse response (a juce::AudioBuffer at its own rate) into what the convolvers
// need at the engine's rate: one channel per output side, resampled, of equal length.
// Everything here allocates: it runs where a convolver processor is built, never on the audio thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace strumvex
{
// A reference-counted channel of samples.
class FloatBuffer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FloatBuffer>;
    FloatBuffer() = default;
    explicit FloatBuffer (size_t length) : samples (length, 0.0f) {}
    ~FloatBuffer() override = default;

    std::vector<float> samples;
};

// Plays one FloatBuffer, then silence. The pointer variable must outlive the source and hold a buffer.
class FloatBufferSource : public juce::AudioSource
{
public:
    explicit FloatBufferSource (FloatBuffer::Ptr& bufferToPlay) : buffer (bufferToPlay) {}
    ~FloatBufferSource() override = default;

    void prepareToPlay (int, double) override { position = 0; }
    void releaseResources() override { position = 0; }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    FloatBuffer::Ptr& buffer;
    juce::int64 position = 0;
};

/** A copy of one channel; null when the buffer has no channels or samples, or the index is outside. */
FloatBuffer::Ptr ExtractChannel (const juce::AudioBuffer<float>& response, int channel);
/** null for null; the input itself when the rates differ by less than 1e-7; else a new buffer of
    ceil(length x target / source) samples at the target rate. */
FloatBuffer::Ptr ResampleBuffer (FloatBuffer::Ptr input, double sourceRate, double targetRate);
/** Pads every non-null buffer with zeros to the longest one's length. */
void PadToLongest (std::vector<FloatBuffer::Ptr>& buffers);
} // namespace strumvex
