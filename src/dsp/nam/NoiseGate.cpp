/*
 * Follows the power of channel 0, turns it into a reduction in dB per sample and scales the audio
 * by it. Trigger::Process works out the reduction and pushes it to the registered Gain listeners,
 * which convert it to linear factors for Gain::Process to multiply in. For a block to get its own
 * gains, both parts must be prepared and the trigger must run before the gain.
 */
#include "dsp/nam/NoiseGate.h"

#include <algorithm>
#include <cmath>

namespace dsp::noise_gate
{
namespace
{
constexpr double floorDb = -120.0;

void Size (std::vector<std::vector<float>>& buffers, std::vector<float*>& pointers, int channels, int frames)
{
    buffers.assign ((size_t) std::max (channels, 0), std::vector<float> ((size_t) std::max (frames, 0)));
    pointers.resize (buffers.size());
    for (size_t c = 0; c < buffers.size(); ++c)
        pointers[c] = buffers[c].data();
}

// The channels and frames of a call that the prepared buffers hold.
int held (int asked, size_t prepared)
{
    return std::clamp (asked, 0, (int) prepared);
}
} // namespace

void Trigger::AddListener (Gain* listener)
{
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void Trigger::Prepare (int channels, int maxFrames)
{
    Size (copy, copyPointers, channels, maxFrames);
    reductionDb.assign ((size_t) std::max (maxFrames, 0), 0.0f);
}

float** Trigger::Process (float** inputs, int channels, int frames)
{
    frames = held (frames, reductionDb.size());
    channels = held (channels, copy.size());
    if (channels == 0)
        frames = 0;
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double alpha = std::exp (-1.0 / (std::max (p.time, 1e-6) * fs));
    // Steps in dB per sample that cross the whole 120 dB range in the set time: 0.005 s at 48 kHz
    // gives 120 / 240 = 0.5 dB.
    const double openStep = -floorDb / (std::max (p.openTime, 1e-6) * fs);
    const double closeStep = -floorDb / (std::max (p.closeTime, 1e-6) * fs);
    const int holdSamples = (int) (p.holdTime * fs);
    const double ratio = p.ratio > 0.0 ? p.ratio : 1.0;
    for (int i = 0; i < frames; ++i)
    {
        const double x = inputs[0][i];
        level = alpha * level + (1.0 - alpha) * x * x;
        const double levelDb = 10.0 * std::log10 (level + 1e-30);
        // With threshold -80 and ratio 0.1, a level of -90 dB gives -10 * 9 = -90 dB; -100 dB
        // would give -180 and is limited to -120.
        const double target = levelDb >= p.threshold ? 0.0 : std::max (floorDb, (levelDb - p.threshold) * (1.0 / ratio - 1.0));
        // An opening or steady gate re-arms the hold, so closing starts only after holdSamples
        // samples in a row with the target below the current reduction.
        if (target >= reduction)
        {
            reduction = std::min (target, reduction + openStep);
            holdLeft = holdSamples;
        }
        else if (holdLeft > 0)
            --holdLeft;
        else
            reduction = std::max (target, reduction - closeStep);
        reductionDb[(size_t) i] = (float) reduction;
    }
    for (int c = 0; c < channels; ++c)
        std::copy (inputs[c], inputs[c] + frames, copy[(size_t) c].begin());
    for (Gain* g : listeners)
        g->SetGainReductionDb (reductionDb, frames);
    return copyPointers.data();
}

void Gain::Prepare (int channels, int maxFrames)
{
    Size (output, outputPointers, channels, maxFrames);
    gains.assign ((size_t) std::max (maxFrames, 0), 1.0f);
    available = 0;
}

void Gain::SetGainReductionDb (const std::vector<float>& values, int frames)
{
    frames = std::min (held (frames, gains.size()), (int) values.size());
    // At the -120 dB floor the factor is exactly 0, so a fully closed gate is silent; -20 dB gives
    // 0.1.
    for (int i = 0; i < frames; ++i)
        gains[(size_t) i] = values[(size_t) i] <= floorDb ? 0.0f : (float) std::pow (10.0, values[(size_t) i] / 20.0);
    available = frames;
}

float** Gain::Process (float** inputs, int channels, int frames)
{
    channels = held (channels, output.size());
    frames = channels == 0 ? 0 : held (frames, output[0].size());
    // Frames beyond the last handed reduction pass at unity gain.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            output[(size_t) c][(size_t) i] = inputs[c][i] * (i < available ? gains[(size_t) i] : 1.0f);
    return outputPointers.data();
}
} // namespace dsp::noise_gate
