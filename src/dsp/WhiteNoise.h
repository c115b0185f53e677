#pragma once
// Uniform white noise in [-1, 1) from a Mersenne Twister (MT19937) with its standard seed 5489: one
// 32-bit draw per value, scaled by 2^-32 to the range. The same sequence on every platform.
//
// Plain numeric code: no allocation after construction; a generator belongs to one thread.
#include <cstdint>
#include <random>

namespace strumvex
{
class WhiteNoise
{
public:
    static constexpr uint32_t kSeed = 5489u;

    float Next() { return (float) (-1.0 + 2.0 * ((double) engine() * (1.0 / 4294967296.0))); }
    // Draws and drops count values.
    void Skip (int count)
    {
        for (int i = 0; i < count; ++i)
            engine();
    }

private:
    std::mt19937 engine { kSeed };
};

// y = volume x + offset.
struct OffsetVolume
{
    float volume = 1.0f;
    float offset = 0.0f;

    float Process (float x) const { return volume * x + offset; }
};
} // namespace strumvex
