/*
 * Makes repeatable input for the recognition tests: bare spectra, a decaying tone and filled
 * analysis records. One path takes a spectrum straight into a record, going through floor, peak
 * regions, salience, partial levels and note scores in that order, since each stage reads what
 * earlier ones left. The other path runs a synthesised tone through the real front end and peak
 * analysis.
 */
#include "RecognitionFixtures.h"

#include "recognition/HarmonicSalience.h"
#include "dsp/SignalHelpers.h"

#include <algorithm>
#include <cmath>

namespace strumvex::test
{

std::vector<float> harmonicSpectrum (double hz, float binWidth, int partials)
{
    std::vector<float> s (1024, 0.001f);
    for (int k = 1; k <= partials; ++k)
    {
        const int b = (int) std::lround (k * hz / binWidth);
        // Stopping at 1022 keeps both neighbours, b - 1 and b + 1, inside the 1024 bins.
        if (b < 1 || b > 1022)
            break;
        const float a = 1.0f / (float) k;
        // Where partials overlap the larger value stays, so a weaker later partial can't lower an
        // earlier one.
        s[(size_t) b] = std::max (s[(size_t) b], a);
        s[(size_t) b - 1] = std::max (s[(size_t) b - 1], 0.5f * a);
        s[(size_t) b + 1] = std::max (s[(size_t) b + 1], 0.5f * a);
    }
    return s;
}

std::vector<float> seriesOfLowE (const std::function<float (int)>& level)
{
    std::vector<float> spectrum (1024, 0.001f);
    // The last harmonic is k = 67: 1021.75 rounds to bin 1022, whose right neighbour is 1023, the
    // last bin.
    for (int k = 1; k * 15.25 <= 1022.0; ++k)
        if (const float v = level (k); v > 0.0f)
        {
            const auto b = (size_t) std::lround (k * 15.25);
            spectrum[b] = v;
            spectrum[b - 1] = spectrum[b + 1] = 0.5f * v;
        }
    return spectrum;
}

std::unique_ptr<PeakAnalysis> analyse (const std::vector<float>& spectrum, bool family48k)
{
    auto a = std::make_unique<PeakAnalysis>();
    constexpr int bins = PeakAnalysis::binCount;
    // Copies the spectrum's whole length, so it must hold exactly binCount values.
    std::copy (spectrum.begin(), spectrum.end(), a->sqrtSpectrum);
    std::copy (spectrum.begin(), spectrum.end(), a->normSpectrum);
    std::fill (std::begin (a->masked), std::end (a->masked), 0.0f);
    // As every analysis does: the support test keeps its results per frame here.
    for (auto& work : a->supportWork)
        std::fill (std::begin (work), std::end (work), 0.0f);

    std::vector<float> m19 (bins), m70 (bins), m150 (bins);
    RunningMean (a->sqrtSpectrum, bins, 19, m19.data());
    RunningMean (a->sqrtSpectrum, bins, 70, m70.data());
    RunningMean (a->sqrtSpectrum, bins, 150, m150.data());
    for (int i = 0; i < bins; ++i)
        a->floor[i] = 0.5f * m19[(size_t) i] + 0.25f * m70[(size_t) i] + 0.25f * m150[(size_t) i];

    std::vector<int> starts, peaks, ends;
    FindPeakRegions (a->sqrtSpectrum, bins, starts, peaks);
    // At most 199 regions keep each index in peakOfBin below the 200 entries of the region array
    // used for scoring. The cut comes before RegionEnds, so the ends are worked out from the kept
    // starts alone.
    if (peaks.size() > 199)
    {
        peaks.resize (199);
        starts.resize (199);
    }
    RegionEnds (starts, bins, ends);
    a->peaks.assign (peaks.begin(), peaks.end());
    a->leftEdges.assign (starts.begin(), starts.end());
    a->rightEdges.assign (ends.begin(), ends.end());
    std::fill (std::begin (a->peakOfBin), std::end (a->peakOfBin), 0);
    for (size_t r = 0; r < starts.size(); ++r)
        for (int b = starts[r]; b < ends[r]; ++b)
            a->peakOfBin[b] = (int32_t) r;

    if (family48k)
    {
        a->binWidth = binWidth48k;
        harmonicSalience48k (*a, a->normSpectrum);
    }
    else
    {
        a->binWidth = binWidth44k;
        harmonicSalience44k (*a, a->normSpectrum);
    }

    for (int n = 0; n < PeakAnalysis::noteCount; ++n)
        for (int k = 0; k < PeakAnalysis::partialCount; ++k)
        {
            a->harmonicBins[n][k] = 0;
            a->partialAmp[n][k] = a->cappedAmp[n][k] = a->regionAmp[n][k] = 0.0f;
        }
    for (int n = 28; n <= 91; ++n)
    {
        for (int k = 1; k <= 11; ++k)
        {
            const int b = (int) std::floor ((float) k * a->fundamentalBin[n] + 0.5f);
            // Bin 0 marks a partial beyond the spectrum. With a fundamental at bin 300, k = 3
            // gives 900, but k = 4 gives 1200 and so 0.
            a->harmonicBins[n][k] = b <= 1023 ? b : 0;
        }
        if (a->salience[n] > 0.0f)
            for (int k = 1; k <= 11; ++k)
                if (a->harmonicBins[n][k] != 0)
                    a->partialAmp[n][k] = a->cappedAmp[n][k] = a->normSpectrum[a->harmonicBins[n][k]];
        // Partials that share a peak region all get the level of the highest one among them,
        // because later writes replace earlier ones. If k = 1 at 1.0 and k = 2 at 0.5 share a
        // region, both count 0.5 and add 1.0 to the score.
        float region[200] = {};
        for (int k = 1; k <= 11; ++k)
            if (a->harmonicBins[n][k] != 0)
                region[a->peakOfBin[a->harmonicBins[n][k]]] = a->cappedAmp[n][k];
        for (int k = 1; k <= 11; ++k)
            if (a->harmonicBins[n][k] != 0)
                a->regionAmp[n][k] = region[a->peakOfBin[a->harmonicBins[n][k]]];
        a->score[n] = 0.0f;
        for (int k = 1; k <= 11 && a->harmonicBins[n][k] != 0; ++k)
            a->score[n] += a->regionAmp[n][k];
    }
    // A note without salience scores 0 and still becomes a candidate.
    for (int n = 28; n <= 91; ++n)
        if (a->score[n] >= 0.0f)
            a->candidates.emplace_back (a->score[n], n);
    // Stable, so notes with equal scores stay in ascending note order.
    std::stable_sort (a->candidates.begin(), a->candidates.end(),
                      [] (const auto& x, const auto& y) { return x.first > y.first; });
    return a;
}

} // namespace strumvex::test

#include "recognition/GuitarSpectrumProcessor.h"

namespace strumvex::test
{
std::vector<float> pluckedA2 (double sampleRate, int sampleCount)
{
    std::vector<float> x ((size_t) sampleCount);
    for (int i = 0; i < sampleCount; ++i)
    {
        const double t = (double) i / sampleRate;
        double v = 0.0;
        // Partial k decays at 1 + 0.5k per second: after 0.3 s the first keeps about 0.64 of its
        // starting level, the twelfth about 0.12.
        for (int k = 1; k <= 12; ++k)
            v += std::exp (-t * (1.0 + 0.5 * k)) / k * std::sin (2.0 * M_PI * 110.0 * k * t);
        x[(size_t) i] = (float) (0.5 * v);
    }
    return x;
}

std::unique_ptr<PeakAnalysis> analysedPluckedA2 (double sampleRate)
{
    auto frontEnd = GuitarSpectrumProcessor::Create (sampleRate);
    const auto x = pluckedA2 (sampleRate, (int) (0.3 * sampleRate));
    std::vector<float> spectrum (1024), second (1024);
    double width = 0.0, secondWidth = 0.0;
    SpectrumFrameTiming timing;
    auto a = std::make_unique<PeakAnalysis>();
    bool framed = false;
    // Only whole blocks are fed: at 48000 Hz, 14400 samples make 56 blocks and the last 64 are
    // left out. Using |= still calls GetSpectrum for every block after a frame has come.
    for (size_t s = 0; s + 256 <= x.size(); s += 256)
        framed |= frontEnd->GetSpectrum (x.data() + s, 256, 0.66f, spectrum.data(), second.data(), &width,
                                         &secondWidth, timing);
    // If no block gave a frame, the record is returned as constructed.
    if (framed)
        analysePeaks (*a, spectrum.data(), frontEnd->GetFamily().familyRate, 18, 1.5f);
    return a;
}
} // namespace strumvex::test
