#pragma once
// The real part of a complex quotient by Smith's method, which scales by the larger part of the divisor so
// that no intermediate overflows. Plain numeric code; allocates nothing.

#include <cmath>
#include <limits>

namespace strumvex
{

/** Re((nr + i ni) / (dr + i di)); not a number when dr or di is not a number or the divisor comes to 0. */
inline float RealPartOfQuotient (float nr, float ni, float dr, float di)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (std::isnan (dr) || std::isnan (di))
        return nan;
    float divisor, r;
    if (std::fabs (dr) > std::fabs (di))
    {
        const float q = di / dr;
        divisor = dr + di * q;
        r = (nr + ni * q) / divisor;
    }
    else if (di == 0.0f)
    {
        divisor = dr;
        r = nr / dr;
    }
    else
    {
        const float q = dr / di;
        divisor = dr * q + di;
        r = (nr * q + ni) / divisor;
    }
    return divisor == 0.0f || std::isnan (divisor) ? nan : r;
}

} // namespace strumvex
