/*
 * Computes real transforms of one fixed size N, with the results unpacked as magnitudes, frequency
 * offsets or half-complex arrays. Construction reports failure through valid() instead of
 * throwing, and the public operations return without touching their outputs when it is false. The
 * transforms share the object's spectrum and work buffers, so a later one overwrites the spectrum
 * an earlier one left, the inverse included, and concurrent calls on one object would corrupt each
 * other.
 */
#include "dsp/PFFFT.h"

#include "dsp/ComplexQuotient.h"
#include "dsp/SignalHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "Infinite and not-a-number results are part of these decisions: build without fast-math."
#endif

namespace strumvex
{

PFFFT::PFFFT (int size, FFTCoreKernel kernel)
{
    setup = FFTCoreNewSetup (size, 0, kernel);
    if (setup == nullptr)
        return;
    N = (uint32_t) size;
    try
    {
        spectrum = AlignedFloatBuffer (N);
        work = AlignedFloatBuffer (N);
    }
    catch (const std::bad_alloc&)
    {
        // Both buffers are emptied when either allocation throws, so a half-built object is not
        // mistaken for a usable one.
        spectrum = AlignedFloatBuffer();
        work = AlignedFloatBuffer();
    }
}

PFFFT::~PFFFT()
{
    spectrum = AlignedFloatBuffer();
    work = AlignedFloatBuffer();
    FFTCoreDestroySetup (setup);
}

FFT* FFT::Create (int size, int /*kind*/)
{
    // The nothrow form covers the object itself and valid() covers its setup and buffers, so
    // callers have a single null to check for.
    auto* fft = new (std::nothrow) PFFFT (size);
    if (fft != nullptr && ! fft->valid())
    {
        delete fft;
        fft = nullptr;
    }
    return fft;
}

void PFFFT::forward (const float* input)
{
    FFTCoreTransformOrdered (setup, input, spectrum.data, work.data, 0);
}

void PFFFT::magnitudesFromSpectrum (float* magnitudes, int count) const
{
    // Bin 0 holds the real DC and Nyquist values in its two floats.
    const float* s = spectrum.data;
    // Bin k lies at floats 2k and 2k + 1, so the run from bin 1 starts at s + 2. The count must be
    // at least 1, since magnitudes[0] is written regardless.
    TwiceMagnitudes (s + 2, count - 1, magnitudes + 1);
    magnitudes[0] = 2.0f * std::fabs (s[0]);
}

void PFFFT::ForwardMagnitudes (const float* input, float* magnitudes, int count, uint32_t nonzero)
{
    if (! valid() || input == nullptr)
        return;
    // Magnitudes do not need the bins in order: they are taken from the core's own layout, worked out only
    // for the bins asked for (without outputs, for all of them).
    FFTCoreForwardForMagnitudes (setup, input, nonzero, spectrum.data, work.data, magnitudes != nullptr ? count : (int) N / 2);
    if (magnitudes != nullptr)
        FFTCoreTwiceMagnitudes (setup, spectrum.data, magnitudes, count);
}

void PFFFT::ForwardMagnitudesAndOffsets (const AlignedFloatBuffer& input, float* magnitudes, float* offsets,
                                         int count)
{
    if (! valid() || input.data == nullptr || input.count < N)
        return;
    // The offsets compare neighbouring bins, so this path needs the ordered spectrum, unlike
    // ForwardMagnitudes.
    forward (input.data);
    // With at most N/2 bins asked for, k + 1 reaches no further than bin N/2, which the lambda
    // below handles.
    count = std::clamp (count, 0, (int) N / 2);
    if (count == 0)
        return;
    if (magnitudes != nullptr)
        magnitudesFromSpectrum (magnitudes, count);
    if (offsets == nullptr)
        return;

    const float* s = spectrum.data;
    const int half = (int) N / 2;
    // Bin -1 mirrors bin 1 (real input); bin N/2 is real and sits in the second float.
    auto bin = [&] (int k, float& re, float& im) {
        if (k == 0)
        {
            re = s[0];
            im = 0.0f;
        }
        else if (k == half)
        {
            re = s[1];
            im = 0.0f;
        }
        else if (k < 0)
        {
            re = s[2];
            im = -s[3];
        }
        else
        {
            re = s[2 * k];
            im = s[2 * k + 1];
        }
    };
    const double theta = 3.14159265358979323846 / (double) N;
    // The tangent ratio corrects for the finite size and nears 1 as N grows; for N = 32 it is
    // about 1.0032.
    const float scale = (float) (std::tan (theta) / theta) * 1.0027778f;
    for (int k = 0; k < count; ++k)
    {
        float lr, li, cr, ci, hr, hi;
        bin (k - 1, lr, li);
        bin (k, cr, ci);
        bin (k + 1, hr, hi);
        // Each offset is the real part of (left - right) / (2 centre - left - right), in bins and
        // positive towards bin k + 1. Bins of 0.8, 4 and -1.333 give 2.133 / 8.533 = 0.25 before
        // scaling. The 1e-9 keeps silence from becoming 0 / 0.
        const float dr = (2.0f * cr - lr - hr) + 1e-9f, di = 2.0f * ci - li - hi;
        const float ur = lr - hr, ui = li - hi;
        const float r = RealPartOfQuotient (ur, ui, dr, di);
        offsets[k] = scale * r;
    }
}

void PFFFT::ForwardHalfComplex (const AlignedFloatBuffer& input, AlignedFloatBuffer& output)
{
    if (! valid() || input.data == nullptr || output.data == nullptr || input.count < N || output.count < N)
        return;
    forward (input.data);
    const float* s = spectrum.data;
    float* out = output.data;
    const int half = (int) N / 2;
    // Brings a steady tone to the level an 8192-point transform would give: N = 2048 is multiplied
    // by 4. InverseHalfComplex does not undo this factor.
    const float scale = N == 8192 ? 1.0f : (float) (8192.0 / (double) N);
    out[0] = s[0] * scale;
    out[half] = s[1] * scale;
    for (int k = 1; k < half; ++k)
    {
        // Real parts run upwards from index 0 and imaginary parts downwards from the end: with N =
        // 8, bin 3 goes to indices 3 and 5.
        out[k] = s[2 * k] * scale;
        out[N - k] = s[2 * k + 1] * scale;
    }
}

void PFFFT::InverseHalfComplex (const AlignedFloatBuffer& input, AlignedFloatBuffer& output)
{
    if (! valid() || input.data == nullptr || output.data == nullptr || input.count < N || output.count < N)
        return;
    const float* in = input.data;
    float* s = spectrum.data;
    const int half = (int) N / 2;
    // The whole input is repacked into the object's own buffer before output is written, so both
    // may be the same buffer.
    s[0] = in[0];
    s[1] = in[half];
    for (int k = 1; k < half; ++k)
    {
        s[2 * k] = in[k];
        s[2 * k + 1] = in[N - k];
    }
    FFTCoreTransformOrdered (setup, s, output.data, work.data, 1);
    const float inverse = 1.0f / (float) N;
    for (uint32_t i = 0; i < N; ++i)
        output.data[i] *= inverse;
}

} // namespace strumvex
