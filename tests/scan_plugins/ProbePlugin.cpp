// A minimal VST3 plug-in for the plug-in scanner's tests: one that works.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Every override either does nothing or answers with a constant, so the processor holds no state
// of its own and its callbacks can come in any order.
class ProbeProcessor : public juce::AudioProcessor
{
public:
    ProbeProcessor()
        // clang-format off
        : juce::AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                 .withOutput ("Out", juce::AudioChannelSet::stereo()))
    // clang-format on
    {
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // JUCE passes input and output in the same buffer, so an empty body lets the stereo input
    // through unchanged.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    // The null pointer goes with hasEditor() answering false; change the two together.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    // One program rather than none keeps index 0 from getCurrentProgram() in range.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

// JUCE's plug-in wrapper links to this function by name, so it stays outside the unnamed
// namespace; the caller owns the new processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ProbeProcessor(); }
