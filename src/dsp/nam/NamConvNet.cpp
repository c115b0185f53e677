/*
 * Builds a stack of dilated two-tap convolutions from a flat weight list and runs audio blocks
 * through it. Process copies each block's output into the next block's input history, then mixes
 * the last block's channels into one sample per frame. CompleteBlock must follow with the same
 * count, or the next call writes over the same columns.
 */
#include "dsp/nam/NamConvNet.h"

#include <cmath>
#include <stdexcept>

namespace nam::convnet
{
ConvNet::ConvNet (int channels, const std::vector<int>& dilations, bool batchnorm, const activations::Activation* act,
                  const std::vector<float>& weights, double rate)
    : Buffer (1, rate), activation (act)
{
    WeightReader reader (weights, "Corrupted model file has fewer weights than its ConvNet needs");
    // The full count is checked before any matrix is sized. With 2 channels, two dilations and no
    // batch normalisation it is 3 + (4 + 2) + (8 + 2) = 19, the second block being larger because
    // it reads 2 inputs instead of 1.
    size_t needed = (size_t) channels + 1;
    for (size_t i = 0; i < dilations.size(); ++i)
        needed += 2 * (size_t) channels * (i == 0 ? 1u : (size_t) channels) + (batchnorm ? 4 * (size_t) channels + 1 : (size_t) channels);
    if (needed > weights.size())
        throw std::runtime_error ("Corrupted model file has fewer weights than its ConvNet needs");
    int inputs = 1;
    int sum = 0;
    blocks.resize (dilations.size());
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        Block& b = blocks[i];
        b.dilation = dilations[i];
        sum += b.dilation;
        b.previousTap.resize (channels, inputs);
        b.currentTap.resize (channels, inputs);
        // Kernel: per output, per input, tap 0 (one dilation back) then tap 1 (current sample).
        if (! reader.Has ((size_t) channels * (size_t) inputs * 2))
            throw std::runtime_error ("Corrupted model file has fewer weights than its ConvNet needs");
        for (int o = 0; o < channels; ++o)
            for (int in = 0; in < inputs; ++in)
            {
                b.previousTap (o, in) = reader.Next();
                b.currentTap (o, in) = reader.Next();
            }
        b.scale = Eigen::VectorXf::Ones (channels);
        b.offset.resize (channels);
        if (batchnorm)
        {
            Eigen::VectorXf mean (channels), variance (channels), scale (channels), shift (channels);
            reader.Fill (mean);
            reader.Fill (variance);
            reader.Fill (scale);
            reader.Fill (shift);
            const float epsilon = reader.Next();
            for (int c = 0; c < channels; ++c)
            {
                // Folds normalisation, scale and shift into one multiply and one add. With scale
                // 3, mean 2, shift 1 and epsilon + variance = 4, b.scale is 1.5 and b.offset is 1
                // - 3 = -2.
                b.scale[c] = scale[c] / std::sqrt (epsilon + variance[c]);
                b.offset[c] = shift[c] - b.scale[c] * mean[c];
            }
        }
        else
            reader.Fill (b.offset);
        // The older tap reads exactly one dilation back, so that is all the past this block keeps.
        b.input.Init (inputs, b.dilation);
        inputs = channels;
    }
    headWeights.resize (channels);
    reader.Fill (headWeights);
    headBias = reader.Next();
    if (reader.Used() != reader.Size())
        throw std::runtime_error ("Didn't touch all the weights when initializing ConvNet");
    // One output depends on this many input samples: dilations 1, 2 and 4 give 8.
    prewarmCount = 1 + sum;
}

void ConvNet::Process (float* input, float* output, int n)
{
    const Eigen::Map<const Eigen::RowVectorXf> audio (input, n);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        Block& b = blocks[i];
        const int start = b.input.Reserve (n);
        if (i == 0)
            b.input.data.middleCols (start, n) = audio;
        else
            b.input.data.middleCols (start, n) = blocks[i - 1].output.leftCols (n);
        if (b.output.cols() < n) // grows only, so uneven blocks allocate nothing
            b.output.resize (b.currentTap.rows(), n);
        auto out = b.output.leftCols (n);
        out.noalias() = b.currentTap * b.input.data.middleCols (start, n);
        out.noalias() += b.previousTap * b.input.data.middleCols (start - b.dilation, n);
        out = (out.array().colwise() * b.scale.array()).colwise() + b.offset.array();
        // Columns are stored one after another, so the first n form one flat array even when an
        // earlier, larger block left the matrix wider.
        activation->Apply (out.data(), (long) out.rows() * n);
    }
    const Eigen::MatrixXf& last = blocks.back().output;
    for (int t = 0; t < n; ++t)
        output[t] = headBias + headWeights.dot (last.col (t));
}

// Process never pushes into the inherited history, so only the blocks' own histories advance.
void ConvNet::CompleteBlock (int n)
{
    for (Block& b : blocks)
        b.input.Advance (n);
}
} // namespace nam::convnet
