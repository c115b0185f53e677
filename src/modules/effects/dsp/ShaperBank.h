#pragma once
// A bank of oversampled, anti-aliased tanh waveshapers, one per channel: the block is up-sampled by
// JUCE's polyphase half-band IIR oversampler (2x, 4x or 8x, maximum quality, no integer latency),
// every channel runs through its waveshaper at the high rate, and the block is down-sampled back.
// The choice of oversampler, anti-aliasing form and family are settings shared by every bank; they
// stay at 2x, ADAA1 and tanh.
//
// Construction allocates (message thread). Audio thread: Prepare, Reset and Process allocate nothing
// for blocks up to the size given at construction.
#include "modules/effects/dsp/Waveshapers.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace strumvex
{
class ShaperBank
{
public:
    static constexpr int kNumOversamplers = 3; // orders 1, 2, 3: factors 2, 4, 8
    static constexpr int kNumForms = 3;        // plain, ADAA1, ADAA2

    // The selections every bank reads, truncated toward zero: oversampler 0, ADAA1, the tanh family.
    static const float oversamplingChoice;
    static const float antiAliasingChoice;
    static const float familyChoice;

    explicit ShaperBank (size_t numChannels, int maxBlockSize = 256);
    ~ShaperBank();
    ShaperBank (const ShaperBank&) = delete;
    ShaperBank& operator= (const ShaperBank&) = delete;

    // Stores the rate and block size, selects the oversampler and clears every filter and waveshaper.
    void Prepare (double sampleRate, int blockSize);
    // Processes numChannels channels of numSamples (at most the construction's block size) in place.
    void Process (float* const* channels, int numSamples);

    size_t GetNumChannels() const { return numChannels; }
    int GetCurrentOversampler() const { return current; }
    int GetFactor (int oversampler) const { return 1 << (oversampler + 1); }

private:
    void prepareShapers();

    size_t numChannels;
    int maxBlockSize;
    // families[family][form][channel]
    std::vector<std::array<std::vector<std::unique_ptr<BaseNL>>, kNumForms>> families;
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, kNumOversamplers> oversamplers;
    double sampleRate = 44100.0;
    int blockSize = 128;
    int current = 0;
};
} // namespace strumvex
