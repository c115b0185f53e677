/*
 * Doubles the sample rate: each input sample shifts into a six-sample window, and a polynomial
 * over that window is evaluated at two points half a sample apart. The window outlives the call,
 * so consecutive blocks join seamlessly.
 */
#include "dsp/PolynomialOversampler.h"

#include <cstddef>

namespace strumvex
{
namespace
{
// The interpolated value at x (0 at y[0], 1 at y[1]) of the six points w = y[-2] .. y[3].
float interpolate (const std::array<float, 6>& w, float x)
{
    // Centring lets mirrored points share coefficients: sums feed the even powers of z,
    // differences the odd ones. At x = 0.5, z is 0 and only c0 remains.
    const float z = x - 0.5f;
    const float even1 = w[3] + w[2], odd1 = w[3] - w[2];
    const float even2 = w[4] + w[1], odd2 = w[4] - w[1];
    const float even3 = w[5] + w[0], odd3 = w[5] - w[0];
    const float c0 = even1 * 0.40513396007145713f + even2 * 0.09251794438424393f + even3 * 0.00234806603570670f;
    const float c1 = odd1 * 0.28342806338906690f + odd2 * 0.21703277024054901f + odd3 * 0.01309294748731515f;
    const float c2 = even1 * -0.191337682540351941f + even2 * 0.16187844487943592f + even3 * 0.02946017143111912f;
    const float c3 = odd1 * -0.16471626190554542f + odd2 * -0.00154547203542499f + odd3 * 0.03399271444851909f;
    const float c4 = even1 * 0.03845798729588149f + even2 * -0.05712936104242644f + even3 * 0.01866750929921070f;
    const float c5 = odd1 * 0.04317950185225609f + odd2 * -0.01802814255926417f + odd3 * 0.00152170021558204f;
    return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}
} // namespace

// out needs room for 2n floats and must not overlap in: writing out[1] in place would destroy
// in[1] before it is read.
void PolynomialOversampler::Process (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
    {
        for (int k = 0; k < 5; ++k)
            window[(size_t) k] = window[(size_t) k + 1];
        window[5] = in[i];
        // With in[i] as y[3], y[0] is in[i - 3], so this pair lies at in[i - 3] and halfway to
        // in[i - 2].
        out[2 * i] = interpolate (window, 0.0f);
        out[2 * i + 1] = interpolate (window, 0.5f);
    }
}
} // namespace strumvex
