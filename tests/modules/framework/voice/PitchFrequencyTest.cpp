#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
TEST (PitchFrequency, PitchToFrequencyPairs)
{
    struct Case
    {
        double pitch;
        double hz;
    };
    const Case cases[] = {
        { 69.0, 440.0 },
        { 57.0, 220.0 },
        { 45.0, 110.0 },
        { 33.0, 55.0 },
        { -3.0, 6.875 },
        { 81.0, 880.0 },
        { 60.0, 261.6255653 },
        { 40.0, 82.4068892 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (PitchToFrequency (c.pitch), c.hz, c.hz * 1e-9) << "pitch " << c.pitch;
}

TEST (PitchFrequency, FrequencyToPitchPairs)
{
    struct Case
    {
        float hz;
        float pitch;
        float tolerance;
    };
    const Case cases[] = {
        // clang-format off
        { 440.0f, 69.0f, 1e-5f }, { 220.0f, 57.0f, 1e-5f }, { 55.0f, 33.0f, 1e-5f },
        { 261.6255653f, 60.0f, 1e-4f },
        { 0.5f, 0.0f, 0.0f },        // below 1 Hz means "no pitch"
        // clang-format on
        { 0.0f, 0.0f, 0.0f },
        { -100.0f, 0.0f, 0.0f },
        { 1.0f, -36.376f, 1e-3f }, // 1 Hz itself is converted, not treated as silence
    };
    for (const auto& c : cases)
        EXPECT_NEAR (FrequencyToPitch (c.hz), c.pitch, c.tolerance) << c.hz << " Hz";
}

TEST (PitchFrequency, RoundTripOverTheGuitarRange)
{
    for (float p = 28.0f; p <= 100.0f; p += 0.37f)
        EXPECT_NEAR (FrequencyToPitch ((float) PitchToFrequency (p)), p, 1e-4f);
}

TEST (PitchFrequency, RangeCrossfadeCases)
{
    struct Case
    {
        int value, low, high;
        float knob, expected;
    };
    const Case cases[] = {
        { 5, 0, 10, 0.5f, 1.0f }, // centre knob: 1 for every value
        { 5, 0, 10, 1.0f, 0.5f }, // fully right gives d
        { 5, 0, 10, 0.0f, 0.5f }, // fully left gives 1 - d
        { 2, 0, 10, 1.0f, 0.2f },
        { 2, 0, 10, 0.0f, 0.8f },
        { 2, 0, 10, 0.75f, 0.6f }, // k = 0.5: 1 - 0.8 x 0.5
        { 20, 0, 10, 1.0f, 1.0f }, // above the range: d = 1
        { 20, 0, 10, 0.0f, 0.0f },
        { -5, 0, 10, 1.0f, -0.5f }, // below the range d is not limited
        { 7, 7, 7, 1.0f, 1.0f },    // empty range: d = 1 instead of a division by zero
        { 7, 7, 7, 0.0f, 0.0f },
        { 3, 7, 7, 0.25f, 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (RangeCrossfade (c.value, c.low, c.high, c.knob), c.expected, 1e-6f)
            << c.value << " in [" << c.low << ", " << c.high << "] knob " << c.knob;
}
} // namespace
} // namespace strumvex
