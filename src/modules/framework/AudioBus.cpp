/*
 * Holds one block of audio as mono, stereo or per-string channels and converts between these on
 * demand. The layout field says which buffer holds the current audio: a Make call creates its
 * buffer on first use, fills it from the current one where a conversion exists, then switches the
 * layout, so the source must be read before the switch. GetMono instead copies a mono mix out and
 * leaves the bus unchanged. Lengths are clamped to the fixed buffer size before they bound a
 * conversion loop.
 */
#include "modules/framework/AudioBus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
int Limited (int count)
{
    return std::clamp (count, 0, kMaxBlockSamples);
}
} // namespace

// Silences the full capacity of each channel, not just the part in use, and returns gains to 1 and
// notes and shifts to 0. The counts, frames and shiftPending keep their values, which is why
// MakeStrings sets them itself.
void HexAudioBlock::Clear()
{
    for (auto& block : channels)
    {
        std::fill (std::begin (block.left), std::end (block.left), 0.0f);
        std::fill (std::begin (block.right), std::end (block.right), 0.0f);
    }
    std::fill (std::begin (stringNotes), std::end (stringNotes), 0.0f);
    std::fill (std::begin (channelShifts), std::end (channelShifts), 0.0f);
    std::fill (std::begin (channelGains), std::end (channelGains), 1.0f);
    masterGain = 1.0f;
    globalShift = 0.0f;
}

void HexAudioBlock::FadeIn()
{
    for (auto& block : channels)
    {
        const int n = Limited (block.count);
        if (n == 0)
            continue;
        // The gain grows by the same ratio per sample, from 0.0001 to 1 just after the last one.
        // With n = 4, q is 10 and the samples are scaled by 0.0001, 0.001, 0.01 and 0.1.
        const double q = DecayInXSteps (10000.0, n);
        double gain = 0.0001;
        for (int i = 0; i < n; ++i)
        {
            block.left[i] = (float) (block.left[i] * gain);
            block.right[i] = (float) (block.right[i] * gain);
            gain *= q;
        }
    }
}

// Scales the samples themselves over the whole capacity, whatever the count, and leaves masterGain
// and channelGains alone.
void HexAudioBlock::ApplyGain (float gain)
{
    for (auto& block : channels)
        for (int i = 0; i < kMaxBlockSamples; ++i)
        {
            block.left[i] *= gain;
            block.right[i] *= gain;
        }
}

AudioBus::~AudioBus()
{
    layout = kNone;
}

int AudioBus::BlockLength() const
{
    return Limited (sampleCount);
}

// A bus that is already mono comes back with its samples untouched. The first call allocates the
// block; later calls reuse it.
MonoBlock& AudioBus::MakeMono()
{
    if (mono == nullptr)
    {
        mono = std::make_unique<MonoBlock>();
        mono->count = BlockLength();
    }
    const int n = BlockLength();
    switch (layout)
    {
        case kStrings:
            if (strings != nullptr)
                MixStringsToMono (*strings, mono->samples);
            break;
        case kStereo:
            if (stereo != nullptr)
                for (int i = 0, count = Limited (stereo->count); i < count; ++i)
                    mono->samples[i] = stereo->left[i] + stereo->right[i];
            // The sides are summed, not averaged: 0.25 and 0.5 give 0.75. Mono audio of 0.25 taken
            // to stereo and back therefore reads 0.5.
            break;
        case kDeep:
            std::fill_n (mono->samples, n, 0.0f);
            break;
        default:
            break;
    }
    layout = kMono;
    return *mono;
}

StereoBlock& AudioBus::MakeStereo()
{
    if (stereo == nullptr)
    {
        stereo = std::make_unique<StereoBlock>();
        stereo->count = BlockLength();
    }
    const int n = BlockLength();
    auto& out = *stereo;
    switch (layout)
    {
        case kMono:
            if (mono != nullptr)
            {
                std::copy_n (mono->samples, n, out.left);
                std::copy_n (mono->samples, n, out.right);
            }
            break;
        case kStrings:
            // The strings are added onto the left side, so it has to start from 0; if there is no
            // string block, the result is silence.
            std::fill (std::begin (out.left), std::end (out.left), 0.0f);
            std::fill (std::begin (out.right), std::end (out.right), 0.0f);
            if (strings != nullptr)
                for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
                {
                    const float* channel = strings->Channel (c);
                    for (int i = 0; i < n; ++i)
                        out.left[i] += channel[i];
                }
            // The strings carry no panning here: the finished left sum becomes the right side too,
            // so this copy must follow the whole mixing loop.
            std::copy_n (out.left, Limited (out.count), out.right);
            break;
        case kDeep:
            std::fill (std::begin (out.left), std::end (out.left), 0.0f);
            std::fill (std::begin (out.right), std::end (out.right), 0.0f);
            break;
        default:
            break;
    }
    layout = kStereo;
    return out;
}

HexAudioBlock& AudioBus::MakeStrings()
{
    if (strings == nullptr)
    {
        strings = std::make_unique<HexAudioBlock>();
        strings->frames = BlockLength();
        for (auto& block : strings->channels)
            block.count = BlockLength();
        strings->shiftPending = 0;
        strings->Clear();
    }
    // A bus already in this layout keeps its string audio. Coming from another layout the block is
    // cleared instead, so earlier mono or stereo audio is not carried into the strings.
    if (layout == kStrings)
        return *strings;
    layout = kStrings;
    strings->Clear();
    return *strings;
}

// The caller's buffer must hold BlockLength() floats, and exactly that many are overwritten. A
// layout with no matching buffer gives silence, so the caller never reads leftover data.
void AudioBus::GetMono (float* out) const
{
    const int n = BlockLength();
    if (layout == kMono && mono != nullptr)
    {
        std::copy_n (mono->samples, n, out);
    }
    else if (layout == kStereo && stereo != nullptr)
    {
        for (int i = 0; i < n; ++i)
            out[i] = stereo->left[i] + stereo->right[i];
    }
    else if (layout == kStrings && strings != nullptr)
    {
        std::fill_n (out, n, 0.0f);
        for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
        {
            const float* channel = strings->Channel (c);
            for (int i = 0; i < n; ++i)
                out[i] += channel[i];
        }
    }
    else
    {
        std::fill_n (out, n, 0.0f);
    }
}

// Overwrites out rather than adding to it. The length comes from the block's own frames, so out
// needs room for that many samples, up to kMaxBlockSamples.
void MixStringsToMono (const HexAudioBlock& block, float* out)
{
    const int n = Limited (block.frames);
    std::fill_n (out, n, 0.0f);
    for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
    {
        const float* channel = block.Channel (c);
        for (int i = 0; i < n; ++i)
            out[i] += channel[i];
    }
}

// Returns the factor that, multiplied in steps times, reaches target, that is target^(1 / steps).
// The target must be above 0 for the logarithm.
double DecayInXSteps (double target, double steps)
{
    const double exponent = std::log (target) / steps;
    // Caps the factor at about e^20, which also catches steps of 0 with a target above 1, where
    // the exponent is infinite. FadeIn stays below the cap: ln 10000 is 9.21 even for one step.
    if (exponent > 20.0)
        return 485165195.41;
    return std::exp (exponent);
}
} // namespace strumvex
