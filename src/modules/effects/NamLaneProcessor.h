#pragma once
// One mono lane of the neural amp: noise gate analysis, input gain, the model at its own rate through
// the resampling adapter, loudness normalisation to -18 dB, output gain, then the gate's reduction.
// The lane is a juce::AudioProcessor named "Neural Amp" that the module owns and drives itself; it is
// never handed to a plug-in host.
//
// Threads: constructed, prepared and loaded on the thread that builds the module's lane set; from then
// on UpdateControls and processBlock run on the module's worker thread. The one call from elsewhere
// is NAMProcessor::SetParameter, a single atomic store. processBlock allocates nothing once the gate's
// buffers have been sized by the first block.
#include "dsp/nam/NoiseGate.h"
#include "dsp/nam/ResamplingNAM.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <string>

namespace strumvex
{
namespace nam_processor
{
class AbstractNAMProcessor
{
public:
    virtual ~AbstractNAMProcessor() = default;
    virtual bool LoadModel (const std::string& path) = 0;
    virtual void Process (float* input, float* output, int numFrames) = 0;
    virtual void Prepare (const juce::dsp::ProcessSpec& spec) = 0;
    virtual void BindParameters (juce::AudioProcessorValueTreeState& tree) = 0;
    virtual void RequestUnload() = 0;
    virtual void ResetModel() = 0;
    virtual bool HasModelChanged() const = 0;
    virtual void SetParameter (int which, float value) = 0;
    virtual void UpdateNormalize() = 0;
    virtual void ApplyPendingModel() = 0;
};

class NAMProcessor final : public AbstractNAMProcessor
{
public:
    NAMProcessor();
    ~NAMProcessor() override;

    bool LoadModel (const std::string& path) override;
    void Process (float* input, float* output, int numFrames) override;
    void Prepare (const juce::dsp::ProcessSpec& spec) override;
    void BindParameters (juce::AudioProcessorValueTreeState& tree) override;
    void RequestUnload() override { unloadRequested = true; }
    void ResetModel() override;
    bool HasModelChanged() const override { return modelChanged; }
    // 1 input dB, 2 gate threshold dB, 3 output dB; any other number does nothing.
    void SetParameter (int which, float value) override;
    void UpdateNormalize() override;
    void ApplyPendingModel() override;

    bool HasActiveModel() const { return activeModel != nullptr; }
    // Why the last LoadModel failed; empty after one that succeeded.
    const std::string& GetLoadError() const { return loadError; }

private:
    double sampleRate = 0.0;
    int maximumBlockSize = 0;
    int channelCount = 0;
    std::atomic<float>* input = nullptr;
    std::atomic<float>* output = nullptr;
    std::atomic<float>* bass = nullptr;
    std::atomic<float>* middle = nullptr;
    std::atomic<float>* treble = nullptr;
    std::atomic<float>* gateThreshold = nullptr;
    std::atomic<float>* gateBypass = nullptr;
    std::atomic<float>* toneBypass = nullptr;
    std::atomic<float>* normalizeCell = nullptr;
    bool normalize = false;
    std::unique_ptr<ResamplingNAM> activeModel;
    std::unique_ptr<ResamplingNAM> pendingModel;
    bool unloadRequested = false;
    bool modelChanged = false;
    std::string loadError;
};
} // namespace nam_processor

class Processor final : public juce::AudioProcessor, private juce::AudioProcessorValueTreeState::Listener
{
public:
    Processor();
    ~Processor() override;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool LoadModel (const juce::File& file) { return LoadModel (file.getFullPathName().toStdString()); }
    bool LoadModel (const std::string& path);
    void UpdateControls (float input, float gate, float output);

    const juce::String getName() const override { return "Neural Amp"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    nam_processor::NAMProcessor& GetNAMProcessor() { return *namProcessor; }
    juce::AudioProcessorValueTreeState& GetParameters() { return parameters; }
    bool IsModelLoaded() const { return modelLoaded; }
    const std::string& GetLoadError() const { return namProcessor->GetLoadError(); }
    std::atomic<float> gateThresholdDb { -90.0f }; // the module writes it before every block

private:
    void parameterChanged (const juce::String& id, float value) override;

    juce::AudioProcessorValueTreeState parameters;
    float smoothedInput = 0.5f, smoothedGate = 0.5f, smoothedOutput = 0.5f;
    float sentInput = -0.5f, sentGate = -0.5f, sentOutput = -0.5f;
    bool modelLoaded = false;
    double sampleRate = 0.0;
    int blockSize = 0;
    std::atomic<bool> irBypassChanged { false };
    std::unique_ptr<nam_processor::NAMProcessor> namProcessor;
    dsp::noise_gate::Trigger gateTrigger;
    dsp::noise_gate::Gain gateGain;
};
} // namespace strumvex
