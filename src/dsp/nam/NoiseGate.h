#pragma once
// A noise gate in two parts: the Trigger follows the input level and works out a gain reduction per
// sample, which it hands to its listeners; the Gain applies the reduction it was last handed. The
// level is the mean square over the analysis time; below the threshold the reduction is that of a
// 1:1/ratio downward expander, reached within the open time, held for the hold time after the level
// falls and released within the close time. Prepare sizes the buffers for a channel count and a
// longest block (off the audio thread); Process then allocates nothing and handles at most that many
// channels and frames.

#include <vector>

namespace dsp::noise_gate
{
struct TriggerParams
{
    double time = 0.01, threshold = -80.0, ratio = 0.1, openTime = 0.005, holdTime = 0.01, closeTime = 0.05;
};

class Gain;

class Trigger
{
public:
    void SetParams (const TriggerParams& params) { p = params; }
    void SetSampleRate (double rate) { sampleRate = rate; }
    void AddListener (Gain* listener);
    // Sizes the copy and the reduction for up to channels channels of up to maxFrames frames.
    void Prepare (int channels, int maxFrames);
    // Analyses the channels (the gate follows channel 0) and returns a copy of them: of the first
    // prepared channels and frames, which is all the caller may read.
    float** Process (float** inputs, int channels, int frames);

    const std::vector<float>& GainReductionDb() const { return reductionDb; }

private:
    TriggerParams p;
    double sampleRate = 48000.0;
    double level = 0.0;     // mean square
    double reduction = 0.0; // dB, 0 or below
    int holdLeft = 0;
    std::vector<std::vector<float>> copy;
    std::vector<float*> copyPointers;
    std::vector<float> reductionDb;
    std::vector<Gain*> listeners;
};

class Gain
{
public:
    // Sizes the gains and the output for up to channels channels of up to maxFrames frames.
    void Prepare (int channels, int maxFrames);
    // Applies the last handed reduction; returns the processed copy (of the first prepared channels and
    // frames).
    float** Process (float** inputs, int channels, int frames);
    void SetGainReductionDb (const std::vector<float>& values, int frames);

private:
    std::vector<float> gains;
    int available = 0;
    std::vector<std::vector<float>> output;
    std::vector<float*> outputPointers;
};
} // namespace dsp::noise_gate
