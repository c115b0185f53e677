/*
 * Provides what the models share: a pass-through base, a sliding input history, a checked reader
 * for flat weight lists and a plain FIR model. A block gets its start column from Reserve, is
 * written there and read together with its past, and becomes history only after Advance.
 */
#include "dsp/nam/NamDsp.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nam
{
DSP::DSP (double rate) : expectedSampleRate (rate) {}

void DSP::Prewarm()
{
    float sample = 0.0f;
    for (int i = 0; i < prewarmCount; ++i)
    {
        // Input and output are the same variable, so the last output must be cleared before the
        // next silent sample.
        sample = 0.0f;
        Process (&sample, &sample, 1);
        CompleteBlock (1);
    }
}

void DSP::Process (float* input, float* output, int numFrames)
{
    if (input != output)
        std::memmove (output, input, sizeof (float) * (size_t) std::max (numFrames, 0));
}

void DSP::CompleteBlock (int) {}

double DSP::Loudness() const
{
    if (! loudnessKnown)
        throw std::runtime_error ("Asked for loudness of a model that doesn't know how loud it is!");
    return loudness;
}

void DSP::StoreLoudness (double value)
{
    loudness = value;
    loudnessKnown = true;
}

void History::Init (int rows, int lookbackColumns)
{
    lookback = lookbackColumns;
    data = Eigen::MatrixXf::Zero (rows, lookback + 1024);
    position = lookback;
}

int History::Reserve (int numFrames)
{
    // Three cases: the block fits, the past slides to the front, or the matrix grows. With
    // lookback 3, 1027 columns, position 1000 and a block of 64, columns 997 to 999 move to 0 to 2
    // and the block starts at 3.
    if (position + numFrames <= data.cols())
        return position;
    const Eigen::Index rows = data.rows();
    if (lookback + numFrames > data.cols())
    {
        // Room for two such blocks lets the next one of this size fit without a move.
        Eigen::MatrixXf grown = Eigen::MatrixXf::Zero (rows, lookback + 2 * (Eigen::Index) numFrames);
        if (lookback > 0)
            grown.leftCols (lookback) = data.middleCols (position - lookback, lookback);
        data.swap (grown);
    }
    else if (lookback > 0)
    {
        // Source and target can overlap when the lookback is long, hence memmove.
        std::memmove (data.data(), data.data() + (position - lookback) * rows, sizeof (float) * (size_t) (lookback * rows));
    }
    position = lookback;
    return position;
}

// The list is held by reference and must outlive the reader.
WeightReader::WeightReader (const std::vector<float>& w, std::string text) : weights (w), shortText (std::move (text)) {}

float WeightReader::Next()
{
    if (index >= weights.size())
        throw std::runtime_error (shortText);
    return weights[index++];
}

void WeightReader::Fill (Eigen::MatrixXf& m)
{
    if (! Has ((size_t) m.size()))
        throw std::runtime_error (shortText);
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            m (r, c) = weights[index++];
}

void WeightReader::Fill (Eigen::VectorXf& v)
{
    if (! Has ((size_t) v.size()))
        throw std::runtime_error (shortText);
    for (Eigen::Index i = 0; i < v.size(); ++i)
        v[i] = weights[index++];
}

Buffer::Buffer (int rf, double rate) : DSP (rate), receptiveField (rf)
{
    // The current sample is part of the receptive field, so only rf - 1 older ones are kept.
    history.Init (1, std::max (rf - 1, 0));
}

int Buffer::PushInput (const float* input, int numFrames)
{
    const int start = history.Reserve (numFrames);
    std::memcpy (history.data.data() + start, input, sizeof (float) * (size_t) numFrames);
    return start;
}

void Buffer::CompleteBlock (int numFrames)
{
    history.Advance (numFrames);
}

Linear::Linear (int rf, bool withBias, const std::vector<float>& weights, double rate) : Buffer (rf, rate)
{
    if (weights.size() != (size_t) rf + (withBias ? 1u : 0u))
        throw std::runtime_error ("Params vector does not match expected size based on architecture parameters");
    taps.assign (weights.begin(), weights.begin() + rf);
    if (withBias)
        bias = weights[(size_t) rf];
}

void Linear::Process (float* input, float* output, int numFrames)
{
    const int start = PushInput (input, numFrames);
    const float* h = history.data.data();
    for (int t = 0; t < numFrames; ++t)
    {
        float sum = bias;
        for (int k = 0; k < receptiveField; ++k)
            sum += taps[(size_t) k] * h[start + t - k];
        output[t] = sum;
    }
}
} // namespace nam
