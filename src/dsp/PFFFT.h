#pragma once
// FFT on the vector FFT core. Operations allocate nothing and take no lock; see FFT.h.

#include "dsp/FFT.h"
#include "dsp/FFTCore.h"

namespace strumvex
{

class PFFFT final : public FFT
{
public:
    /** Check valid() afterwards: false for an unsupported size or a failed allocation. */
    explicit PFFFT (int size, FFTCoreKernel kernel = FFTCoreKernel::preferred);
    ~PFFFT() override;

    bool valid() const { return setup != nullptr && spectrum.data != nullptr && work.data != nullptr; }

    using FFT::ForwardMagnitudes;
    void ForwardMagnitudes (const float* input, float* magnitudes, int count, uint32_t nonzero) override;
    void ForwardMagnitudesAndOffsets (const AlignedFloatBuffer& input, float* magnitudes, float* offsets,
                                      int count) override;
    void ForwardHalfComplex (const AlignedFloatBuffer& input, AlignedFloatBuffer& output) override;
    void InverseHalfComplex (const AlignedFloatBuffer& input, AlignedFloatBuffer& output) override;

    /** The ordered spectrum of the last ForwardMagnitudesAndOffsets or ForwardHalfComplex (N floats);
        ForwardMagnitudes leaves the core's internal layout there, worked out for the bins it gave. */
    const float* orderedSpectrum() const { return spectrum.data; }

private:
    void forward (const float* input);
    void magnitudesFromSpectrum (float* magnitudes, int count) const;

    FFTCoreSetup* setup = nullptr;
    AlignedFloatBuffer spectrum;
    AlignedFloatBuffer work; // the core's scratch, so that no transform needs stack space
};

} // namespace strumvex
