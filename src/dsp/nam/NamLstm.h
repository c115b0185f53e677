#pragma once
// Stacked LSTM cells run sample by sample (gate order input, forget, cell candidate, output), with a
// linear head over the last cell's hidden state. Without cells the input passes through.

#include "dsp/nam/NamDsp.h"

namespace nam::lstm
{
class LSTM final : public DSP
{
public:
    LSTM (int numLayers, int inputSize, int hiddenSize, const std::vector<float>& weights, double expectedSampleRate);
    void Process (float* input, float* output, int numFrames) override;

private:
    struct Cell
    {
        Eigen::MatrixXf weights; // 4H x (D + H)
        Eigen::VectorXf bias;    // 4H
        Eigen::VectorXf inputAndHidden, gates, cellState;
        int inputSize = 1;
    };
    std::vector<Cell> cells;
    int hidden;
    Eigen::VectorXf headWeights;
    float headBias = 0.0f;
};
} // namespace nam::lstm
