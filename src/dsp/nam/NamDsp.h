#pragma once
// The base of every neural amp model: mono samples in, mono samples out, block by block, with a
// history that carries over between blocks. Process(n) computes a block; CompleteBlock(n) then moves
// the history on by n frames. Models are driven by one thread at a time and allocate only when the
// block size grows.

#include <Eigen/Core>

#include <string>
#include <vector>

namespace nam
{
class DSP
{
public:
    explicit DSP (double expectedSampleRate);
    virtual ~DSP() = default;

    virtual void Prewarm();
    virtual void Process (float* input, float* output, int numFrames);
    virtual void CompleteBlock (int numFrames);

    double ModelSampleRate() const { return expectedSampleRate; }
    void SetExpectedSampleRate (double rate) { expectedSampleRate = rate; }
    bool KnowsLoudness() const { return loudnessKnown; }
    double Loudness() const;
    void StoreLoudness (double loudnessDb);
    int PrewarmCount() const { return prewarmCount; }

protected:
    int prewarmCount = 0;

private:
    bool loudnessKnown = false;
    double loudness = 0.0;
    double expectedSampleRate;
};

// Columns of past values (one row per channel) followed by room for new blocks. Reserve(n) returns the
// column where a block of n starts, with `lookback` columns of history before it; Advance(n) commits
// it. When the room runs out, the newest history moves to the front (no allocation); only a block
// larger than ever before reallocates.
class History
{
public:
    void Init (int rows, int lookback);
    int Reserve (int numFrames);
    void Advance (int numFrames) { position += numFrames; }
    int Lookback() const { return lookback; }

    Eigen::MatrixXf data;

private:
    int lookback = 0;
    int position = 0;
};

// Consumes a flat weights list front to back; asking for more than is left throws `shortText`.
class WeightReader
{
public:
    WeightReader (const std::vector<float>& weights, std::string shortText);
    float Next();
    void Fill (Eigen::MatrixXf& m); // rows first
    void Fill (Eigen::VectorXf& v);
    size_t Used() const { return index; }
    size_t Size() const { return weights.size(); }
    bool Has (size_t count) const { return count <= weights.size() - index; }

private:
    const std::vector<float>& weights;
    size_t index = 0;
    std::string shortText;
};

// A model that keeps its audio input history.
class Buffer : public DSP
{
public:
    Buffer (int receptiveField, double expectedSampleRate);
    void CompleteBlock (int numFrames) override;

protected:
    // Writes the block into the history and returns its first column.
    int PushInput (const float* input, int numFrames);
    int receptiveField;
    History history;
};

class Linear final : public Buffer
{
public:
    Linear (int receptiveField, bool bias, const std::vector<float>& weights, double expectedSampleRate);
    void Process (float* input, float* output, int numFrames) override;

private:
    std::vector<float> taps;
    float bias = 0.0f;
};
} // namespace nam
