/*
 * Helpers that cut a magnitude spectrum into regions around its peaks and read levels from it.
 * SegmentPeakRegions finds the regions, LabelPeakRegions turns their starts into one label per
 * bin, and LabelAt looks a label up. PeakListLevels works out the level midway between two peaks
 * on demand and remembers it.
 */
#include "modules/trackers/SpectralChains.h"

#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/DFTModule.h"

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
    // A region opens one bin after a valley. For 0, 2, 1, 3, 0 the peaks are bins 1 and 3, with
    // starts 0 and 3.
    int start = 0;
    // The two-bin plateau test reads s[i + 2], so stopping at 2045 makes index 2047 the last one
    // read.
    for (int i = 1; i <= 2045; ++i)
    {
        const float prev = s[i - 1], cur = s[i], next = s[i + 1];
        if (cur <= prev && cur < next)
            start = i + 1;
        if (prev < cur && (next < cur || (next == cur && s[i + 2] < cur)))
        {
            starts.push_back (start);
            peakBins.push_back (i);
        }
    }
}

void LabelPeakRegions (const std::vector<int>& starts, int32_t* labels)
{
    std::fill (labels, labels + kAnalysedBins, 0);
    const int regions = std::min ((int) starts.size(), kAnalysedBins);
    for (int u = 0; u < regions; ++u)
    {
        // A region ends where the next starts, and the last runs to the end. Bins before the first
        // start keep label 0.
        const int end = u + 1 < (int) starts.size() ? starts[(size_t) u + 1] : kAnalysedBins;
        for (int b = std::max (0, starts[(size_t) u]); b < std::min (end, kAnalysedBins); ++b)
            labels[b] = u;
    }
}

double InterpolateSpectrum (const float* spectrum, double x)
{
    // Written as a negation so that NaN is caught as well as negative positions.
    if (! (x >= 0.0))
        return 0.0;
    const double fl = std::floor (x);
    // The cap keeps the conversion to int in range for huge positions; bins past the analysed ones
    // count as 0. At x = 10.25, w is 0.75, so bin 10 weighs three quarters and bin 11 one quarter.
    const int i = (int) std::min (fl, 1.0e6);
    const double w = fl - x + 1.0;
    const double a = i < kAnalysedBins ? (double) spectrum[i] : 0.0;
    const double b = i + 1 < kAnalysedBins ? (double) spectrum[i + 1] : 0.0;
    return a * w + b * (1.0 - w);
}

void PeakListLevels::Reset (const DFTModule& module, const std::vector<SpectrumPeak>& list, const float* s, double rate)
{
    // Only pointers are kept, so the list and spectrum must stay alive and unchanged until the
    // next Reset. Valley indices must be below both the list size and kMaxPeaks.
    dft = &module;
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
        valley[i][j] = dft->LevelAboveNoiseFloor (InterpolateSpectrum (spectrum, mid * binsPerHz));
        known[i][j] = true;
    }
    return valley[i][j];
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
