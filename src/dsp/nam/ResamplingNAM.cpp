/*
 * Runs a model at its own rate inside an engine that works at another. ResampleBridge pushes a
 * block into one converter, hands what comes out to the model in chunks through the callback and
 * pulls the result from a second converter; ResamplingNAM adds start-up and enforces the call
 * order. Reset must follow a change of rate or a larger block, and each Process needs a completion
 * before the next one.
 */
#include "dsp/nam/ResamplingNAM.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace nam_resampling
{
namespace
{
double RateOf (double rate) { return rate > 0.0 ? rate : 48000.0; }
} // namespace

ResampleBridge::ResampleBridge (double rate) : modelRate (RateOf (rate)) {}

void ResampleBridge::Reset (double rate, int block)
{
    // Unchanged settings keep the converters and their phases, so the pre-population still counts
    // and only the stored audio is silenced.
    if (up != nullptr && rate == externalRate && block == maximumBlock)
    {
        std::fill (inputBuffer.begin(), inputBuffer.end(), 0.0f);
        std::fill (modelInput.begin(), modelInput.end(), 0.0f);
        std::fill (modelOutput.begin(), modelOutput.end(), 0.0f);
        up->ClearRing();
        down->ClearRing();
        return;
    }
    externalRate = rate;
    ratioUp = rate / modelRate;
    ratioDown = modelRate / rate;
    maximumBlock = block;
    modelBlock = (int) std::ceil (block / ratioUp);
    // Room for the pre-population as well, whatever the block size.
    const size_t room = (size_t) std::max (modelBlock, 64);
    inputBuffer.assign ((size_t) std::max (block, 1), 0.0f);
    modelInput.assign (room, 0.0f);
    modelOutput.assign (room, 0.0f);
    modelInputPointer[0] = modelInput.data();
    modelOutputPointer[0] = modelOutput.data();
    up = std::make_unique<RateConverter> (rate, modelRate);
    down = std::make_unique<RateConverter> (modelRate, rate);

    // Silence fills both converters in advance, so that the first block can already return its
    // full length. With the engine at 44100 and the model at 48000, down needs d = 15 samples, and
    // up needs 27 zeros to produce them.
    const int d = std::min (down->InputsRequired (1), (int) room);
    prePopulation = up->InputsRequired (d);
    for (int i = 0; i < prePopulation; ++i)
        up->Push (0.0f);
    up->Produce (modelInput.data(), d);
    for (int i = 0; i < d; ++i)
        down->Push (0.0f);
}

void ResampleBridge::ProcessBlock (const float* x, float* y, int n, const ModelCallback& callback)
{
    // All of x is consumed before y is written, so the two may be the same buffer.
    for (int i = 0; i < n; ++i)
        up->Push (x[i]);
    const int q = std::min ((int) std::ceil (n / ratioUp), (int) modelInput.size());
    // A round yields at most q samples, so a block may take several, each passed on before
    // modelInput is overwritten. k is 0 only when q is 0, and the break then prevents an endless
    // loop.
    while (up->InputsRequired (1) == 0)
    {
        const int k = up->Produce (modelInput.data(), q);
        if (k == 0)
            break;
        callback (modelInputPointer, modelOutputPointer, k);
        for (int i = 0; i < k; ++i)
            down->Push (modelOutput[(size_t) i]);
    }
    const int k2 = down->Produce (y, n);
    if (k2 < n)
    {
        std::cerr << "Did not yield enough samples (" << k2 << ") to provide the required output buffer (expected" << n
                  << ")! Filling with last sample..." << std::endl;
        const float last = k2 > 0 ? y[k2 - 1] : 0.0f;
        std::fill (y + k2, y + n, last);
    }
    up->Rebase();
    down->Rebase();
}
} // namespace nam_resampling

ResamplingNAM::ResamplingNAM (std::unique_ptr<nam::DSP> wrapped, double externalRate)
    : nam::DSP (externalRate),
      model (std::move (wrapped)),
      modelRate (model->ModelSampleRate() > 0.0 ? model->ModelSampleRate() : 48000.0),
      bridge (modelRate)
{
    callback = [this] (float** in, float** out, int n) {
        model->Process (in[0], out[0], n);
        model->CompleteBlock (n);
    };
    if (model->KnowsLoudness())
        StoreLoudness (model->Loudness());
    Reset (externalRate, 2048);
}

ResamplingNAM::~ResamplingNAM() = default;

void ResamplingNAM::Reset (double rate, int maximum)
{
    SetExpectedSampleRate (rate);
    maxBlockSize = maximum;
    bridge.Reset (rate, maximum);
    // The largest block in model samples, rounded up: 2048 at 44100 with a model at 48000 gives
    // 2230.
    const int m = (int) std::ceil (maximum / (rate / modelRate));
    warmUp.assign ((size_t) std::max (m, 1), 0.0f);
    model->Process (warmUp.data(), warmUp.data(), m);
    model->CompleteBlock (m);
    complete = true;
}

void ResamplingNAM::Prewarm()
{
    model->Prewarm();
}

void ResamplingNAM::Process (float* input, float* output, int n)
{
    if (! complete || n > maxBlockSize)
        throw std::runtime_error ("NAM Resampling error");
    if (ModelSampleRate() != modelRate)
        bridge.ProcessBlock (input, output, n, callback);
    else
    {
        model->Process (input, output, n);
        model->CompleteBlock (n);
    }
    lastFrames = n;
    complete = false;
}

void ResamplingNAM::CompleteBlock (int n)
{
    // The wrapped model was already completed inside Process, so this only checks that n matches
    // that block and admits the next one.
    if (complete || n != lastFrames)
        throw std::runtime_error ("NAM Resampling error");
    complete = true;
}
