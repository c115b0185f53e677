#include "recognition/PeakDecayEnvelope.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strumvex
{

void PeakDecayEnvelope (const float* in, float* out, int32_t n, float decay)
{
    if (n < 1)
        return;
    out[0] = 0.0f;
    if (n < 2)
        return;
    // A not-a-number value never wins a comparison, so the decayed value carries on past it.
    float a = 0.0f;
    int32_t i = 1;
#if defined(__SSE2__)
    // The rises of four points at once; the decay then runs point by point as below (the larger of the rise
    // and the held value, the held one when neither is larger, as the single maximum instruction takes it).
    const __m128 factor = _mm_set_ss (decay);
    __m128 held = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_loadu_ps (in + i);
        const __m128 rise = _mm_and_ps (_mm_cmplt_ps (_mm_loadu_ps (in + i - 1), v), v);
        held = _mm_max_ss (rise, _mm_mul_ss (held, factor));
        _mm_store_ss (out + i, held);
        held = _mm_max_ss (_mm_shuffle_ps (rise, rise, _MM_SHUFFLE (1, 1, 1, 1)), _mm_mul_ss (held, factor));
        _mm_store_ss (out + i + 1, held);
        held = _mm_max_ss (_mm_shuffle_ps (rise, rise, _MM_SHUFFLE (2, 2, 2, 2)), _mm_mul_ss (held, factor));
        _mm_store_ss (out + i + 2, held);
        held = _mm_max_ss (_mm_shuffle_ps (rise, rise, _MM_SHUFFLE (3, 3, 3, 3)), _mm_mul_ss (held, factor));
        _mm_store_ss (out + i + 3, held);
    }
    a = _mm_cvtss_f32 (held);
#endif
    for (; i < n; ++i)
    {
        const float p = in[i - 1] < in[i] ? in[i] : 0.0f;
        const float heldValue = a * decay;
        a = p > heldValue ? p : heldValue;
        out[i] = a;
    }
    float b = 0.0f;
    int32_t j = n - 2;
#if defined(__SSE2__)
    // Four points at a time from the top, the four results then kept against the forward pass's at once.
    __m128 kept = _mm_setzero_ps();
    for (; j - 3 >= 0; j -= 4)
    {
        const __m128 v = _mm_loadu_ps (in + j - 3);
        const __m128 fall = _mm_and_ps (_mm_cmplt_ps (_mm_loadu_ps (in + j - 2), v), v);
        const __m128 b3 = _mm_max_ss (_mm_shuffle_ps (fall, fall, _MM_SHUFFLE (3, 3, 3, 3)), _mm_mul_ss (kept, factor));
        const __m128 b2 = _mm_max_ss (_mm_shuffle_ps (fall, fall, _MM_SHUFFLE (2, 2, 2, 2)), _mm_mul_ss (b3, factor));
        const __m128 b1 = _mm_max_ss (_mm_shuffle_ps (fall, fall, _MM_SHUFFLE (1, 1, 1, 1)), _mm_mul_ss (b2, factor));
        const __m128 b0 = _mm_max_ss (fall, _mm_mul_ss (b1, factor));
        kept = b0;
        const __m128 four = _mm_movelh_ps (_mm_unpacklo_ps (b0, b1), _mm_unpacklo_ps (b2, b3));
        _mm_storeu_ps (out + j - 3, _mm_max_ps (_mm_loadu_ps (out + j - 3), four));
    }
    b = _mm_cvtss_f32 (kept);
#endif
    for (; j >= 0; --j)
    {
        const float q = in[j + 1] < in[j] ? in[j] : 0.0f;
        const float heldValue = b * decay;
        b = q > heldValue ? q : heldValue;
        out[j] = out[j] > b ? out[j] : b;
    }
}

} // namespace strumvex
