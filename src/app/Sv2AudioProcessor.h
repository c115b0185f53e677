#pragma once
// The audio processor that every deliverable hosts.
#include <juce_audio_processors/juce_audio_processors.h>

namespace strumvex
{
class Sv2AudioProcessor : public juce::AudioProcessor
{
public:
    explicit Sv2AudioProcessor (int inputChannels);
    ~Sv2AudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

private:
    static BusesProperties busesFor (int inputChannels);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sv2AudioProcessor)
};
} // namespace strumvex
