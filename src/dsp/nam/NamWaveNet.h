#pragma once
// Arrays of dilated, optionally gated convolution layers with residual and skip (head) paths,
// conditioned on the audio; the output is the head scale times row 0 of the last array's head.

#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamDsp.h"

namespace nam::wavenet
{
struct LayerArrayParams
{
    int inputSize = 1, conditionSize = 1, headSize = 1, channels = 1, kernelSize = 1;
    std::vector<int> dilations;
    const activations::Activation* activation = nullptr;
    bool gated = false, headBias = false;
};

constexpr int historyColumns = 65536;

class WaveNet final : public DSP
{
public:
    WaveNet (const std::vector<LayerArrayParams>& arrays, const std::vector<float>& weights, double expectedSampleRate);
    void Process (float* input, float* output, int numFrames) override;
    void CompleteBlock (int numFrames) override;

    int ReceptiveField() const { return maxReceptiveField; }
    // Weights that a network of these arrays consumes.
    static size_t WeightCount (const std::vector<LayerArrayParams>& arrays);
    static int ArrayReceptiveField (const LayerArrayParams& p);

private:
    struct Layer
    {
        int dilation = 1;
        std::vector<Eigen::MatrixXf> taps; // K matrices G x C, tap 0 first
        Eigen::VectorXf convBias;          // G
        Eigen::MatrixXf mixin;             // G x condition
        Eigen::MatrixXf residual;          // C x C
        Eigen::VectorXf residualBias;      // C
        History input;
        Eigen::MatrixXf z; // G x n
    };
    struct Array
    {
        LayerArrayParams params;
        Eigen::MatrixXf rechannel; // C x input
        std::vector<Layer> layers;
        Eigen::MatrixXf head; // headSize x C
        Eigen::VectorXf headBias;
        Eigen::MatrixXf x, headInput, headOutput;
    };
    void Resize (int numFrames);

    std::vector<Array> arrays;
    float headScale = 1.0f;
    int maxReceptiveField = 1;
    int lastFrames = -1;
    int capacity = 0;
};
} // namespace nam::wavenet
