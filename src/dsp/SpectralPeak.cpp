/*
 * Refines spectral maxima by parabolic interpolation and picks out one harmonic series by dynamic
 * programming. The linker scores each peak through its best predecessor at an accepted spacing,
 * walks back from the highest score, averages the fundamentals the chain implies, and files the
 * chain by harmonic numbers of that refined value. Index 0 seeds the scores and is never a chain
 * member. The table is cleared first, so an early return leaves it empty.
 */
#include "dsp/SpectralPeak.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
// Pitch as a fractional MIDI note (69 = 440 Hz), as the rest of the system converts it.
constexpr double kLn2 = 0.69314718055995;
double pitchToHz (double pitch) { return 6.875 * std::exp ((pitch + 3.0) / 12.0 * kLn2); }
// Below 1 Hz the pitch is 0, which keeps zero and negative values out of the logarithm.
double hzToPitch (double hz) { return hz < 1.0 ? 0.0 : std::log (hz / 6.875) / kLn2 * 12.0 - 3.0; }

// Vertex of the parabola through (-1, a), (0, b), (1, c): offset and value.
void vertex (double a, double b, double c, double& offset, double& value)
{
    const double denominator = a - 2.0 * b + c;
    offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    value = b - 0.25 * (a - c) * offset;
}
} // namespace

bool CompareByPosition (const SpectralPeak& a, const SpectralPeak& b) { return a.frequency < b.frequency; }

bool FitPeak (const float* m, int count, int i, float& position, float& amplitude)
{
    if (i < 1 || i > count - 2)
        return false;
    // A plateau fails this test, and so does a NaN in any of the three values.
    if (! (m[i] > m[i - 1] && m[i] > m[i + 1]))
        return false;
    double offset, value;
    vertex (std::log (100.0 * m[i - 1]), std::log (100.0 * m[i]), std::log (100.0 * m[i + 1]), offset, value);
    position = (float) (i + offset);
    amplitude = (float) (std::exp (value) / 100.0);
    // A zero neighbour has logarithm minus infinity, which makes the fit NaN and leads here. For
    // magnitudes 0, 1, 0.5 the linear parabola gives offset 0.17 and amplitude 1.02.
    if (! std::isnormal (amplitude))
    {
        vertex (100.0 * m[i - 1], 100.0 * m[i], 100.0 * m[i + 1], offset, value);
        position = (float) (i + offset);
        amplitude = (float) (value / 100.0);
    }
    return true;
}

void LinkHarmonicChain (const SpectralPeak* peaks, int count, float fundamental, float tolerance, float margin,
                        SpectralPeak* table)
{
    std::fill_n (table, kHarmonicTableSize, SpectralPeak {});
    const int n = std::clamp (count, 0, kMaxChainPeaks);
    if (n == 0)
        return;
    int predecessor[kMaxChainPeaks];
    float score[kMaxChainPeaks];
    std::fill_n (predecessor, kMaxChainPeaks, -1);
    std::fill_n (score, kMaxChainPeaks, 0.0f);
    // This head start ranks chains that reach the sentinel above others summing to less than 100.
    // A peak without a predecessor keeps score 0, so its own amplitude does not count.
    score[0] = 100.0f;

    const float a = fundamental, e = tolerance;
    float low[3], high[3];
    for (int h = 1; h <= 3; ++h)
    {
        // A larger tolerance narrows the windows: fundamental 100 and tolerance 0.8 accept
        // spacings of 80 to 120, 180 to 220 and 280 to 320, before margin widens them.
        low[h - 1] = ((float) h - 1.0f + e) * a;
        high[h - 1] = ((float) h + 1.0f - e) * a;
    }
    auto isNear = [&] (float d) {
        bool near = false;
        for (int h = 0; h < 3 && ! near; ++h)
            near = d + margin > low[h] && d - margin < high[h];
        return near;
    };
    // With the peaks in ascending frequency, the spacing to peak j shrinks as j grows: the candidates
    // for peak i are the run of j whose spacing lies below the highest bound and above the lowest one.
    // The run is found by walking from both ends, which gives the same links as testing every j.
    bool ascending = std::isfinite (a) && std::isfinite (e) && std::isfinite (margin) && std::isfinite (peaks[0].frequency);
    for (int i = 1; i < n && ascending; ++i)
        ascending = peaks[i - 1].frequency <= peaks[i].frequency && std::isfinite (peaks[i].frequency);
    const float highest = std::max ({ high[0], high[1], high[2] });
    const float lowest = std::min ({ low[0], low[1], low[2] });
    int start = 0;
    for (int i = 1; i < n; ++i)
    {
        int best = -1;
        int j = 0;
        if (ascending)
        {
            // start carries over from peak to peak, since whatever lies too far below this one
            // lies at least as far below the next.
            while (start < i && ! (peaks[i].frequency - peaks[start].frequency - margin < highest))
                ++start;
            j = start;
        }
        for (; j < i; ++j)
        {
            const float d = peaks[i].frequency - peaks[j].frequency;
            if (ascending && ! (d + margin > lowest))
                break;
            if (isNear (d) && (best < 0 || score[j] > score[best]))
                best = j;
        }
        if (best >= 0)
        {
            predecessor[i] = best;
            score[i] = peaks[i].amplitude + score[best];
        }
    }

    int end = 0;
    for (int i = 1; i < n; ++i)
        if (score[i] > score[end])
            end = i;

    int chain[kMaxChainPeaks];
    int length = 0;
    // Both the sentinel (0) and a missing predecessor (-1) end the walk; the list runs from the
    // chain's last peak back to its first.
    for (int i = end; i > 0; i = predecessor[i])
        chain[length++] = i;

    double weighted = 0.0, weights = 0.0;
    for (int c = 0; c < std::min (length, 107); ++c)
    {
        const SpectralPeak& p = peaks[chain[c]];
        // Nearest harmonic number: with fundamental 100, a peak at 205 Hz gets k = 2 and votes for
        // 102.5 Hz, weighted by its amplitude.
        const int k = (int) std::floor (p.frequency / a + 0.5f);
        if (k > 0)
        {
            weighted += hzToPitch (p.frequency / (double) k) * p.amplitude;
            weights += p.amplitude;
        }
    }
    if (weights <= 0.0)
        return;
    const float f1 = (float) pitchToHz (weighted / weights);
    if (! (f1 > 20.0f))
        return;
    for (int c = 0; c < std::min (length, 105); ++c)
    {
        const SpectralPeak& p = peaks[chain[c]];
        const int k = (int) std::floor (p.frequency / f1 + 0.5f);
        if (k >= 1 && k < kHarmonicTableSize && p.amplitude > table[k].amplitude)
            table[k] = p;
    }
}
} // namespace strumvex
