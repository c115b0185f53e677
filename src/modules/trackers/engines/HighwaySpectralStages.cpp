#include "modules/trackers/engines/HighwaySpectralStages.h"

#include "dsp/SignalHelpers.h"
#include "recognition/StableSort.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr int kFirstPeakBin = 3;
constexpr int kLastPeakBin = 510;
constexpr size_t kConfirmedExamined = 50;
constexpr size_t kUnconfirmedKept = 10;
constexpr int kHarmonics = 11;
} // namespace

PeakRegionScratch::PeakRegionScratch()
{
    leftEdges.reserve (kMaxRegions);
    peaks.reserve (kMaxRegions);
    rightEdges.reserve (kMaxRegions);
}

void BuildPeakRegionMap (const float* spectrum, PeakRegionMap& map, PeakRegionScratch& scratch)
{
    BuildPeakRegionMap (spectrum, map, scratch, kHighwayBins);
}

void BuildPeakRegionMap (const float* spectrum, PeakRegionMap& map, PeakRegionScratch& scratch, int keptRegions)
{
    scratch.leftEdges.clear();
    scratch.peaks.clear();
    scratch.rightEdges.clear();
    // Region keptRegions, found last, runs to the end (RegionEnds): it takes the place of all from it on.
    FindPeakRegions (spectrum, kHighwayBins, scratch.leftEdges, scratch.peaks, keptRegions + 1);
    RegionEnds (scratch.leftEdges, kHighwayBins, scratch.rightEdges);
    const size_t regions = std::min ({ scratch.peaks.size(), scratch.rightEdges.size(), (size_t) kHighwayBins });
    FillRegionMap (scratch.leftEdges.data(), scratch.rightEdges.data(), (int) regions, map.data(), kHighwayBins);
}

PeakRegionMapsOnDemand::PeakRegionMapsOnDemand()
{
    for (auto& list : starts)
        list.reserve (PeakRegionScratch::kMaxRegions + 1);
    peaks.reserve (PeakRegionScratch::kMaxRegions + 1);
}

void PeakRegionMapsOnDemand::Reset (const float* const (&spectraOfBlock)[3], int keptRegions)
{
    for (int r = 0; r < 3; ++r)
    {
        starts[r].clear();
        scans[r].Start (spectraOfBlock[r], kHighwayBins, keptRegions + 1);
    }
}

void PeakRegionMapsOnDemand::scanThrough (int resolution, int bin)
{
    peaks.clear();
    scans[resolution].ScanThrough (bin, starts[resolution], peaks);
}

namespace
{
// The log of the bin last asked for, kept: the upper neighbour of a peak is the lower neighbour of a peak
// two bins on.
struct LastLog
{
    int bin = -1;
    double value = 0.0;
};

double LogAt (const float* s, int bin, LastLog* last)
{
    if (last == nullptr)
        return std::log ((double) s[bin]);
    if (last->bin != bin)
    {
        last->bin = bin;
        last->value = std::log ((double) s[bin]);
    }
    return last->value;
}

// Whether the refined amplitude of the strict maximum s[k] with positive neighbours cannot lie above the
// floor. With a = ln s[k] - ln s[k - 1] > 0 and c = ln s[k] - ln s[k + 1] > 0 the vertex lies
// (a - c)^2 / 8 (a + c) <= max(a, c) / 8 above ln s[k], so the amplitude is at most
// s[k] (s[k] / min(s[k - 1], s[k + 1]))^(1/8); the margin covers the rounding of the logs and of the
// exponential, which is many orders smaller. The bound is held against the floor's gain, not its level: a maximum
// it lets through is judged on its refined level as before, so the test only saves work.
constexpr double kVertexBoundMargin = 1.001;

bool RefinedPeakStaysAtOrBelowFloor (const float* s, int k, const NoiseFloorLevels& floor)
{
    const double top = s[k], lower = std::min (s[k - 1], s[k + 1]);
    const double bound = top * std::sqrt (std::sqrt (std::sqrt (top / lower)));
    return ! floor.MayLieAboveNoiseFloor (kVertexBoundMargin * bound);
}

// RefinePeak for a bin already known to be a strict local maximum.
bool RefineMaximumKeepingLog (const float* s, int k, float& position, float& amplitude, LastLog* last)
{
    if (! (s[k - 1] > 0.0f) || ! (s[k + 1] > 0.0f))
    {
        position = (float) k;
        amplitude = s[k];
        return true;
    }
    const double yMinus = LogAt (s, k - 1, last);
    const double y0 = LogAt (s, k, last);
    const double yPlus = LogAt (s, k + 1, last);
    const double d = yMinus - 2.0 * y0 + yPlus;
    const double p = (yMinus - yPlus) / (2.0 * d);
    position = (float) (k + p);
    amplitude = (float) std::exp (y0 - (yMinus - yPlus) * p / 4.0);
    return true;
}
} // namespace

bool RefinePeak (const float* s, int k, float& position, float& amplitude)
{
    return IsLocalMaximum (s, k) && RefineMaximumKeepingLog (s, k, position, amplitude, nullptr);
}

void CollectSpectralPeaks (const float* spectrum, const float* confirming, double sampleRate, const NoiseFloorLevels& floor,
                           std::vector<SpectralPeak>& candidates, std::vector<SpectralPeak>& out)
{
    candidates.clear();
    out.clear();
    const double hzPerBin = sampleRate / kHighwaySpectrumLength;
    const double binsPerHz = kHighwaySpectrumLength / sampleRate;
    LastLog last;
    for (int k = kFirstPeakBin; k <= kLastPeakBin; ++k)
    {
        if (! IsLocalMaximum (spectrum, k))
            continue;
        // Most maxima of a spectrum are its noise, far below the floor: their logarithms are not needed.
        if (spectrum[k - 1] > 0.0f && spectrum[k + 1] > 0.0f && RefinedPeakStaysAtOrBelowFloor (spectrum, k, floor))
            continue;
        float position = 0.0f, amplitude = 0.0f;
        if (RefineMaximumKeepingLog (spectrum, k, position, amplitude, &last) && floor.LevelAboveNoiseFloor (amplitude) > 0.0)
            candidates.push_back ({ (float) (position * hzPerBin), amplitude });
    }
    StableSortSmall (candidates.data(), candidates.data() + candidates.size(), CompareByAmplitude);
    if (confirming == nullptr)
    {
        out.assign (candidates.begin(), candidates.begin() + (std::ptrdiff_t) std::min (candidates.size(), kUnconfirmedKept));
        return;
    }
    const size_t examined = std::min (candidates.size(), kConfirmedExamined);
    for (size_t i = 0; i < examined; ++i)
    {
        const SpectralPeak& c = candidates[i];
        if (c.frequency > 20000.0f) // every candidate already stands above the floor
            continue;
        const float v = InterpolatedMagnitude (confirming, c.frequency, binsPerHz);
        if (0.5f * c.amplitude < v && v < 2.0f * c.amplitude)
            out.push_back (c);
    }
}

SpectralPeaksOnDemand::SpectralPeaksOnDemand()
{
    for (auto& list : lists)
        list.reserve (kConfirmedExamined);
    candidates.reserve (kLastPeakBin - kFirstPeakBin + 1);
}

void SpectralPeaksOnDemand::Reset (const float* const (&spectraOfBlock)[3], double sampleRate, const NoiseFloorLevels& floorOfBlock)
{
    for (int r = 0; r < 3; ++r)
    {
        spectra[r] = spectraOfBlock[r];
        collected[r] = false;
    }
    rate = sampleRate;
    floor = floorOfBlock;
}

const std::vector<SpectralPeak>& SpectralPeaksOnDemand::Get (int resolution)
{
    if (! collected[resolution])
    {
        // Each resolution's peaks are confirmed on the next shorter spectrum; the shortest has none.
        const float* confirming = resolution > 0 ? spectra[resolution - 1] : nullptr;
        CollectSpectralPeaks (spectra[resolution], confirming, rate, floor, candidates, lists[resolution]);
        collected[resolution] = true;
    }
    return lists[resolution];
}

void HighwayHistories::UpdateMediumHistory (const float* medium)
{
    newestMedium = (newestMedium + 1) % kMediumSlots;
    std::copy_n (medium, kHighwayBins, mediumHistory[newestMedium]);
}

float HighwayHistories::HarmonicEnergyRatio (double frequency, double binsPerHz) const
{
    const float* newest = mediumHistory[newestMedium];
    const float* oldest = mediumHistory[(newestMedium + 1) % kMediumSlots]; // eleven blocks earlier
    double n = 0.0, o = 0.0;
    for (int h = 1; h <= kHarmonics; ++h)
    {
        const double x = std::floor (h * frequency * binsPerHz + 0.5);
        if (! (x >= 0.0) || x > (double) (kHighwayBins - 1))
            continue;
        n += newest[(int) x];
        o += oldest[(int) x];
    }
    if (o < 1.0e-6)
        return 1.0f;
    return (float) (n / o);
}

void HighwayHistories::PushShortSpectrum (const float* shortSpectrum, const NoiseFloorLevels& floor)
{
    ++blocks;
    const int row = (int) (blocks % kLevelRows);
    std::copy_n (shortSpectrum, kLevelBins, shortHistory[row]);
    floors[row] = floor;
}

const float* HighwayHistories::LevelsOf (int64_t block)
{
    const int row = (int) (block % kLevelRows);
    float* x = levelHistory[row];
    if (levelsOfBlock[row] != block)
    {
        const float* s = shortHistory[row];
        for (int b = 0; b < kLevelBins; ++b)
            x[b] = (float) floors[row].LevelAboveNoiseFloor (s[b]);
        levelsOfBlock[row] = block;
    }
    return x;
}

float HighwayHistories::SimilarityOf (int64_t block)
{
    // Before the first block and four blocks after it there are no levels to compare (rows of zeros).
    if (block - kStabilityLag < 1)
        return 0.0f;
    const int slot = (int) (block % kStabilityWindow);
    if (similarityOfBlock[slot] != block)
    {
        const float* x = LevelsOf (block);
        const float* y = LevelsOf (block - kStabilityLag);
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int b = 0; b < kLevelBins; ++b)
        {
            xy += (double) x[b] * y[b];
            xx += (double) x[b] * x[b];
            yy += (double) y[b] * y[b];
        }
        similarities[slot] = xx > 0.0 && yy > 0.0 ? (float) (xy / (std::sqrt (xx) * std::sqrt (yy))) : 0.0f;
        similarityOfBlock[slot] = block;
    }
    return similarities[slot];
}

float HighwayHistories::Stability()
{
    float smallest = SimilarityOf (blocks);
    for (int i = 1; i < kStabilityWindow; ++i)
        smallest = std::min (smallest, SimilarityOf (blocks - i));
    return smallest;
}

float HighwayHistories::UpdateStability (const float* shortSpectrum, const NoiseFloorLevels& floor)
{
    PushShortSpectrum (shortSpectrum, floor);
    return Stability();
}
} // namespace strumvex
