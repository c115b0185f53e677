/*
 * Shapes audio in place at a raised rate. The constructor builds every oversampler and waveshaper
 * form up front, so Prepare and Process only select among them. Prepare has to run before Process,
 * because it gives the shapers their rate.
 */
#include "modules/effects/dsp/ShaperBank.h"

#include <algorithm>

namespace strumvex
{
const float ShaperBank::oversamplingChoice = 0.5f;
const float ShaperBank::antiAliasingChoice = 1.0f;
const float ShaperBank::familyChoice = 0.0f;

namespace
{
// Truncates and then clamps to a valid index: 0.5 selects 0, 1.0 selects 1, and a value past the
// end selects the last entry.
int Choice (float value, int count)
{
    return std::clamp ((int) value, 0, count - 1);
}
} // namespace

ShaperBank::ShaperBank (size_t channels, int maxBlock) : numChannels (channels), maxBlockSize (std::max (maxBlock, 1))
{
    for (int i = 0; i < kNumOversamplers; ++i)
    {
        oversamplers[(size_t) i] = std::make_unique<juce::dsp::Oversampling<float>> (
            numChannels, (size_t) (i + 1), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversamplers[(size_t) i]->initProcessing ((size_t) maxBlockSize);
    }
    // This reference points into the vector, so adding another family before the loop ends could
    // leave it dangling.
    auto& tanh = families.emplace_back();
    for (size_t c = 0; c < numChannels; ++c)
    {
        tanh[0].push_back (std::make_unique<TanhNL<StandardNL>>());
        tanh[1].push_back (std::make_unique<TanhNL<ADAA1>>());
        tanh[2].push_back (std::make_unique<TanhNL<ADAA2>>());
    }
}

ShaperBank::~ShaperBank() = default;

// Shapers run on up-sampled audio, so they get the raised rate: 48000 with oversampler 0 becomes
// 96000. All forms are prepared, not just the selected one.
void ShaperBank::prepareShapers()
{
    const double rate = sampleRate * GetFactor (current);
    for (auto& family : families)
        for (auto& form : family)
            for (auto& shaper : form)
                shaper->prepare (rate, blockSize);
}

void ShaperBank::Prepare (double rate, int size)
{
    sampleRate = rate;
    blockSize = size;
    current = Choice (oversamplingChoice, kNumOversamplers);
    for (auto& oversampler : oversamplers)
        oversampler->reset();
    prepareShapers();
}

void ShaperBank::Process (float* const* channels, int numSamples)
{
    if (numChannels == 0 || numSamples <= 0)
        return;
    // The oversamplers were set up for maxBlockSize; samples beyond it are left as they came in.
    numSamples = std::min (numSamples, maxBlockSize);
    const int k = Choice (oversamplingChoice, kNumOversamplers);
    if (k != current)
    {
        current = k;
        prepareShapers();
    }
    juce::dsp::AudioBlock<float> block (channels, numChannels, (size_t) numSamples);
    auto& oversampler = *oversamplers[(size_t) current];
    // The up-sampled block lives inside the oversampler, so shaping it in place is what
    // processSamplesDown later filters back into the caller's channels.
    auto up = oversampler.processSamplesUp (block);
    auto& form = families[(size_t) Choice (familyChoice, (int) families.size())][(size_t) Choice (antiAliasingChoice, kNumForms)];
    for (size_t c = 0; c < numChannels; ++c)
        form[c]->process (up.getChannelPointer (c), (int) up.getNumSamples());
    oversampler.processSamplesDown (block);
}
} // namespace strumvex
