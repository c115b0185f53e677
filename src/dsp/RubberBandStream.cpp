#include "dsp/RubberBandStream.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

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
    Reset();
}

RubberBandStream::~RubberBandStream() = default;

void RubberBandStream::Reset()
{
    stretcher->reset();
    stretcher->setPitchScale (pitchScale);
    fifo.Clear();
    silenceOwed = latency;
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
    for (int available = stretcher->available(); available > 0; available = stretcher->available())
    {
        float* out = drained.data();
        const auto got = (int) stretcher->retrieve (&out, (size_t) std::min (available, (int) drained.size()));
        if (got <= 0)
            break;
        fifo.Push (drained.data(), got);
    }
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
} // namespace strumvex
