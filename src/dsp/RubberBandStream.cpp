#include "dsp/RubberBandStream.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace strumvex
{
RubberBandStream::RubberBandStream (int, int rate) : sampleRate (rate)
{
    using RB = RubberBand::RubberBandStretcher;
    stretcher = std::make_unique<RB> ((size_t) std::max (rate, 1), 1,
                                      RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionEngineFiner
                                          | RB::OptionWindowShort | RB::OptionPitchHighConsistency,
                                      1.0, 1.0);
    stretcher->setMaxProcessSize (kBlockLength);
    // The stretcher keeps about twice its start delay inside before its output keeps pace; the
    // cushion covers that and the swing of pitch changes, in whole blocks.
    latency = (int) stretcher->getStartDelay() * 2 + 2 * kBlockLength;
    const auto plain = scratchResponse();
    growResampler();
    grownDelay = delayBetween (plain, scratchResponse());
    Reset();
}

RubberBandStream::~RubberBandStream() = default;

void RubberBandStream::Reset()
{
    stretcher->reset();
    stretcher->setPitchScale (pitchScale);
    fifo.Clear();
    silenceOwed = latency - grownDelay;
    underruns = 0;
}

void RubberBandStream::Process (const float* block, float semitones)
{
    const double scale = std::pow (2.0, (double) std::clamp (semitones, -12.0f, 12.0f) / 12.0);
    if (scale != pitchScale)
    {
        pitchScale = scale;
        stretcher->setPitchScale (scale);
    }
    stretcher->process (&block, kBlockLength, false);
    drain (nullptr);
}

void RubberBandStream::ReadBlock (float* block)
{
    if (silenceOwed > 0)
    {
        const int n = std::min (silenceOwed, kBlockLength);
        std::fill_n (block, n, 0.0f);
        silenceOwed -= n;
        if (n == kBlockLength)
            return;
        if (! fifo.Pop (block + n, kBlockLength - n))
            std::fill_n (block + n, kBlockLength - n, 0.0f);
        return;
    }
    if (! fifo.Pop (block, kBlockLength))
    {
        std::fill_n (block, kBlockLength, 0.0f);
        ++underruns;
    }
}
void RubberBandStream::growResampler()
{
    // The resampler (its ratio is the inverse pitch ratio) keeps two states and moves to the other
    // at each change of ratio. An octave up needs the longest buffer, and a state taking a ratio makes
    // its buffer at least as long as the other's; the two scales after it are ratios whose nearest
    // fractions (denominators up to 96000 / ratio) have the largest numerator, 96001, the most filter
    // phases any ratio in the octave range needs. After enough input for the resampler to run, each
    // state meets both.
    const float silence[kBlockLength] {};
    const float* in = silence;
    stretcher->reset();
    for (const double scale : { 1.0, 1.0, 1.0, 2.0, 0.9000009937445097, 0.7781064835892223, 1.0 })
    {
        stretcher->setPitchScale (scale);
        for (int b = 0; b < 8; ++b)
        {
            stretcher->process (&in, kBlockLength, false);
            drain (nullptr);
        }
    }
}

std::vector<float> RubberBandStream::scratchResponse()
{
    // A burst of noise from a fixed seed, then silence until its shifted output has left.
    stretcher->reset();
    stretcher->setPitchScale (1.0);
    std::vector<float> out;
    uint32_t seed = 12345;
    float block[kBlockLength];
    const float* in = block;
    for (int b = 0; b < 48; ++b)
    {
        for (float& v : block)
        {
            seed = seed * 1664525u + 1013904223u;
            v = b < 4 ? (float) (seed >> 8) / (float) (1u << 24) - 0.5f : 0.0f;
        }
        stretcher->process (&in, kBlockLength, false);
        drain (&out);
    }
    return out;
}

void RubberBandStream::drain (std::vector<float>* into)
{
    for (int available = stretcher->available(); available > 0; available = stretcher->available())
    {
        float* out = drained.data();
        const auto got = (int) stretcher->retrieve (&out, (size_t) std::min (available, (int) drained.size()));
        if (got <= 0)
            break;
        if (into != nullptr)
            into->insert (into->end(), drained.begin(), drained.begin() + got);
        else
            fifo.Push (drained.data(), got);
    }
}

int RubberBandStream::delayBetween (const std::vector<float>& before, const std::vector<float>& after)
{
    int best = 0;
    double bestSum = 0.0;
    for (int d = 0; d < 2 * kBlockLength; ++d)
    {
        double sum = 0.0;
        for (size_t i = 0; i + (size_t) d < after.size() && i < before.size(); ++i)
            sum += (double) before[i] * (double) after[i + (size_t) d];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = d;
        }
    }
    return best;
}
} // namespace strumvex
