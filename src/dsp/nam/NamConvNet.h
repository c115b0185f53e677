#pragma once
// Stack of two-tap dilated convolutions with optional batch normalisation and one activation, then a
// linear head over the last block's channels.

#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamDsp.h"

namespace nam::convnet
{
class ConvNet final : public Buffer
{
public:
    ConvNet (int channels, const std::vector<int>& dilations, bool batchnorm, const activations::Activation* activation,
             const std::vector<float>& weights, double expectedSampleRate);
    void Process (float* input, float* output, int numFrames) override;
    void CompleteBlock (int numFrames) override;

private:
    struct Block
    {
        int dilation = 1;
        Eigen::MatrixXf previousTap, currentTap; // channels x block inputs
        Eigen::VectorXf scale, offset;           // per channel: x * scale + offset after the convolution
        History input;
        Eigen::MatrixXf output;
    };
    std::vector<Block> blocks;
    const activations::Activation* activation;
    Eigen::VectorXf headWeights;
    float headBias = 0.0f;
};
} // namespace nam::convnet
