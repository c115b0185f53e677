#pragma once
// Sample-by-sample oversamplers by a fixed factor N (1, 2, 4, 8 or 16): Upsample turns one input
// sample into N samples at N times the rate (zero stuffing with gain N, then an anti-imaging
// low-pass), the caller processes Buffer() in place, and Downsample filters the N samples
// (anti-aliasing low-pass) and keeps the last one. Both low-passes are eighth-order Butterworth
// filters of four biquad sections with the cutoff at 0.49 of the base rate.
//
// Audio thread: Prepare, Upsample and Downsample allocate nothing.
#include <array>
#include <cstddef>
#include <initializer_list>

namespace strumvex
{
// One biquad section in transposed direct form II.
struct BiquadSection
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, spare1 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f, spare2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float Step (float x)
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// Designs the sections (coefficients only; the states stay) of the eighth-order low-pass at 0.49 of
// sampleRate, running at factor times sampleRate.
void DesignButterworthSections (std::array<BiquadSection, 4>& sections, float sampleRate, int factor);

class BaseOversampling
{
public:
    virtual ~BaseOversampling() = default;
    // Designs both filters for the base rate and clears the buffer; the filter states stay.
    virtual void Prepare (float sampleRate) = 0;
    virtual void Upsample (float x) = 0;
    virtual float Downsample() = 0;
    // Clears both filters' states and the buffer.
    virtual void Reset() = 0;
    virtual float* Buffer() = 0;
};

template <int N, int Sections>
class Oversampling : public BaseOversampling
{
    static_assert (Sections == 4, "the filters are eighth-order: four sections");

public:
    static constexpr int kFactor = N;

    void Prepare (float sampleRate) override
    {
        DesignButterworthSections (upFilter, sampleRate, N);
        DesignButterworthSections (downFilter, sampleRate, N);
        buffer.fill (0.0f);
    }

    void Upsample (float x) override
    {
        buffer[0] = N == 1 ? x : (float) N * x;
        for (int i = 1; i < N; ++i)
            buffer[(size_t) i] = 0.0f;
        for (auto& sample : buffer)
            for (auto& section : upFilter)
                sample = section.Step (sample);
    }

    float Downsample() override
    {
        for (auto& sample : buffer)
            for (auto& section : downFilter)
                sample = section.Step (sample);
        return buffer[N - 1];
    }

    float* Buffer() override { return buffer.data(); }
    void Reset() override
    {
        buffer.fill (0.0f);
        for (auto* filter : { &upFilter, &downFilter })
            for (auto& section : *filter)
                section.s1 = section.s2 = 0.0f;
    }

private:
    std::array<float, N> buffer {};
    std::array<BiquadSection, 4> upFilter {};
    std::array<BiquadSection, 4> downFilter {};
};
} // namespace strumvex
