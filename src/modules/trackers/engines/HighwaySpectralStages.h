#pragma once
// The spectral evidence the highway tracker scores its voice sets against, from the three spectra of the
// trackers' spectral front end: the peak regions and a list of refined peaks per spectrum (each found on its first
// read in a block), a rolling history of the medium spectrum and a stability figure of the short spectrum's levels
// (both updated every block).
//
// Threads: the owner's tracker worker only. Nothing here allocates once the caller's lists are
// reserved (a spectrum's candidate peaks, kMaxRegions region edges).
#include "dsp/SignalHelpers.h"
#include "dsp/SpectralPeak.h"
#include "modules/trackers/engines/NoiseFloorLevels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace strumvex
{
inline constexpr int kHighwayBins = 2048;
// The length of every spectrum the engine reads (bin width rate / 4096); bins from 2048 up stay 0.
inline constexpr int kHighwaySpectrumLength = 2 * kHighwayBins;

// Per bin the index of the peak region that holds it (0 for bins before the first region).
using PeakRegionMap = std::array<int32_t, kHighwayBins>;

// The region edges of one scan, kept by the caller so that a block allocates nothing.
struct PeakRegionScratch
{
    static constexpr int kMaxRegions = kHighwayBins;
    PeakRegionScratch();
    std::vector<int> leftEdges, peaks, rightEdges;
};

// The peak regions of bins 0..2047 of spectrum, as the recognisers' region scan finds them. With keptRegions,
// the bins from the start of region keptRegions on hold keptRegions: the map is the full one capped there, for
// a reader that tells apart only the regions below it, and the scan ends where that region is found.
void BuildPeakRegionMap (const float* spectrum, PeakRegionMap& map, PeakRegionScratch& scratch);
void BuildPeakRegionMap (const float* spectrum, PeakRegionMap& map, PeakRegionScratch& scratch, int keptRegions);

// The peak region maps of one block's three spectra (short, medium, long), read bin by bin: a resolution's regions
// are found as far up as its reads reach in the block, the scan going on where a later read reaches higher, and a
// bin's region among their starts. The scoring reads a resolution's map only where a voice set is scored on it, and
// there at the harmonics of each fundamental, mostly in the lower bins, so the maps themselves are not filled. The
// spectra must stay as they are until the next Reset. Allocates nothing: the region starts are reserved for every
// region a spectrum can hold.
class PeakRegionMapsOnDemand
{
public:
    PeakRegionMapsOnDemand();
    void Reset (const float* const (&spectra)[3], int keptRegions);
    // map[bin] of BuildPeakRegionMap (spectrum, map, scratch, keptRegions), for bins 0..2047.
    int32_t RegionOf (int resolution, int bin)
    {
        // Only the regions that start at or before the bin tell its own; the scan goes on only as far as they need.
        if (bin >= scans[resolution].FoundBelow())
            scanThrough (resolution, bin);
        // The map gives a region its bins from its start to the next region's (the last one's to the end), and 0
        // to the bins before the first; of regions with the same start the later one holds its bins.
        const std::vector<int>& regionStarts = starts[resolution];
        const auto after = std::upper_bound (regionStarts.begin(), regionStarts.end(), bin) - regionStarts.begin();
        return after > 0 ? (int32_t) after - 1 : 0;
    }

private:
    void scanThrough (int resolution, int bin);

    PeakRegionScan scans[3];
    std::vector<int> starts[3], peaks;
};

// The vertex of the parabola through the logarithms of s[bin - 1], s[bin], s[bin + 1]: false unless
// s[bin] is a strict local maximum. A zero neighbour has no logarithm: then the bin itself is the peak.
bool RefinePeak (const float* spectrum, int bin, float& position, float& amplitude);

// s[i] (1 - t) + s[i + 1] t at x = frequency x binsPerHz, i = floor(x), t = x - i; 0 outside the bins. Inline: the
// hypotheses' scoring asks it of every partial it weighs.
inline float InterpolatedMagnitude (const float* s, double frequency, double binsPerHz)
{
    const double x = frequency * binsPerHz;
    if (! (x >= 0.0) || x >= (double) (kHighwayBins - 1))
        return 0.0f;
    const int i = (int) x;
    const double t = x - i;
    return (float) ((double) s[i] * (1.0 - t) + (double) s[i + 1] * t);
}

// The refined peaks of bins 3..510 above the noise floor, strongest first (equal amplitudes keep bin
// order). With a confirming spectrum: of the 50 strongest, those at most 20 kHz that the confirming
// spectrum shows at more than half and less than twice their amplitude. Without one: the 10 strongest.
// candidates is the caller's reserved scratch list.
void CollectSpectralPeaks (const float* spectrum, const float* confirming, double sampleRate, const NoiseFloorLevels& floor,
                           std::vector<SpectralPeak>& candidates, std::vector<SpectralPeak>& out);

// The peak lists of one block's three spectra (short, medium, long), each collected by CollectSpectralPeaks the
// first time it is read in the block: the long spectrum's confirmed on the medium one, the medium's on the short
// one, the short's unconfirmed. A block reads a resolution's list only where a voice set is scored on it, or a
// hinted voice is checked on the short one. The spectra must stay as they are until the next Reset. Allocates
// nothing: the lists and the scratch are reserved for every peak a spectrum can give.
class SpectralPeaksOnDemand
{
public:
    SpectralPeaksOnDemand();
    void Reset (const float* const (&spectra)[3], double sampleRate, const NoiseFloorLevels& floor);
    const std::vector<SpectralPeak>& Get (int resolution);

private:
    const float* spectra[3] {};
    bool collected[3] {};
    double rate = 0.0;
    NoiseFloorLevels floor;
    std::vector<SpectralPeak> lists[3];
    std::vector<SpectralPeak> candidates;
};

// The state that outlives a block: the medium spectrum of the last twelve blocks, and the short spectrum's
// levels for the similarity of each block's levels to those four blocks earlier.
class HighwayHistories
{
public:
    static constexpr int kMediumSlots = 12;
    static constexpr int kLevelBins = 256;
    static constexpr int kStabilityWindow = 20;
    static constexpr int kStabilityLag = 4;
    // Every block whose levels the window's similarities read.
    static constexpr int kLevelRows = kStabilityWindow + kStabilityLag;

    // Drops the oldest slot; the medium spectrum's 2048 bins become the newest.
    void UpdateMediumHistory (const float* mediumSpectrum);
    // The summed newest-slot magnitude at harmonics 1..11 of frequency over the same sum eleven blocks
    // earlier; 1.0 when that earlier sum is below 1e-6. Harmonics beyond bin 2047 add 0.
    float HarmonicEnergyRatio (double frequency, double binsPerHz) const;
    // Keeps the block's short spectrum (bins 0..255) with its floor as the newest block.
    void PushShortSpectrum (const float* shortSpectrum, const NoiseFloorLevels& floor);
    // The smallest of the last 20 blocks' similarities: the cosine similarity of a block's levels above its
    // floor to those four blocks earlier, 0 where either has none or the block is not there (the first blocks).
    // Worked out when read, for the blocks not yet worked out: a lone voice's move to another note alone asks
    // for it, so most blocks' levels are never needed. At most the last 24 blocks' rows are worked out at once.
    float Stability();
    // Both, as one block's update that reads the stability.
    float UpdateStability (const float* shortSpectrum, const NoiseFloorLevels& floor);

private:
    const float* LevelsOf (int64_t block);
    float SimilarityOf (int64_t block);

    float mediumHistory[kMediumSlots][kHighwayBins] {};
    int32_t newestMedium = kMediumSlots - 1; // slot of the newest medium spectrum
    // Block b (from 1) in row b % kLevelRows: its short spectrum and floor, and its levels once worked out.
    float shortHistory[kLevelRows][kLevelBins] {};
    NoiseFloorLevels floors[kLevelRows];
    float levelHistory[kLevelRows][kLevelBins] {};
    int64_t levelsOfBlock[kLevelRows] {}; // 0: none
    float similarities[kStabilityWindow] {};
    int64_t similarityOfBlock[kStabilityWindow] {}; // 0: none
    int64_t blocks = 0;                             // pushed so far
};
} // namespace strumvex
