#pragma once
// A plug-in instance that lives in the test program, for the hosted plug-in module's tests: a gain
// on as many channels as asked, which records what it was handed, echoes every note a fifth higher
// (without allocating: its echo buffer is reserved), keeps a state of a chosen size and three
// programs, and notes the thread that switched its program.
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace strumvex::test
{
class FakePlugin : public juce::AudioProcessor
{
public:
    explicit FakePlugin (int channelCount = 2, float blockGain = 0.5f) : channels (channelCount), gain (blockGain)
    {
        echo.ensureSize (8192);
        for (int i = 0; i < 3; ++i)
            addParameter (new juce::AudioParameterFloat (juce::ParameterID ("p" + juce::String (i), 1), "Param " + juce::String (i),
                                                         0.0f, 1.0f, 0.0f));
    }

    const juce::String getName() const override { return "Fake"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        ++blocks;
        handedChannels = audio.getNumChannels();
        // What the extra channels held when they came in, then something left behind in them.
        extraInput = 0.0f;
        for (int c = 2; c < audio.getNumChannels(); ++c)
        {
            extraInput += std::abs (audio.getSample (c, 0));
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), 9.0f, audio.getNumSamples());
        }
        audio.applyGain (gain);
        echo.clear();
        for (const auto metadata : midi)
        {
            auto m = metadata.getMessage();
            if ((m.isNoteOn() || m.isNoteOff()) && m.getNoteNumber() + 7 <= 127)
            {
                m.setNoteNumber (m.getNoteNumber() + 7);
                echo.addEvent (m, metadata.samplePosition);
            }
        }
        midi.swapWith (echo);
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 3; }
    int getCurrentProgram() override { return program; }
    void setCurrentProgram (int index) override
    {
        program = index;
        programThreadIsMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        ++programChanges;
    }
    const juce::String getProgramName (int index) override { return "Program " + juce::String (index + 1); }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& out) override { out.replaceAll (state.data(), state.size()); }
    void setStateInformation (const void* data, int size) override
    {
        state.assign ((const uint8_t*) data, (const uint8_t*) data + size);
        ++stateRestores;
    }

    int channels;
    float gain;
    std::vector<uint8_t> state;
    int stateRestores = 0;
    int blocks = 0;
    int handedChannels = 0;
    float extraInput = 0.0f;
    int program = 0;
    std::atomic<int> programChanges { 0 };
    std::atomic<bool> programThreadIsMessageThread { false };
    juce::MidiBuffer echo;
};
} // namespace strumvex::test
