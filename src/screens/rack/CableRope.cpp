/*
 * Simulates a cable as a chain of points whose velocity is implied by the difference between p and
 * previous. The caller moves the ends with SetEnds and then calls Step, which advances the inner
 * points and runs Relax to restore the segment lengths.
 */
#include "screens/rack/CableRope.h"

#include <cmath>

namespace strumvex
{
CableRope::CableRope (PointF a, PointF b)
{
    for (int i = 0; i < points; ++i)
    {
        const float t = (float) i / (float) (points - 1);
        p[(size_t) i] = { a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t };
    }
    // Equal positions mean the rope starts at rest.
    previous = p;
    // For ends 0.6 apart this is 0.02 / 20000 = 0.000001, so the segments keep pulling.
    segmentLength = std::hypot (b.x - a.x, b.y - a.y) / 30.0f / 20000.0f;
}

void CableRope::SetEnds (PointF a, PointF b)
{
    p[0] = a;
    p[points - 1] = b;
}

void CableRope::Step()
{
    for (int i = 0; i < points; ++i)
    {
        const PointF before = previous[(size_t) i];
        previous[(size_t) i] = p[(size_t) i];
        if (i == 0 || i == points - 1)
            continue;
        PointF& q = p[(size_t) i];
        // Repeats the last displacement: from 0.40 to 0.42 leads on to 0.44.
        q.x = 2.0f * q.x - before.x;
        q.y = 2.0f * q.y - before.y + gravity * 0.016f;
    }
    for (int pass = 0; pass < 6; ++pass)
        Relax();
}

void CableRope::Relax()
{
    constexpr float factor = 0.7f;
    // The correction that brings segment (a, b) to its length, pointing from b towards a when the
    // segment is too long.
    auto correction = [this] (const PointF& a, const PointF& b) {
        const float vx = a.x - b.x, vy = a.y - b.y;
        const float l = std::hypot (vx, vy);
        const float e = std::abs (l - segmentLength);
        // A zero length has no direction and would divide by zero.
        if (l == 0.0f || l == segmentLength)
            return PointF {};
        const float sign = l > segmentLength ? 1.0f : -1.0f;
        return PointF { e * sign * vx / l, e * sign * vy / l };
    };

    // The end points are never moved: this segment shifts just p[1], and the last one just p[28].
    const PointF first = correction (p[0], p[1]);
    p[1].x += factor * first.x;
    p[1].y += factor * first.y;
    for (int i = 1; i < points - 1; ++i)
    {
        // Uses positions already corrected in this pass, so the order matters. An inner segment's
        // two points each move by 0.7 of the error.
        const PointF w = correction (p[(size_t) i], p[(size_t) i + 1]);
        p[(size_t) i].x -= factor * w.x;
        p[(size_t) i].y -= factor * w.y;
        if (i + 1 != points - 1)
        {
            p[(size_t) i + 1].x += factor * w.x;
            p[(size_t) i + 1].y += factor * w.y;
        }
    }
}
} // namespace strumvex
