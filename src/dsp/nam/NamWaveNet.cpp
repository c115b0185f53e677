/*
 * Runs a WaveNet: stacked arrays of dilated convolution layers that turn a block of input samples
 * into output samples. The constructor checks the weight count, then deals the flat list out to
 * the matrices in a fixed order. In Process each array passes two signals to the next, the
 * residual signal x and the head sum, while every layer also sees the raw input as its condition.
 * Layers keep past input in their own histories, which CompleteBlock moves on by the block length
 * once Process has run.
 */
#include "dsp/nam/NamWaveNet.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace nam::wavenet
{
// One output sample depends on this many input samples of the array: kernel size 3 with dilations
// 1, 2 and 4 gives 1 + 2 * 7 = 15.
int WaveNet::ArrayReceptiveField (const LayerArrayParams& p)
{
    long long rf = 1;
    for (int d : p.dilations)
        rf += (long long) (p.kernelSize - 1) * d;
    // The sum is kept in 64 bits and capped at 2^30, so a long dilation list cannot overflow the
    // int result.
    return (int) std::min<long long> (rf, 1LL << 30);
}

// Must mirror what the constructor reads; the initial 1 is the trailing head scale. One ungated
// array with 2 channels, kernel size 3, one dilation, sizes 1 for input, condition and head, and
// no head bias needs 1 + 2 + 22 + 2 = 27.
size_t WaveNet::WeightCount (const std::vector<LayerArrayParams>& arrays)
{
    size_t count = 1;
    for (const LayerArrayParams& p : arrays)
    {
        const size_t C = (size_t) p.channels, G = p.gated ? 2 * C : C, K = (size_t) p.kernelSize;
        count += C * (size_t) p.inputSize;
        count += p.dilations.size() * (G * C * K + G + G * (size_t) p.conditionSize + C * C + C);
        count += (size_t) p.headSize * C + (p.headBias ? (size_t) p.headSize : 0);
    }
    return count;
}

WaveNet::WaveNet (const std::vector<LayerArrayParams>& params, const std::vector<float>& weights, double rate) : DSP (rate)
{
    // An array's head output is copied into the next array's head sum, so their row counts must
    // agree.
    for (size_t i = 1; i < params.size(); ++i)
        if (params[i].channels != params[i - 1].headSize)
            throw std::runtime_error ("channels of layer " + std::to_string (i) + " (" + std::to_string (params[i].channels)
                                      + ") doesn't match head_size of preceding layer (" + std::to_string (params[i - 1].headSize) + "!\n");
    // Compared before any matrix is sized, so a list of the wrong length is refused early.
    const size_t expected = WeightCount (params);
    if (weights.size() < expected)
        throw std::runtime_error ("Weight mismatch: provided " + std::to_string (weights.size()) + " weights, but the model expects more.");
    if (weights.size() > expected)
        throw std::runtime_error ("Weight mismatch: assigned " + std::to_string (expected) + " weights, but "
                                  + std::to_string (weights.size()) + " were provided.");

    // All weights come from this one reader in sequence, so moving any Fill or Next call would
    // shift every weight after it.
    WeightReader reader (weights, "Weight mismatch: provided " + std::to_string (weights.size()) + " weights, but the model expects more.");
    int prewarm = 1;
    arrays.resize (params.size());
    for (size_t a = 0; a < params.size(); ++a)
    {
        Array& arr = arrays[a];
        arr.params = params[a];
        const LayerArrayParams& p = arr.params;
        const int C = p.channels, G = p.gated ? 2 * C : C;
        arr.rechannel.resize (C, p.inputSize);
        reader.Fill (arr.rechannel);
        arr.layers.resize (p.dilations.size());
        for (size_t l = 0; l < p.dilations.size(); ++l)
        {
            Layer& layer = arr.layers[l];
            layer.dilation = p.dilations[l];
            layer.taps.resize ((size_t) p.kernelSize);
            for (Eigen::MatrixXf& tap : layer.taps)
                tap.resize (G, C);
            // The list holds the taps of one output and input pair side by side, while Process
            // wants one matrix per tap, so the innermost loop switches matrices.
            for (int o = 0; o < G; ++o)
                for (int in = 0; in < C; ++in)
                    for (int k = 0; k < p.kernelSize; ++k)
                        layer.taps[(size_t) k](o, in) = reader.Next();
            layer.convBias.resize (G);
            reader.Fill (layer.convBias);
            layer.mixin.resize (G, p.conditionSize);
            reader.Fill (layer.mixin);
            layer.residual.resize (C, C);
            reader.Fill (layer.residual);
            layer.residualBias.resize (C);
            reader.Fill (layer.residualBias);
            layer.input.Init (C, (p.kernelSize - 1) * layer.dilation);
            // Adds up the look-back of all layers in all arrays, because the arrays run in series:
            // two arrays of receptive field 15 give 29, whereas maxReceptiveField stays 15.
            prewarm += (p.kernelSize - 1) * layer.dilation;
        }
        arr.head.resize (p.headSize, C);
        reader.Fill (arr.head);
        // Zero when the model has no head bias, so Process can add it unconditionally.
        arr.headBias = Eigen::VectorXf::Zero (p.headSize);
        if (p.headBias)
            reader.Fill (arr.headBias);
        maxReceptiveField = std::max (maxReceptiveField, ArrayReceptiveField (p));
    }
    headScale = reader.Next();
    prewarmCount = prewarm;
}

void WaveNet::Resize (int n)
{
    // The working matrices only grow: blocks of varying size below the largest seen so far use their
    // leading columns, so a resampled model's uneven blocks allocate nothing.
    if (n <= capacity)
        return;
    capacity = n;
    for (Array& arr : arrays)
    {
        const int C = arr.params.channels;
        // Resizing discards the old contents, which is harmless because Process writes each of
        // these matrices before reading it.
        arr.x.resize (C, n);
        arr.headInput.resize (C, n);
        arr.headOutput.resize (arr.params.headSize, n);
        for (Layer& layer : arr.layers)
            layer.z.resize (arr.params.gated ? 2 * C : C, n);
    }
}

void WaveNet::Process (float* input, float* output, int n)
{
    // A repeated block size has already passed the check and has its storage, so both are skipped.
    if (n != lastFrames)
    {
        if (n > historyColumns - maxReceptiveField)
            throw std::runtime_error ("Asked to accept a buffer of " + std::to_string (n) + " samples, but the buffer is too short ("
                                      + std::to_string (historyColumns) + ") to get out of the recptive field ("
                                      + std::to_string (maxReceptiveField) + "); copy errors could occur!\n");
        Resize (n);
        lastFrames = n;
    }
    // Views the input as a single row without copying. The products below therefore need the first
    // array's inputSize and every conditionSize to be 1.
    const Eigen::Map<const Eigen::RowVectorXf> condition (input, n);
    for (size_t a = 0; a < arrays.size(); ++a)
    {
        Array& arr = arrays[a];
        const int C = arr.params.channels;
        if (a == 0)
        {
            arr.x.leftCols (n).noalias() = arr.rechannel * condition;
            arr.headInput.leftCols (n).setZero();
        }
        else
        {
            // Later arrays start from the previous array's residual signal, and their head sum
            // continues from its head output instead of zero.
            arr.x.leftCols (n).noalias() = arr.rechannel * arrays[a - 1].x.leftCols (n);
            arr.headInput.leftCols (n) = arrays[a - 1].headOutput.leftCols (n);
        }
        for (Layer& layer : arr.layers)
        {
            const int start = layer.input.Reserve (n);
            // The layer's input is stored before x is changed below, since this block and later
            // ones read it through the taps.
            layer.input.data.middleCols (start, n) = arr.x.leftCols (n);
            const int K = (int) layer.taps.size();
            layer.z.leftCols (n).noalias() = layer.mixin * condition;
            layer.z.leftCols (n).colwise() += layer.convBias;
            // The last tap reads the current columns and earlier taps look further back: with 3
            // taps and dilation 4 the offsets are 8, 4 and 0 columns.
            for (int k = 0; k < K; ++k)
                layer.z.leftCols (n).noalias() += layer.taps[(size_t) k] * layer.input.data.middleCols (start - (K - 1 - k) * layer.dilation, n);
            if (arr.params.gated)
            {
                // Each column holds C signal values followed by C gate values, so the activation
                // goes column by column over the upper half only. The sigmoid of the lower half
                // then scales it: a gate value of 0 halves the signal.
                for (int t = 0; t < n; ++t)
                {
                    float* col = layer.z.col (t).data();
                    arr.params.activation->Apply (col, C);
                    for (int c = 0; c < C; ++c)
                        col[c] *= 1.0f / (1.0f + std::exp (-col[C + c]));
                }
                arr.headInput.leftCols (n) += layer.z.topLeftCorner (C, n);
                arr.x.leftCols (n).noalias() += layer.residual * layer.z.topLeftCorner (C, n);
            }
            else
            {
                // Storage is column by column, so the first n columns are contiguous even when the
                // matrix is wider, and one call covers them.
                arr.params.activation->Apply (layer.z.data(), (long) layer.z.rows() * n);
                arr.headInput.leftCols (n) += layer.z.leftCols (n);
                arr.x.leftCols (n).noalias() += layer.residual * layer.z.leftCols (n);
            }
            // Completes the residual step: x keeps its old value plus the projected layer output
            // and this bias, and becomes the next layer's input.
            arr.x.leftCols (n).colwise() += layer.residualBias;
        }
        arr.headOutput.leftCols (n).noalias() = arr.head * arr.headInput.leftCols (n);
        arr.headOutput.leftCols (n).colwise() += arr.headBias;
    }
    const Eigen::MatrixXf& last = arrays.back().headOutput;
    // Only the first row of the last head output is heard.
    for (int t = 0; t < n; ++t)
        output[t] = headScale * last (0, t);
}

// Kept apart from Process, which writes at the reserved position but does not advance it; n must
// be the length of the block just processed.
void WaveNet::CompleteBlock (int n)
{
    for (Array& arr : arrays)
        for (Layer& layer : arr.layers)
            layer.input.Advance (n);
}
} // namespace nam::wavenet
