/*
 * Runs stacked LSTM cells over the audio one sample at a time and mixes the last cell's hidden
 * state into the output. Input and hidden state share one vector per cell, so a single matrix
 * product yields all four gate groups. Within a sample a later cell reads the hidden state that
 * the cell before it has just written. State advances inside Process, so the inherited empty
 * CompleteBlock is enough.
 */
#include "dsp/nam/NamLstm.h"

#include "dsp/nam/NamActivations.h"

#include <stdexcept>

namespace nam::lstm
{
LSTM::LSTM (int numLayers, int inputSize, int hiddenSize, const std::vector<float>& weights, double rate)
    : DSP (rate), hidden (hiddenSize)
{
    WeightReader reader (weights, "Corrupted model file has fewer weights than its LSTM needs");
    // Check the count first, so that a short list never sizes matrices it cannot fill.
    size_t needed = (size_t) hidden + 1;
    for (int l = 0, width = inputSize; l < numLayers; ++l, width = hidden)
        needed += 4 * (size_t) hidden * (size_t) (width + hidden) + 6 * (size_t) hidden;
    if (needed > weights.size())
        throw std::runtime_error ("Corrupted model file has fewer weights than its LSTM needs");
    cells.resize ((size_t) numLayers);
    int width = inputSize;
    for (Cell& c : cells)
    {
        c.inputSize = width;
        c.weights.resize (4 * hidden, width + hidden);
        c.bias.resize (4 * hidden);
        reader.Fill (c.weights);
        reader.Fill (c.bias);
        c.inputAndHidden = Eigen::VectorXf::Zero (width + hidden);
        Eigen::VectorXf h (hidden);
        reader.Fill (h);
        // The starting state comes from the weights, and prewarmCount stays 0, so Prewarm leaves
        // it as loaded.
        c.inputAndHidden.tail (hidden) = h;
        c.cellState.resize (hidden);
        reader.Fill (c.cellState);
        c.gates.resize (4 * hidden);
        width = hidden;
    }
    headWeights.resize (hidden);
    reader.Fill (headWeights);
    headBias = reader.Next();
}

void LSTM::Process (float* input, float* output, int n)
{
    if (cells.empty())
        return DSP::Process (input, output, n);
    const int H = hidden;
    for (int t = 0; t < n; ++t)
    {
        const float x = input[t];
        for (size_t l = 0; l < cells.size(); ++l)
        {
            Cell& c = cells[l];
            if (l == 0)
                c.inputAndHidden.head (c.inputSize).setConstant (x); // the audio sample (input width 1)
            else
                c.inputAndHidden.head (c.inputSize) = cells[l - 1].inputAndHidden.tail (H);
            // All gates are computed before the loop below overwrites the hidden state, so they
            // see the previous sample's values.
            c.gates.noalias() = c.weights * c.inputAndHidden;
            c.gates += c.bias;
            for (int i = 0; i < H; ++i)
            {
                const float in = activations::CellSigmoid (c.gates[i]);
                const float forget = activations::CellSigmoid (c.gates[H + i]);
                const float candidate = activations::CellTanh (c.gates[2 * H + i]);
                const float out = activations::CellSigmoid (c.gates[3 * H + i]);
                c.cellState[i] = forget * c.cellState[i] + in * candidate;
                // Uses the cell state updated on the line above, not the previous one.
                c.inputAndHidden[c.inputSize + i] = out * activations::CellTanh (c.cellState[i]);
            }
        }
        output[t] = headBias + headWeights.dot (cells.back().inputAndHidden.tail (H));
    }
}
} // namespace nam::lstm
