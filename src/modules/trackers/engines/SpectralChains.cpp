#include "modules/trackers/engines/SpectralChains.h"

#include "dsp/SignalHelpers.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
void SortByAmplitude (std::vector<SpectrumPeak>& peaks)
{
    // Ascending frequency breaks ties, which is the order the finders produce: std::sort stays
    // deterministic and, unlike std::stable_sort, needs no buffer.
    std::sort (peaks.begin(), peaks.end(), [] (const SpectrumPeak& a, const SpectrumPeak& b) {
        return a.magnitude > b.magnitude || (a.magnitude == b.magnitude && a.frequency < b.frequency);
    });
}

void SegmentPeakRegions (const float* s, std::vector<int>& starts, std::vector<int>& peakBins)
{
    // The recognisers' region scan walks bins 1 to count - 3 with the same valley and peak tests, and appends
    // only at peaks (four bins compared at once, without a branch per bin).
    FindPeakRegions (s, kAnalysedBins, starts, peakBins);
}

void LabelPeakRegions (const std::vector<int>& starts, int32_t* labels)
{
    const int regions = std::min ((int) starts.size(), kAnalysedBins);
    // Regions that follow one another in order, as the scan makes them, are written several bins at a time;
    // any other list region by region.
    if (std::is_sorted (starts.begin(), starts.begin() + regions))
    {
        int ends[kAnalysedBins];
        for (int u = 0; u < regions; ++u)
            ends[u] = u + 1 < (int) starts.size() ? starts[(size_t) u + 1] : kAnalysedBins;
        FillRegionMap (starts.data(), ends, regions, labels, kAnalysedBins);
        return;
    }
    std::fill (labels, labels + kAnalysedBins, 0);
    for (int u = 0; u < regions; ++u)
    {
        const int end = u + 1 < (int) starts.size() ? starts[(size_t) u + 1] : kAnalysedBins;
        for (int b = std::max (0, starts[(size_t) u]); b < std::min (end, kAnalysedBins); ++b)
            labels[b] = u;
    }
}

double InterpolateSpectrum (const float* spectrum, double x)
{
    if (! (x >= 0.0))
        return 0.0;
    const double fl = std::floor (x);
    const int i = (int) std::min (fl, 1.0e6);
    const double w = fl - x + 1.0;
    const double a = i < kAnalysedBins ? (double) spectrum[i] : 0.0;
    const double b = i + 1 < kAnalysedBins ? (double) spectrum[i + 1] : 0.0;
    return a * w + b * (1.0 - w);
}

void PeakListLevels::Reset (const NoiseFloorLevels& module, const std::vector<SpectrumPeak>& list, const float* s, double rate)
{
    dft = module;
    peaks = &list;
    spectrum = s;
    binsPerHz = 4096.0 / rate;
    const int m = std::min ((int) list.size(), kMaxPeaks);
    for (int i = 0; i < m; ++i)
        peak[i] = module.LevelAboveNoiseFloor (list[(size_t) i].magnitude);
    for (int i = 0; i < m; ++i)
        std::fill_n (known[i], m, false);
}

double PeakListLevels::Valley (int i, int j)
{
    if (! known[i][j])
    {
        const double mid = 0.5 * ((double) (*peaks)[(size_t) i].frequency + (double) (*peaks)[(size_t) j].frequency);
        valley[i][j] = dft.LevelAboveNoiseFloor (InterpolateSpectrum (spectrum, mid * binsPerHz));
        known[i][j] = true;
    }
    return valley[i][j];
}

namespace
{
// Level-weighted mean pitch of f / k over the chain, k = round(f / reference); with `near` only the
// peaks whose f / k lies within 2 % of the reference count.
bool WeightedFundamental (const std::vector<SpectrumPeak>& chain, const double* weight, float reference, bool near,
                          float& out)
{
    double weights = 0.0, sum = 0.0;
    for (size_t c = 0; c < chain.size(); ++c)
    {
        const auto& p = chain[c];
        const float k = std::floor (p.frequency / reference + 0.5f);
        if (! (k >= 1.0f))
            continue;
        const float q = p.frequency / k;
        if (near && ! (FrequencyRatio (q, reference) < 1.02f))
            continue;
        weights += weight[c];
        sum += weight[c] * (double) FrequencyToPitch (q);
    }
    if (! (weights > 0.0))
        return false;
    out = (float) PitchToFrequency (sum / weights);
    return true;
}
} // namespace

ChainSearchResult SearchHarmonicChain (const NoiseFloorLevels& dft, const std::vector<SpectrumPeak>& peaks, const float* spectrum,
                                       std::vector<SpectrumPeak>& chain, float f0, ChainSpacing spacing, float r,
                                       double rate, PeakListLevels* levels)
{
    constexpr int kTable = PeakListLevels::kMaxPeaks;
    chain.clear();
    ChainSearchResult result;
    const int m = std::min ((int) peaks.size(), kTable);
    if (m == 0)
        return result;
    int predecessor[kTable];
    float value[kTable];
    std::fill_n (predecessor, kTable, -1);
    std::fill_n (value, kTable, 0.0f);
    value[0] = 100.0f;
    const double binsPerHz = 4096.0 / rate;
    const auto peakLevel = [&] (int i) {
        return levels != nullptr ? levels->Peak (i) : dft.LevelAboveNoiseFloor (peaks[(size_t) i].magnitude);
    };
    // The link windows, computed once: upTo4 tests lo < d < hi, upTo3 tests lo < d + 1 and d - 1 < hi.
    float lo[4], hi[4];
    const bool four = spacing == ChainSpacing::upTo4;
    const int windows = four ? 4 : 3;
    const float reach = 0.03f * f0 + 1.0f;
    for (int k = 1; k <= windows; ++k)
    {
        lo[k - 1] = four ? (float) k * f0 - reach : ((float) (k - 1) + r) * f0;
        hi[k - 1] = four ? (float) k * f0 + reach : ((float) (k + 1) - r) * f0;
    }
    const auto spaced = [&] (float d) {
        for (int k = 0; k < windows; ++k)
            if (four ? (d > lo[k] && d < hi[k]) : (lo[k] < d + 1.0f && d - 1.0f < hi[k]))
                return true;
        return false;
    };

    // Peaks further below than the widest window (with a margin) never link; as the list ascends in
    // frequency, the first peak worth looking at only moves up.
    const float widest = (four ? hi[3] : hi[2] + 1.0f) + 1.0f;
    int first = 0;
    for (int i = 1; i < m; ++i)
    {
        while (first < i && peaks[(size_t) i].frequency - peaks[(size_t) first].frequency > widest)
            ++first;
        // The best-valued earlier peak it links to; the first of equal values.
        int best = -1;
        for (int j = first; j < i; ++j)
            if (value[j] > 0.0f && (best < 0 || value[j] > value[best])
                && spaced (peaks[(size_t) i].frequency - peaks[(size_t) j].frequency))
                best = j;
        if (best < 0)
            continue;
        double valley;
        if (levels != nullptr)
            valley = levels->Valley (i, best);
        else
        {
            const double mid = 0.5 * ((double) peaks[(size_t) i].frequency + (double) peaks[(size_t) best].frequency);
            valley = dft.LevelAboveNoiseFloor (InterpolateSpectrum (spectrum, mid * binsPerHz));
        }
        predecessor[i] = best;
        value[i] = (float) ((double) value[best] + peakLevel (i) - valley);
    }

    int end = -1;
    for (int i = 0; i < m; ++i)
        if (value[i] > 100.0f && (end < 0 || value[i] > value[end]))
            end = i;
    if (end < 0)
        return result;
    result.score = value[end] - 100.0f;
    double weight[kTable];
    for (int i = end; i > 0; i = predecessor[i])
    {
        weight[chain.size()] = peakLevel (i);
        chain.push_back (peaks[(size_t) i]);
    }

    float f = 0.0f;
    WeightedFundamental (chain, weight, f0, false, f);
    if (f > 20.0f)
    {
        float refined = f;
        if (WeightedFundamental (chain, weight, f, true, refined))
            f = refined;
    }
    result.frequency = f;
    return result;
}

int NearestNote (float frequency)
{
    return (int) std::floor (FrequencyToPitch (frequency) + 0.5f);
}

int32_t LabelAt (const int32_t* labels, int bin)
{
    return bin >= 0 && bin < kAnalysedBins ? labels[bin] : 0;
}
} // namespace strumvex
