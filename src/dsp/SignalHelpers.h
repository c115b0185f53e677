#pragma once
// Stateless helpers over float arrays (a few over doubles) shared by recognition, trackers and effects:
// level, normalisation, medians, running means, local extrema and peak regions. They keep no state (a
// PeakRegionScan is the caller's place in one scan) and are reentrant. None allocates except by appending to a
// caller's vector (and Median above 128 values, which no real-time caller asks for), so the others are safe on the
// audio thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace strumvex
{

// The steps of the side-by-side work below: four values a register, or eight where the processor has AVX (the
// same results either way).
enum class SumLanes
{
    four,
    widest,
};

// Helpers the recognisers, trackers and effects call.
float Rms (const float* values, int count, SumLanes width = SumLanes::widest);
// out[i] = sqrt(values[i]), four or eight at a time where the processor allows (the same correctly rounded roots).
void SquareRoots (const float* values, int count, float* out, SumLanes width = SumLanes::widest);
// out[i] = values[i] x (float) q^exponent with q = values[i] / divisors[i] (rounded to float) raised in double by
// squaring (1 for an exponent below 1): several values a step, eight where the processor has AVX, each through
// the same operations. Rounded to float, q^8 and q^18 by squaring equal float(std::pow(q, n)) for every float q.
void SharpenedValues (const float* values, const float* divisors, int count, int exponent, float* out,
                      SumLanes width = SumLanes::widest);
// out[k] = 2 sqrt(re^2 + im^2) of the interleaved complex values re, im at spectrum[2k], spectrum[2k + 1].
void TwiceMagnitudes (const float* spectrum, int count, float* out);
void NormalizeL1 (float* values, int count, float total);
// The recognisers' log compression of a spectrum value s >= 0: max(0, (ln(s / 3 + 1/e) + 1) / 1.5), 0 for s = 0.
inline float LogCompressed (float s)
{
    return std::max (0.0f, (std::log (s / 3.0f + 0.3678794411713131f) + 1.0f) / 1.5f);
}
// values[0] - values[1] + values[2] - ... added one after another in double, bit for bit: where no partial sum
// of any order can round (the magnitudes add up to under 2^52 units of the smallest value's last bit), eight
// sums side by side give the same exact sum.
double AlternatingSum (const float* values, int count);
// The eight side-by-side sums' value of that sum and how far AlternatingSum can lie from it: count x 2^-50 times
// the values' magnitudes, more than twice what the roundings of either order can add up to (at most count x
// 2^-53 of the magnitudes each; 0 only where every value is a zero), or not finite where the values or their
// magnitudes' float sum are not.
struct AlternatingSumSpan
{
    double estimate = 0.0, spread = 0.0;
};
AlternatingSumSpan AlternatingSumWithin (const float* values, int count, SumLanes width = SumLanes::widest);
// The sums of a[i] b[i] and of a[i]^2 over the values, each added one after another in double (every product of
// two floats is exact there): four values a step where the processor has AVX, the same additions in the same order.
struct ProductAndSquareSum
{
    double products = 0.0, squares = 0.0;
};
ProductAndSquareSum ProductAndSquareSums (const float* a, const float* b, int count, SumLanes width = SumLanes::widest);
// Inline: the partial tables ask it of every note of every frame.
inline float Median3 (float a, float b, float c)
{
    if ((a >= b && b >= c) || (a <= b && b <= c))
        return b;
    if ((b >= c && c >= a) || (b <= c && c <= a))
        return c;
    return a;
}
float Median5 (float a, float b, float c, float d, float e);
float Median (const float* values, int count);
float SelectMiddle (float* values, int count);
// The value of rank (count - 1) / 2 of values holding neither a not-a-number nor a zero, by counting; Median
// takes it for lists of up to shortMedianLimit values (the value SelectMiddle gives them).
constexpr int shortMedianLimit = 32;
float MiddleByRank (const float* values, int count);
// Median(values, count) >= level and level < Median(values, count), for every list and level, without the
// selection where no value is not-a-number: the median is the value of rank (m - 1) / 2 of the m values Median
// takes (an even count gets the largest finite float besides), so it reaches the level when at most that many
// lie below it, and exceeds it when at most that many are not above it.
bool MedianAtLeast (const float* values, int count, float level);
bool MedianAbove (const float* values, int count, float level);
void RunningMean (const float* values, int count, int width, float* out);
// Three running means in one pass, each out[k] exactly as RunningMean(values, count, widths[k], out[k]) (the
// three sums run side by side instead of one after another).
void RunningMeans3 (const float* values, int count, const int (&widths)[3], float* const (&out)[3]);
// The weighted sum weights[0] m0 + weights[1] m1 + weights[2] m2 of the three means RunningMeans3 gives, added
// left to right, into out[2], with the same bits as RunningMeans3 and then that sum bin by bin; out[0] and out[1]
// are working space (left holding part of the first two means). Where all three spans are full their sums are
// divided and weighted in one pass.
void RunningMeansMix3 (const float* values, int count, const int (&widths)[3], const float (&weights)[3],
                       float* const (&out)[3]);
// values[i] above both neighbours. Inline: the peak scans ask it of every bin they pass.
inline bool IsLocalMaximum (const float* values, int i) { return values[i] > values[i - 1] && values[i] > values[i + 1]; }
void FindPeakRegions (const float* values, int count, std::vector<int>& starts, std::vector<int>& peaks);
// The first maxRegions of those regions alone: the scan ends where the last of them is found. Its comparisons
// run eight bins a step where the processor has AVX (width: the same regions either way).
void FindPeakRegions (const float* values, int count, std::vector<int>& starts, std::vector<int>& peaks, int maxRegions,
                      SumLanes width = SumLanes::widest);
// The same scan taken in parts, for a reader that needs the regions of the lower bins alone: each part goes on from
// where the last one stopped and appends to the lists, which so always hold the first regions of the whole scan.
// After ScanThrough (bin, ...) they hold every region of the whole scan that starts at or before bin: a region
// found later starts after the last valley passed, and the scan goes on until that lies past bin (usually a few
// bins on), the regions wanted are found or the values end. The values must stay as they are while it goes on.
class PeakRegionScan
{
public:
    // A scan of FindPeakRegions (values, count, starts, peaks, maxRegions), nothing found yet.
    void Start (const float* values, int count, int maxRegions);
    void ScanThrough (int bin, std::vector<int>& starts, std::vector<int>& peaks, SumLanes width = SumLanes::widest)
    {
        if (bin >= FoundBelow())
            scanOn (bin, starts, peaks, width);
    }
    // The rest of the scan at once.
    void ScanAll (std::vector<int>& starts, std::vector<int>& peaks, SumLanes width = SumLanes::widest)
    {
        if (! Finished())
            scanTo (end, starts, peaks, width);
    }
    bool Finished() const { return left == 0 || next >= end; }
    // Every region of the whole scan that starts below this bin is in the lists (the largest int once finished).
    int FoundBelow() const { return Finished() ? std::numeric_limits<int>::max() : start; }

private:
    void scanOn (int bin, std::vector<int>& starts, std::vector<int>& peaks, SumLanes width);
    // Bins next up to stop - 1 (stop at most end).
    void scanTo (int stop, std::vector<int>& starts, std::vector<int>& peaks, SumLanes width);

    const float* values = nullptr;
    int end = 0;             // the bins a scan judges are 1 up to end - 1: each needs two values after it
    int next = 1, start = 0; // the next bin judged, and the start its region has unless a valley comes first
    int64_t left = 0;        // regions still wanted
};
void RegionEnds (const std::vector<int>& starts, int count, std::vector<int>& ends);
// map[b] = r for the bins starts[r] <= b < ends[r] of regions that follow one another (each starting where the
// one before ends, as RegionEnds makes them), 0 for the bins below the first and from the last one's end up to
// count. The bins of a region are written four at a time, the last four spilling into the bins after it, which
// the next region or the clearing then writes again.
void FillRegionMap (const int* starts, const int* ends, int regions, int32_t* map, int count);
// The same layout with values[r] over region r's bins and outside below the first and from the last one's end.
void FillRegionValues (const int* starts, const int* ends, int regions, const float* values, float outside,
                       float* out, int count);
// FillRegionMap and FillRegionValues of two value lists over the same regions in one pass: each array takes the
// same writes in the same order as alone.
void FillRegionMapAndValues (const int* starts, const int* ends, int regions, int32_t* map, const float* first,
                             float firstOutside, float* firstOut, const float* second, float secondOutside,
                             float* secondOut, int count);

// Further helpers of the same family.
float RootEnergyDb (const float* values, int count, float gain);
double Rms (const double* values, int count);
void NormalizeL1 (const float* src, int count, float total, float* dst);
void Autocorrelation (const float* values, int count, float* out);
void SmoothInverseDistance (const float* values, int count, int width, float* out);
float Mean (const float* values, int count);
float Variance (const float* values, int count);
float DispersionIndex (const float* values, int count);
void SubtractMeanAbs (float* values, int count);
bool IsLocalMaximumOrEqual (const float* values, int i);
bool IsLocalMaximumOrEqual (const double* values, int i);
bool IsLocalMaximum (const double* values, int i);
bool IsLocalMinimum (const float* values, int i);
void FindLocalMaxima (const float* values, int count, std::vector<std::pair<int, float>>& peaks,
                      bool keepStrongerHalf);
int PickPeaks (const float* values, int count, std::vector<float>& positions, float threshold, float factor);
int FindSharpPeaks (const float* values, int count, uint8_t kind, std::map<float, float>& peaks);
void PeakMapTrend (const std::map<float, float>& peaks, float& slope, float& offset);
double Factorial (int n);
double BinomialCoefficient (int n, int k);
double BernsteinBasis (int n, int i, double t);
void EvaluateBezier (const double* points, int pointCount, int sampleCount, float* out);
double Kurtosis (const double* values, int count);

} // namespace strumvex
