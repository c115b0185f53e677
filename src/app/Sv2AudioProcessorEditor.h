#pragma once
// The processor's editor window. It stays empty until the render switch and screens exist.
#include <juce_audio_processors/juce_audio_processors.h>

namespace strumvex
{
class Sv2AudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit Sv2AudioProcessorEditor (juce::AudioProcessor& processor);
    void paint (juce::Graphics& g) override;
};
} // namespace strumvex
