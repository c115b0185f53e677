#pragma once
// MP3 (and MPEG layer 1 and 2) files decoded by libmpg123, in place of JUCE's own decoder. Readers
// decode to 32-bit float; the length is found by scanning the whole stream when the reader is made.
// A reader's readSamples allocates nothing, so a player may call it on the audio thread.
#include <juce_audio_formats/juce_audio_formats.h>

namespace strumvex
{
class Mpg123AudioFormat : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** A reader when the stream holds MPEG audio frames of one format with at least one sample;
        otherwise null, and the stream is deleted when deleteStreamIfOpeningFails is set. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    // Writing MP3 is not offered.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};
} // namespace strumvex
