#include "app/Sv2AudioProcessorEditor.h"

namespace strumvex
{
Sv2AudioProcessorEditor::Sv2AudioProcessorEditor (juce::AudioProcessor& processor) : juce::AudioProcessorEditor (processor)
{
    setSize (1000, 700);
}

void Sv2AudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }
} // namespace strumvex
