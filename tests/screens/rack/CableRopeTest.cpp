// The hanging rope of a cable: ends held, the inner points falling under gravity and pulled taut.
#include "screens/rack/CableRope.h"

#include <gtest/gtest.h>

namespace strumvex
{
TEST (CableRope, TenStepsFromATautStartMatchTheReferenceWalk)
{
    CableRope rope ({ 0.1f, 0.5f }, { 0.9f, 0.3f });
    EXPECT_FLOAT_EQ (rope.p[15].x, 0.1f + 0.8f * 15.0f / 29.0f);
    for (int i = 0; i < 10; ++i)
        rope.Step();
    // From a separate walk of the same rule (Verlet step, six relaxations of factor 0.7).
    const struct
    {
        int point;
        float x, y;
    } golden[] = { { 1, 0.19028f, 0.54891f }, { 10, 0.42889f, 0.60056f }, { 15, 0.55661f, 0.57142f }, { 20, 0.68090f, 0.50204f }, { 28, 0.87571f, 0.32378f } };
    for (const auto& g : golden)
    {
        EXPECT_NEAR (rope.p[(size_t) g.point].x, g.x, 1e-3f) << g.point;
        EXPECT_NEAR (rope.p[(size_t) g.point].y, g.y, 1e-3f) << g.point;
    }
    EXPECT_FLOAT_EQ (rope.p[0].x, 0.1f);
    EXPECT_FLOAT_EQ (rope.p[0].y, 0.5f);
    EXPECT_FLOAT_EQ (rope.p[29].x, 0.9f);
    EXPECT_FLOAT_EQ (rope.p[29].y, 0.3f);
}

TEST (CableRope, MovedEndsAreFollowed)
{
    CableRope rope ({ 0.0f, 0.0f }, { 1.0f, 0.0f });
    rope.SetEnds ({ 0.0f, 0.5f }, { 1.0f, 0.5f });
    for (int i = 0; i < 200; ++i)
        rope.Step();
    EXPECT_FLOAT_EQ (rope.p[0].y, 0.5f);
    EXPECT_GT (rope.p[15].y, 0.45f) << "the middle has followed the ends down";
}
} // namespace strumvex
