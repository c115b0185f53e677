#pragma once
// A small seeded generator for test material. The standard library's distributions may differ
// between library versions, so the numbers are made here from a 64-bit mixing sequence and come
// out the same on every build.

#include <cstdint>

namespace strumvex::test
{

class MaterialRandom
{
public:
    /** A sequence for `seed`; `stream` picks an independent sequence (a note's index, say). */
    explicit MaterialRandom (std::uint64_t seed, std::uint64_t stream = 0)
        : state (mix (seed ^ mix (stream + 0x632be59bd9b4e019ULL)))
    {
    }

    std::uint64_t next()
    {
        state += 0x9e3779b97f4a7c15ULL;
        return mix (state);
    }

    /** Uniform in [0, 1). */
    double uniform() { return (double) (next() >> 11) * 0x1.0p-53; }
    /** Uniform in [low, high). */
    double between (double low, double high) { return low + (high - low) * uniform(); }
    /** Uniform in [-1, 1). */
    double bipolar() { return 2.0 * uniform() - 1.0; }
    /** A whole number in [low, high]. */
    int integer (int low, int high)
    {
        const auto span = (std::uint64_t) ((std::int64_t) high - (std::int64_t) low + 1);
        return (int) ((std::int64_t) low + (std::int64_t) (next() % span));
    }
    bool chance (double probability) { return uniform() < probability; }

private:
    static std::uint64_t mix (std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::uint64_t state;
};

} // namespace strumvex::test
