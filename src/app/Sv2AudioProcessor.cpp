#include "app/Sv2AudioProcessor.h"

namespace strumvex
{
juce::AudioProcessor::BusesProperties Sv2AudioProcessor::busesFor (int inputChannels)
{
    const auto input = inputChannels == 8 ? juce::AudioChannelSet::octagonal() : juce::AudioChannelSet::mono();
    return BusesProperties()
        .withInput ("Input", input, true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

Sv2AudioProcessor::Sv2AudioProcessor (int inputChannels) : juce::AudioProcessor (busesFor (inputChannels)) {}

Sv2AudioProcessor::~Sv2AudioProcessor() = default;

const juce::String Sv2AudioProcessor::getName() const { return "Strumvex 3"; }

void Sv2AudioProcessor::prepareToPlay (double, int) {}

void Sv2AudioProcessor::releaseResources() {}

bool Sv2AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void Sv2AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Until the engine runs here, the first input channel passes through to both outputs.
    const auto ins = getTotalNumInputChannels();
    if (ins > 0 && buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* Sv2AudioProcessor::createEditor()
{
    auto* editor = new juce::GenericAudioProcessorEditor (*this);
    editor->setSize (800, 500);
    return editor;
}

void Sv2AudioProcessor::getStateInformation (juce::MemoryBlock&) {}

void Sv2AudioProcessor::setStateInformation (const void*, int) {}
} // namespace strumvex
