#pragma once
// The stereo convolution through which the reverb and cabinet modules play an impulse response. Never
// hosted as a plug-in: a module builds one per response, configures and prepares it on the drawing or
// message thread, publishes it to the audio thread and calls processBlock there. It outputs only the
// convolved (wet) signal.
//
// Threads: construction, setPlayConfigDetails, prepareToPlay and destruction run off the audio thread
// and never overlap processBlock (the modules prepare a processor before they publish it and retire it
// to the drawing thread after the audio thread let go of it). processBlock runs on the audio thread,
// allocates nothing and only tries the lock (it outputs silence in the impossible case that a prepare
// holds it). Each prepared processor with a usable response runs two convolver background threads,
// which processBlock never waits for unless the processor is set non-realtime (offline rendering).

#include "modules/effects/Convolver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace strumvex
{
class ConvolverProcessor : public juce::AudioProcessor
{
public:
    /** Keeps its own copy of the response, so the module may build the next one meanwhile. */
    ConvolverProcessor (const juce::AudioBuffer<float>& response, int responseRate);
    ~ConvolverProcessor() override;

    /** A processor configured for 2 inputs and 2 outputs at the engine's rate and block size, prepared. */
    static std::unique_ptr<ConvolverProcessor> MakePrepared (const juce::AudioBuffer<float>& response, int responseRate,
                                                             int sampleRate, int blockSize);

    const juce::String getName() const override { return "Convolver"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** Replaces the block with the convolved signal. A block longer than the prepared size is worked
        through in prepared-size pieces. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    /** Makes the convolvers from the response at the current sample rate (called by prepareToPlay). */
    void RebuildConvolvers();

    // What the last rebuild made (for the modules' tests).
    int GetImpulseResponseMode() const { return irMode; }
    float GetOutputGain() const { return outputGain; }
    int GetConvolverCount() const { return (int) convolvers.size(); }
    /** Length of each side's response at the processing rate after the last rebuild. */
    size_t GetSideLength() const { return sideLength; }
    bool IsInputDualMono() const { return inputIsDualMono; }

private:
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int ins, int outs);

    const juce::AudioBuffer<float> impulseResponse;
    const int impulseResponseRate;
    juce::AudioBuffer<float> scratch { 1, 0 };
    std::vector<float> convolverOutput;
    std::vector<float> monoSum;
    juce::SpinLock lock;
    std::vector<std::unique_ptr<Convolver>> convolvers;
    size_t headBlockSize = 0;
    size_t tailBlockSize = 0;
    int preparedBlockSize = 0;
    bool inputIsDualMono = false;
    float outputGain = 1.0f;
    int irMode = 0;
    size_t sideLength = 0;
};
} // namespace strumvex
