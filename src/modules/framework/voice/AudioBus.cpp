/*
 * Holds one block of audio in one of several layouts and converts it when another is asked for.
 * layout tells which buffer is current; the others are kept and may hold older samples. MakeMono
 * and MakeStereo read the old layout's buffer first and switch layout last, while GetMono and
 * CopyTo leave this bus unchanged. Counts pass through Limited before they bound a loop over
 * samples. The two decay functions supply the per-sample factor that FadeIn multiplies by.
 */
#include "modules/framework/voice/AudioBus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
int Limited (int count)
{
    // The counts are plain public fields, so a value that does not fit the buffers is cut here:
    // 300 gives 256 and -1 gives 0.
    return std::clamp (count, 0, kMaxBlockSamples);
}
} // namespace

void HexAudioBlock::Clear()
{
    for (auto& block : channels)
    {
        std::fill (std::begin (block.left), std::end (block.left), 0.0f);
        std::fill (std::begin (block.right), std::end (block.right), 0.0f);
    }
    std::fill (std::begin (stringNotes), std::end (stringNotes), 0.0f);
    std::fill (std::begin (channelShifts), std::end (channelShifts), 0.0f);
    // A gain is neutral at 1, unlike the notes and shifts, which are neutral at 0.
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
        // The factor is the n-th root of 10000, so the gain would reach 1 just after the last
        // sample. For n = 4 it is 10, and the samples are scaled by 0.0001, 0.001, 0.01 and 0.1.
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

void HexAudioBlock::FadeOut()
{
    for (auto& block : channels)
    {
        double gain = 1.0;
        for (int i = 0, n = Limited (block.count); i < n; ++i)
        {
            // Multiplying before use means even the first sample is reduced. The fade does not
            // adapt to the block length: 128 samples end at about 0.0054, shorter blocks end
            // louder.
            gain *= 0.96;
            block.left[i] = (float) (block.left[i] * gain);
            block.right[i] = (float) (block.right[i] * gain);
        }
    }
}

void HexAudioBlock::ApplyGain (float gain)
{
    // Changes the samples themselves; the masterGain and channelGains requests stay as they are.
    for (auto& block : channels)
        for (int i = 0, n = Limited (block.count); i < n; ++i)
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

MonoBlock& AudioBus::MakeMono()
{
    if (mono == nullptr)
    {
        mono = std::make_unique<MonoBlock>();
        // count is set only when the buffer is created; a reused buffer keeps the count it has.
        mono->count = BlockLength();
    }
    switch (layout)
    {
        case kStrings:
            if (strings != nullptr)
                MixStringsToMono (*strings, mono->samples);
            break;
        case kStereo:
            // The sides are summed, not averaged: 0.5 and 0.5 give 1.0.
            if (stereo != nullptr)
                for (int i = 0, count = Limited (stereo->count); i < count; ++i)
                    mono->samples[i] = stereo->left[i] + stereo->right[i];
            break;
        default:
            // None and the deep layout leave the block as it was.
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
                // Both sides get the full mono level: 0.5 becomes 0.5 left and 0.5 right, which
                // MakeMono would sum to 1.0.
                std::copy_n (mono->samples, n, out.left);
                std::copy_n (mono->samples, n, out.right);
            }
            break;
        case kStrings:
            // left is the accumulator for all eight channels, so it must start at zero. It is then
            // copied to right, so both sides carry the same mix and the left/right pairing of the
            // channels is gone.
            std::fill (std::begin (out.left), std::end (out.left), 0.0f);
            std::fill (std::begin (out.right), std::end (out.right), 0.0f);
            if (strings != nullptr)
                for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
                {
                    const float* channel = strings->Channel (c);
                    for (int i = 0; i < n; ++i)
                        out.left[i] += channel[i];
                }
            std::copy_n (out.left, Limited (out.count), out.right);
            break;
        case kDeep:
            std::fill (std::begin (out.left), std::end (out.left), 0.0f);
            std::fill (std::begin (out.right), std::end (out.right), 0.0f);
            break;
        // A stereo bus keeps its samples; a bus without a layout gets whatever the buffer already
        // held.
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
        // A new block's channelGains start at 0. This sets them to 1 even when layout already says
        // strings and the test below returns early.
        strings->Clear();
    }
    if (layout == kStrings)
        return *strings;
    layout = kStrings;
    strings->Clear();
    return *strings;
}

void AudioBus::Silence()
{
    switch (layout)
    {
        case kMono:
            if (mono != nullptr)
                std::fill (std::begin (mono->samples), std::end (mono->samples), 0.0f);
            break;
        case kStereo:
            if (stereo != nullptr)
            {
                std::fill (std::begin (stereo->left), std::end (stereo->left), 0.0f);
                std::fill (std::begin (stereo->right), std::end (stereo->right), 0.0f);
            }
            break;
        case kStrings:
            // Besides the audio, this resets the notes, shifts and gains that modules have
            // requested.
            if (strings != nullptr)
                strings->Clear();
            break;
        default:
            break;
    }
}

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
        // Reached for no layout and the deep one, and also when the current layout's buffer is
        // missing.
        std::fill_n (out, n, 0.0f);
    }
}

void AudioBus::CopyTo (AudioBus& destination) const
{
    switch (layout)
    {
        case kDeep:
            return;
        case kStrings:
        {
            // Called before the null test, so destination ends in the strings layout even when
            // this bus has no strings buffer.
            HexAudioBlock& out = destination.MakeStrings();
            if (strings == nullptr)
                return;
            for (int b = 0; b < 4; ++b)
            {
                // Whole arrays are copied, whatever the block counts say. Apart from the audio
                // only stringNotes follows; frames, counts, gains and shifts remain the
                // destination's own.
                std::copy (std::begin (strings->channels[b].left), std::end (strings->channels[b].left), out.channels[b].left);
                std::copy (std::begin (strings->channels[b].right), std::end (strings->channels[b].right), out.channels[b].right);
            }
            std::copy (std::begin (strings->stringNotes), std::end (strings->stringNotes), out.stringNotes);
            return;
        }
        case kStereo:
        {
            // MakeStereo is not used here, as it would first convert audio that is about to be
            // overwritten.
            if (destination.stereo == nullptr)
            {
                destination.stereo = std::make_unique<StereoBlock>();
                destination.stereo->count = destination.BlockLength();
            }
            destination.layout = kStereo;
            StereoBlock& out = *destination.stereo;
            std::fill (std::begin (out.left), std::end (out.left), 0.0f);
            std::fill (std::begin (out.right), std::end (out.right), 0.0f);
            if (stereo != nullptr)
            {
                // The shorter block decides: 128 samples copied into a 256-sample bus leave
                // samples 128 to 255 silent from the fill above.
                const int n = std::min (BlockLength(), destination.BlockLength());
                std::copy_n (stereo->left, n, out.left);
                std::copy_n (stereo->right, n, out.right);
            }
            return;
        }
        default:
        {
            if (destination.mono == nullptr)
            {
                destination.mono = std::make_unique<MonoBlock>();
                destination.mono->count = destination.BlockLength();
            }
            // For a bus without a layout GetMono writes zeros, so destination becomes silent mono.
            GetMono (destination.mono->samples);
            destination.layout = kMono;
            return;
        }
    }
}

void MixStringsToMono (const HexAudioBlock& block, float* out)
{
    // Only frames samples are zeroed before the sums are added, so no block's count may exceed
    // frames; beyond it the sum would land on whatever out held.
    std::fill_n (out, Limited (block.frames), 0.0f);
    for (const auto& pair : block.channels)
        for (int i = 0, n = Limited (pair.count); i < n; ++i)
            out[i] += pair.left[i] + pair.right[i];
}

double DecayInXSteps (double target, double steps)
{
    // Tested before the logarithm is taken; the same test in DecayInXStepsFromLog keeps a zero
    // steps out of the division.
    if (steps < 0.0001)
        return target;
    return DecayInXStepsFromLog (target, std::log (target), steps);
}

double DecayInXStepsFromLog (double target, double logTarget, double steps)
{
    if (steps < 0.0001)
        return target;
    // For target 10000 and 4 steps this is 9.2103 / 4 = 2.3026, which gives a factor of 10.
    const double exponent = logTarget / steps;
    if (exponent > 20.0)
        return 485165195.41;
    const double d = std::exp (exponent);
    if (std::isnormal (d))
        return d;
    // A target of 0 has a logarithm of minus infinity, so the factor comes out as 0 and stays 0. A
    // negative target gives NaN, which ends as 0.0001.
    return target == 0.0 ? 0.0 : 0.0001;
}
} // namespace strumvex
