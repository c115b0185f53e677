#include "recognition/PeakDecayEnvelope.h"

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
    for (int32_t i = 1; i < n; ++i)
    {
        const float p = in[i - 1] < in[i] ? in[i] : 0.0f;
        const float held = a * decay;
        a = p > held ? p : held;
        out[i] = a;
    }
    float b = 0.0f;
    for (int32_t j = n - 2; j >= 0; --j)
    {
        const float q = in[j + 1] < in[j] ? in[j] : 0.0f;
        const float held = b * decay;
        b = q > held ? q : held;
        out[j] = out[j] > b ? out[j] : b;
    }
}

} // namespace strumvex
