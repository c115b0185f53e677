#pragma once
// Single-precision mixed-radix FFT (radix 4, 2 and 3) for 4-wide vectors: the four polyphase components of
// the input run through the lane transforms at once, one per vector lane, and a final radix-4 stage combines
// them. Real transforms of N points (N a multiple of 32, N/4 = 2^a 3^b) and complex transforms of N values
// (N a multiple of 16, N/4 = 2^a 3^b), forward and backward, unscaled.
//
// Transforms allocate nothing and take no lock, so they may run on the audio thread or a worker thread.
// A setup is read-only during transforms; callers that share one setup between threads must pass each
// their own work buffer (without one, the setup's own scratch block is used).

#include <cstddef>
#include <cstdint>

namespace strumvex
{

enum class FFTCoreKernel
{
    preferred, // SSE where the build has it, else the plain path; the radix passes on AVX where the processor has it
    sse,
    avx, // SSE with the radix passes on AVX; no setup where the processor lacks it
    scalar
};

struct FFTCoreSetup
{
    int32_t N = 0;
    int32_t Ncvec = 0;     // 4-wide complex vectors: N/8 (real), N/4 (complex)
    int32_t ifac[15] = {}; // n = N/4, number of factors, the factors
    int32_t transform = 0; // 0 real, 1 complex
    float* data = nullptr; // one 64-byte aligned block: e, the lane twiddles and the default scratch
    float* e = nullptr;    // final-stage twiddles, 6 x Ncvec floats
    float* twiddle = nullptr;

    // How the lane transforms run: their length and radix passes (the real kind transforms half-length
    // complex lanes and splits them).
    int32_t laneLength = 0;
    int32_t passCount = 0;
    int32_t passRadix[15] = {};
    const float* passTwiddle[15] = {};
    const float* splitTwiddle = nullptr; // real kind: e^(-2 pi i k / n), k = 0 .. n/4
    // Where useAvx: the sines of the final stage's and of the real split's twiddles as the 8-wide products
    // take them, -sin in the real half and sin in the imaginary half, 8 floats each (6 x Ncvec floats, and 8
    // per split twiddle).
    const float* avxFinalSine = nullptr;
    const float* avxSplitSine = nullptr;
    float* scratch = nullptr; // N (real) or 2N (complex) floats
    bool useSse = false;
    bool useAvx = false; // the radix passes (the SSE kernels do the rest)
};

/** Returns null for a size outside the rules, an unknown kind or a failed allocation. */
FFTCoreSetup* FFTCoreNewSetup (int N, int transform, FFTCoreKernel kernel = FFTCoreKernel::preferred);
void FFTCoreDestroySetup (FFTCoreSetup* setup);

/** direction 0 forward, 1 backward; input may equal output; work may be null. */
void FFTCoreTransformOrdered (const FFTCoreSetup* setup, const float* input, float* output, float* work,
                              int direction);
void FFTCoreTransformUnordered (const FFTCoreSetup* setup, const float* input, float* output, float* work,
                                int direction);
/** Real kind, forward, into the internal layout, of an input whose floats from nonzero on are zero (the
    transform reads none of them; nonzero N or more: every float is read), for FFTCoreTwiceMagnitudes of the
    bins below count: the layout's other bins may be left unworked. Every magnitude those bins give is the
    full transform's to the bit (a value may differ only in the sign of a zero). work may be null. */
void FFTCoreForwardForMagnitudes (const FFTCoreSetup* setup, const float* input, uint32_t nonzero, float* output,
                                  float* work, int count);
/** direction 0: internal layout to ordered; 1: the reverse. in and out must differ. */
void FFTCoreReorder (const FFTCoreSetup* setup, const float* in, float* out, int direction);
/** Real kind: 2|X[k]| for k = 0 .. count - 1 (count limited to 0 .. N/2) from a forward spectrum in the
    internal layout, each the value TwiceMagnitudes gives from the ordered spectrum (bin 0: 2|X[0]|). Takes
    the place of the reordering where only magnitudes are wanted. */
void FFTCoreTwiceMagnitudes (const FFTCoreSetup* setup, const float* internal, float* magnitudes, int count);
/** ab += a x b x scaling for spectra in the internal layout. */
void FFTCoreConvolveAccumulate (const FFTCoreSetup* setup, const float* a, const float* b, float* ab,
                                float scaling);

void* FFTCoreAlignedAlloc (size_t bytes);
void FFTCoreAlignedFree (void* p);
int FFTCoreSimdWidth();
void FFTCoreSimdCheck();
/** True when this build carries the SSE kernels. */
bool FFTCoreHasSse();
/** True when this build carries the AVX radix passes and the processor runs them. */
bool FFTCoreHasAvx();

} // namespace strumvex
