#pragma once
// A Butterworth low- or high-pass of order 1 to 4, designed by the bilinear transform with the cut-off
// pre-warped, run as cascaded second-order sections (and one first-order section for odd orders) in
// 32-bit floats, transposed direct form II.
//
// Plain numeric code: no allocation; a filter belongs to one thread.
#include <array>
#include <cstddef>

namespace strumvex
{
class ButterworthFilter
{
public:
    enum class Kind
    {
        lowPass,
        highPass
    };
    static constexpr int kMaxOrder = 4;

    // Designs for the cut-off (Hz, held inside (0, 0.49 rate)) and clears the state. The order is
    // held inside [1, kMaxOrder].
    void Design (Kind kind, int order, double cutoff, double sampleRate);
    void Clear();

    float Process (float x)
    {
        for (int s = 0; s < numSections; ++s)
        {
            Section& q = sections[(size_t) s];
            const float y = q.b0 * x + q.z1;
            q.z1 = q.b1 * x - q.a1 * y + q.z2;
            q.z2 = q.b2 * x - q.a2 * y;
            x = y;
        }
        return x;
    }
    // The gain at a frequency (Hz), for checks.
    double Magnitude (double frequency, double sampleRate) const;

private:
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;
    };
    std::array<Section, (kMaxOrder + 1) / 2> sections {};
    int numSections = 0;
};
} // namespace strumvex
