/*
 * Runs one mono channel through a noise gate and an amp model, with gain in decibels on either
 * side of the model. Processor owns the parameter tree, smooths the knobs and cuts blocks into
 * pieces, while NAMProcessor holds the model and applies the gains. The two share atomic parameter
 * cells that live in the tree: UpdateControls writes them and Process reads them. prepareToPlay
 * has to come before LoadModel, since the model is built for the stored rate and block size. A
 * loaded model waits as pending until the next Process call makes it active.
 */
#include "modules/effects/NamLaneProcessor.h"

#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamModelLoader.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace strumvex
{
namespace nam_processor
{
namespace
{
// A cell that is not bound counts as 0 dB, so the gain is 1. -20 dB gives 0.1, and -100 dB or less
// gives exact silence.
float GainOf (const std::atomic<float>* cell)
{
    const float db = cell != nullptr ? cell->load (std::memory_order_relaxed) : 0.0f;
    return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
}
} // namespace

NAMProcessor::NAMProcessor()
{
    // A static call, so the choice of tanh is not confined to this object.
    nam::activations::Activation::UseFastTanh();
}

NAMProcessor::~NAMProcessor()
{
    pendingModel.reset();
    activeModel.reset();
}

bool NAMProcessor::LoadModel (const std::string& path)
{
    try
    {
        // The bytes of the path are taken as UTF-8, which keeps non-ASCII file names intact on
        // platforms whose narrow encoding differs.
        const std::filesystem::path file (std::u8string (path.begin(), path.end()));
        auto model = std::make_unique<ResamplingNAM> (nam::LoadModelFile (file), sampleRate);
        model->Reset (sampleRate, maximumBlockSize);
        // The model becomes pending only after building and resetting have both succeeded. A
        // failure drops any earlier pending model but leaves the active one playing.
        pendingModel = std::move (model);
        loadError.clear();
        return true;
    }
    catch (const std::exception& e)
    {
        pendingModel.reset();
        loadError = e.what();
        std::cerr << "Error reading file: " << path << "\n"
                  << e.what() << std::endl;
        return false;
    }
}

void NAMProcessor::Prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maximumBlockSize = (int) spec.maximumBlockSize;
    channelCount = (int) spec.numChannels;
    ResetModel();
}

void NAMProcessor::ResetModel()
{
    // A pending model will replace the active one at the next Process, so it alone needs the new
    // rate and block size.
    if (pendingModel != nullptr)
        pendingModel->Reset (sampleRate, maximumBlockSize);
    else if (activeModel != nullptr)
        activeModel->Reset (sampleRate, maximumBlockSize);
}

// Looks the cells up once, so that processing needs no search by name. The pointers belong to the
// tree, which must outlive their use here, and the IDs must match those in MakeLayout.
void NAMProcessor::BindParameters (juce::AudioProcessorValueTreeState& tree)
{
    input = tree.getRawParameterValue ("PARAM_INPUT");
    output = tree.getRawParameterValue ("PARAM_OUTPUT");
    bass = tree.getRawParameterValue ("PARAM_BASS");
    middle = tree.getRawParameterValue ("PARAM_MIDDLE");
    treble = tree.getRawParameterValue ("PARAM_TREBLE");
    gateThreshold = tree.getRawParameterValue ("PARAM_NOISEGATE_THRESHOLD");
    gateBypass = tree.getRawParameterValue ("PARAM_NOISEGATE_BYPASS");
    toneBypass = tree.getRawParameterValue ("PARAM_TONESTACK_BYPASS");
    normalizeCell = tree.getRawParameterValue ("PARAM_NORMALIZE");
}

// Stores straight into the raw cell, so the range given in MakeLayout does not limit the value.
void NAMProcessor::SetParameter (int which, float value)
{
    // clang-format off
    std::atomic<float>* cell = which == 1 ? input : which == 2 ? gateThreshold : which == 3 ? output : nullptr;
    // clang-format on
    if (cell != nullptr)
        cell->store (value, std::memory_order_relaxed);
}

void NAMProcessor::UpdateNormalize()
{
    normalize = normalizeCell != nullptr && normalizeCell->load() != 0.0f;
}

void NAMProcessor::ApplyPendingModel()
{
    // The unload comes before the swap. After prepareToPlay and LoadModel the old model is
    // therefore dropped and the new one still becomes active.
    if (unloadRequested)
    {
        activeModel.reset();
        unloadRequested = false;
    }
    if (pendingModel != nullptr)
    {
        activeModel.swap (pendingModel);
        // After the swap this pointer holds the previous model, which is freed here.
        pendingModel.reset();
        modelChanged = true;
    }
}

// Scales x in place, so the caller must pass a buffer it can spare. Without an active model y is
// not filled from x: whatever it already holds only gets the output gain.
void NAMProcessor::Process (float* x, float* y, int n)
{
    ApplyPendingModel();
    const float inputGain = GainOf (input);
    const float outputGain = GainOf (output);
    if (activeModel != nullptr)
    {
        for (int i = 0; i < n; ++i)
            x[i] *= inputGain;
        activeModel->Process (x, y, n);
        // The adapter must deliver exactly n frames and leave its complete flag clear. Otherwise
        // the exception passes out through processBlock.
        if (activeModel->IsComplete() || activeModel->LastFrames() != n)
            throw std::runtime_error ("NAM Resampling error");
        activeModel->MarkComplete();
        if (activeModel->KnowsLoudness())
        {
            // Brings the model to -18 dB: a loudness of -24 gives g = 6 and a scale of about 2,
            // while -12 gives -6 and about 0.5.
            const double g = -18.0 - activeModel->Loudness();
            const float scale = g > -100.0 ? std::pow (10.0f, (float) (0.05 * g)) : 0.0f;
            for (int i = 0; i < n; ++i)
                y[i] *= scale;
        }
    }
    for (int i = 0; i < n; ++i)
        y[i] *= outputGain;
}
} // namespace nam_processor

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout MakeLayout()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto id = [] (const char* text) { return juce::ParameterID (text, 0); };
    layout.add (std::make_unique<Float> (id ("PARAM_INPUT"), "INPUT", juce::NormalisableRange<float> (-20.0f, 20.0f), 0.5f));
    layout.add (std::make_unique<Float> (id ("PARAM_OUTPUT"), "OUTPUT", juce::NormalisableRange<float> (-40.0f, 40.0f), 0.5f));
    layout.add (std::make_unique<Float> (id ("PARAM_BASS"), "BASS", juce::NormalisableRange<float> (0.0f, 10.0f), 5.0f));
    layout.add (std::make_unique<Float> (id ("PARAM_MIDDLE"), "MIDDLE", juce::NormalisableRange<float> (0.0f, 10.0f), 5.0f));
    layout.add (std::make_unique<Float> (id ("PARAM_TREBLE"), "TREBLE", juce::NormalisableRange<float> (0.0f, 10.0f), 5.0f));
    layout.add (std::make_unique<Float> (id ("PARAM_NOISEGATE_THRESHOLD"), "NOISEGATE THRESHOLD", juce::NormalisableRange<float> (-40.0f, 0.0f), -20.0f));
    layout.add (std::make_unique<Bool> (id ("PARAM_NOISEGATE_BYPASS"), "NOISEGATE BYPASS", false));
    layout.add (std::make_unique<Bool> (id ("PARAM_TONESTACK_BYPASS"), "TONESTACK BYPASS", false));
    layout.add (std::make_unique<Bool> (id ("PARAM_NORMALIZE"), "NORMALIZE", false));
    layout.add (std::make_unique<Bool> (id ("P_IR_BYPASS"), "IR", false));
    return layout;
}

// Moves one percent of the remaining distance per call, so the speed depends on how often it is
// called. From 0.5 towards 1 the first step gives 0.505, and about 69 calls halve the gap.
float SmoothTowards (float target, float state)
{
    return (float) (0.01 * (double) target + 0.99 * (double) state);
}
} // namespace

Processor::Processor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                .withOutput ("Output", juce::AudioChannelSet::mono(), true)),
      parameters (*this, nullptr, "Params", MakeLayout()),
      namProcessor (std::make_unique<nam_processor::NAMProcessor>())
{
    parameters.addParameterListener ("P_IR_BYPASS", this);
}

Processor::~Processor()
{
    parameters.removeParameterListener ("P_IR_BYPASS", this);
}

// The arguments can be ignored because the listener is registered for a single ID. The flag is
// atomic since parameter callbacks may arrive on different threads.
void Processor::parameterChanged (const juce::String&, float)
{
    irBypassChanged.store (true);
}

void Processor::prepareToPlay (double rate, int block)
{
    sampleRate = rate;
    blockSize = block;
    namProcessor->Prepare ({ rate, (juce::uint32) block, 1 });
    namProcessor->BindParameters (parameters);
    // Takes effect at the next Process, so a model loaded after this call is kept. modelLoaded
    // stays false until then.
    namProcessor->RequestUnload();
    modelLoaded = false;
    // Links the two halves of the gate: gateGain receives what the trigger finds in the input.
    gateTrigger.AddListener (&gateGain);
    gateTrigger.Prepare (1, block);
    gateGain.Prepare (1, block);
}

bool Processor::LoadModel (const std::string& path)
{
    modelLoaded = namProcessor->LoadModel (path);
    return modelLoaded;
}

// Maps knobs from 0..1 to decibels: 0.5 becomes 0 dB for input and output and -50 dB for the gate.
// The sent values start at -0.5, outside the knob range, so the first call writes all three cells.
// Later calls write only while the smoothing still moves.
void Processor::UpdateControls (float input, float gate, float output)
{
    smoothedInput = SmoothTowards (input, smoothedInput);
    if (smoothedInput != sentInput)
        namProcessor->SetParameter (1, (sentInput = smoothedInput) * 40.0f - 20.0f);
    smoothedGate = SmoothTowards (gate, smoothedGate);
    if (smoothedGate != sentGate)
        namProcessor->SetParameter (2, (sentGate = smoothedGate) * 100.0f - 100.0f);
    smoothedOutput = SmoothTowards (output, smoothedOutput);
    if (smoothedOutput != sentOutput)
        namProcessor->SetParameter (3, (sentOutput = smoothedOutput) * 40.0f - 20.0f);
}

void Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1 || n < 1)
        return;
    gateTrigger.SetParams ({ 0.01, (double) gateThresholdDb.load (std::memory_order_relaxed), 0.1, 0.005, 0.01, 0.05 });
    // Needed before the loop, where a step of zero would never end. With a block size of 128, 300
    // samples go through as 128, 128 and 44.
    gateTrigger.SetSampleRate (sampleRate);
    // The gate was sized for the prepared block: a longer one goes through in pieces of that size.
    if (blockSize < 1)
        return;
    for (int start = 0; start < n; start += blockSize)
    {
        const int length = std::min (blockSize, n - start);
        float* channel = buffer.getWritePointer (0) + start;
        float* channels[] = { channel };
        // The gate listens to the input before any gain, so the drive knob does not shift its
        // threshold. Process may scale the returned copy, while channel keeps the dry signal for
        // the case without a model.
        float** copy = gateTrigger.Process (channels, 1, length);
        namProcessor->Process (copy[0], channel, length);
        // The reduction comes after the model, so it also silences noise the amp has amplified. It
        // must follow the trigger call for the same piece, and its result is copied back into the
        // caller's buffer.
        float** gated = gateGain.Process (channels, 1, length);
        std::copy (gated[0], gated[0] + length, channel);
    }
}
} // namespace strumvex
