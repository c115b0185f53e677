#pragma once
// Presents a neural amp model trained at one rate as a model at the engine's rate: each engine block
// is converted to the model's rate, run through the model in the model's own blocks and converted
// back, with a fixed latency built in at Reset so that every block returns as many samples as it was
// given. Equal rates run the model directly.

#include "dsp/nam/NamDsp.h"
#include "dsp/nam/RateConverter.h"

#include <functional>
#include <memory>

namespace nam_resampling
{
using ModelCallback = std::function<void (float** input, float** output, int numFrames)>;

class ResampleBridge
{
public:
    explicit ResampleBridge (double modelRate);
    void Reset (double externalRate, int maximumBlock);
    void ProcessBlock (const float* x, float* y, int n, const ModelCallback& callback);
    int PrePopulationCount() const { return prePopulation; }

private:
    double modelRate;
    double externalRate = 0.0;
    double ratioUp = 1.0, ratioDown = 1.0;
    int maximumBlock = 0, modelBlock = 0, prePopulation = 0;
    std::vector<float> inputBuffer, modelInput, modelOutput;
    float* modelInputPointer[1] = { nullptr };
    float* modelOutputPointer[1] = { nullptr };
    std::unique_ptr<RateConverter> up, down;
};
} // namespace nam_resampling

class ResamplingNAM final : public nam::DSP
{
public:
    ResamplingNAM (std::unique_ptr<nam::DSP> model, double externalRate);
    ~ResamplingNAM() override;

    void Reset (double sampleRate, int maximumBlockSize);
    void Prewarm() override;
    void Process (float* input, float* output, int numFrames) override;
    void CompleteBlock (int numFrames) override;

    // The processor's inline completion step reads and sets these.
    bool IsComplete() const { return complete; }
    int LastFrames() const { return lastFrames; }
    void MarkComplete() { complete = true; }

private:
    std::unique_ptr<nam::DSP> model;
    double modelRate;
    bool complete = true;
    int maxBlockSize = 0;
    int lastFrames = -1;
    nam_resampling::ResampleBridge bridge;
    nam_resampling::ModelCallback callback;
    std::vector<float> warmUp;
};
