#pragma once
// The system's real-input FFT of one fixed size. Forward and inverse operations allocate nothing and take
// no lock (audio and worker threads); creation allocates. One object serves one caller at a time: every
// operation overwrites its spectrum buffer.

#include "dsp/AlignedFloatBuffer.h"

#include <cstdint>

namespace strumvex
{

class FFT
{
public:
    virtual ~FFT() = default;

    /** 2|X[k]| for k = 0 .. count - 1 of the N samples at input; count is limited to 0 .. N/2. */
    void ForwardMagnitudes (const float* input, float* magnitudes, int count) { ForwardMagnitudes (input, magnitudes, count, N); }
    /** The same of an input whose samples from nonzero on are zero (a zero-padded window): those are not
        read, and the transform leaves out the work they and the bins past count would take. */
    virtual void ForwardMagnitudes (const float* input, float* magnitudes, int count, uint32_t nonzero) = 0;
    /** As ForwardMagnitudes, plus the fractional position of the spectral peak near each bin. Either
        output may be null; an input shorter than N floats is ignored. */
    virtual void ForwardMagnitudesAndOffsets (const AlignedFloatBuffer& input, float* magnitudes, float* offsets,
                                              int count) = 0;
    /** Re X[0 .. N/2] then Im X[N/2 - 1 .. 1], on the scale of an 8192-point transform. */
    virtual void ForwardHalfComplex (const AlignedFloatBuffer& input, AlignedFloatBuffer& output) = 0;
    /** The samples of an unscaled half-complex spectrum. */
    virtual void InverseHalfComplex (const AlignedFloatBuffer& input, AlignedFloatBuffer& output) = 0;

    /** A new transform of size points, owned by the caller; null when the size is not supported (N a
        multiple of 32 with N/4 = 2^a 3^b) or memory runs out. kind has no effect. */
    static FFT* Create (int size, int kind);

    uint32_t N = 0;
};

} // namespace strumvex
