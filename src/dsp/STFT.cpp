/*
 * Builds analysis windows and turns a sliding history into magnitude spectra. PushSamples moves
 * historyStart forward and writes the scaled samples at the window's end; GetLevel and
 * ZeroPaddedTransform read windowLength samples from historyStart. Since a sharing STFT may
 * overwrite the transform's input, each transform refills its windowed part first.
 */
#include "dsp/STFT.h"

#include "dsp/SignalHelpers.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

namespace strumvex
{

std::unique_ptr<float[]> MakeWindow (int type, uint32_t length)
{
    auto w = std::make_unique<float[]> (length);
    const double W = (double) length;
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (uint32_t i = 0; i < length; ++i)
    {
        const double n = (double) i;
        double v = 1.0;
        switch (type)
        {
            case 6:
            {
                // For W = 1000, P is 1199: the peak lies near n = 599.5 and the last sample is n =
                // 999.
                const double P = (double) std::lround (1.2 * W) - 1.0;
                v = 0.35875 - 0.48829 * std::cos (twoPi * n / P) + 0.14128 * std::cos (2.0 * twoPi * n / P)
                    - 0.01168 * std::cos (3.0 * twoPi * n / P);
                break;
            }
            case 7:
            {
                // The peak is at n = W / 2, half a sample later than code 8's centre; the first
                // value is exp(-1), about 0.37.
                const double d = 2.0 * n - W;
                v = std::exp (-(d * d) / (W * W));
                break;
            }
            case 8:
            {
                const double M = (W - 1.0) / 2.0;
                // A one-sample window has no width: its single value is the centre's.
                v = M > 0.0 ? 1.0 - ((n - M) / M) * ((n - M) / M) : 1.0;
                break;
            }
            default:
                break;
        }
        w[i] = (float) v;
    }
    return w;
}

PaddedTransform::PaddedTransform (uint32_t F, int kind) : fft (FFT::Create ((int) F, kind)), input (F) {}

STFT::STFT (uint32_t W, uint32_t F, int type, bool kind, std::shared_ptr<PaddedTransform> shared)
    : windowType (type), windowLength (W), fftSize (F), window (MakeWindow (type, W)), history (W + historySlack)
{
    assert (type >= 0 && W <= F);
    if (shared != nullptr && shared->input.count == F)
        transform = std::move (shared);
    else
        transform = std::make_shared<PaddedTransform> (F, kind ? 1 : 0);
}

STFT::~STFT() = default;

float STFT::GetLevel() const { return Rms (GetSamples(), (int) windowLength); }

void STFT::PushSamples (const float* samples, uint32_t n, float gain)
{
    if (n > windowLength)
    {
        samples += n - windowLength;
        n = windowLength;
    }
    if (n == 0)
        return;
    float* h = history.data;
    // With a window of 1024, a buffer of 3072 and blocks of 128, sixteen pushes bring historyStart
    // to 2048; the next would end at 3200, so the newest 896 samples move to the front. Source and
    // destination can overlap, hence memmove.
    if (historyStart + windowLength + n > history.count)
    {
        // Only at the buffer's end: the window's older part goes back to its start.
        std::memmove (h, h + historyStart + n, (size_t) (windowLength - n) * sizeof (float));
        historyStart = 0;
    }
    else
        historyStart += n;
    // Gain touches only the new samples; older ones keep the gain they were pushed with.
    float* tail = h + historyStart + (windowLength - n);
    for (uint32_t i = 0; i < n; ++i)
        tail[i] = samples[i] * gain;
}

void STFT::ZeroPaddedTransform (float* output, int bins)
{
    // A 2048-point transform yields at most 1024 bins, leaving out the one at half the sample
    // rate; a negative count becomes 0.
    bins = std::clamp (bins, 0, (int) fftSize / 2);
    PaddedTransform& t = *transform;
    if (t.fft == nullptr)
    {
        std::fill (output, output + bins, 0.0f);
        return;
    }
    // The padding past the window is not read (it may hold a longer window of a sharing STFT).
    float* x = t.input.data;
    for (uint32_t i = 0; i < windowLength; ++i)
        x[i] = window[i] * history.data[historyStart + i];
    t.fft->ForwardMagnitudes (x, output, bins, windowLength);
}

} // namespace strumvex
