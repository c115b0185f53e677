/*
 * Turns blocks of mono samples into pitch candidates and onset strengths by comparing a slow and a
 * fast resonator bank. Process does nothing until Prepare has succeeded; it then steps the banks,
 * reads their magnitudes, refreshes the onset feature and searches candidates before onsets,
 * because the onset list is scored from the candidate list. Bank states and the onset feature
 * carry over between blocks. Candidate frequencies enter the onset list unchanged, so entries of
 * the two lists can be matched by exact equality.
 */
#include "modules/trackers/engines/ResonatorBankAnalysis.h"

#include "dsp/SignalHelpers.h"
#include "recognition/StableSort.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
float onsetFrequencyRatio (float a, float b) { return a > b ? a / b : b / a; }
} // namespace

ResonatorBankAnalysis::ResonatorBankAnalysis()
    : slowBank (std::make_unique<ResonatorBank<kBands>>()), fastBank (std::make_unique<ResonatorBank<kBands>>())
{
    // One centre more than there are bands, because Prepare takes the spacing of band 255 from
    // centres 255 and 256.
    for (int b = 0; b <= kBands; ++b)
        centres[(size_t) b] = Centre (b);
}

double ResonatorBankAnalysis::Centre (int band)
{
    const double k = band + 5;
    return (double) (float) (k * k / 25.5);
}

float ResonatorBankAnalysis::BandPosition (double frequency)
{
    if (frequency <= 0.0)
        return -5.0f;
    return (float) (std::sqrt (25.5 * frequency) - 5.0);
}

int ResonatorBankAnalysis::NearestBand (double frequency)
{
    return (int) std::floor (BandPosition (frequency) + 0.5f);
}

float ResonatorBankAnalysis::Lookup (const float* m, float x)
{
    const int i = (int) x;
    if (i > kBands - 2)
        return 0.0f;
    if (i < 0)
        return m[0];
    // The weight belongs to the lower band: position 10.25 gives w = 0.75, hence 0.75 m[10] + 0.25
    // m[11].
    const float w = ((float) i - x) + 1.0f;
    return w * m[i] + (1.0f - w) * m[i + 1];
}

bool ResonatorBankAnalysis::Prepare (double sampleRate, int subResonators)
{
    prepared = false;
    slow.fill (0.0f);
    fast.fill (0.0f);
    onset.fill (0.0f);
    salience.fill (0.0f);
    candidateCount = onsetCount = 0;
    const float fs = (float) sampleRate;
    for (int b = 0; b < kBands; ++b)
    {
        const float spacing = (float) centres[(size_t) b + 1] - (float) centres[(size_t) b];
        const float h = fs / spacing;
        // The limits can override the band spacing: at 44100 Hz even the top band, with a spacing
        // of 20.4 Hz, gives about 2158 and is cut to 2000.
        slowTimeConstants[(size_t) b] = std::clamp (h, 10.0f, 2000.0f);
        fastTimeConstants[(size_t) b] = std::clamp (h / 2.0f, 10.0f, 1000.0f);
    }
    slowBank->widthTable = slowTimeConstants.data();
    fastBank->widthTable = fastTimeConstants.data();
    if (! slowBank->Design (centres.data(), kBands, subResonators, fs)
        || ! fastBank->Design (centres.data(), kBands, subResonators, fs))
        return false;
    prepared = true;
    return true;
}

void ResonatorBankAnalysis::readMagnitudes (const ResonatorBank<kBands>& bank, float* out)
{
    float z[2 * kBands];
    bank.Read (z, kBands, nullptr);
    for (int b = 0; b < kBands; ++b)
        out[b] = std::sqrt (z[2 * b] * z[2 * b] + z[2 * b + 1] * z[2 * b + 1]);
}

void ResonatorBankAnalysis::Process (const float* samples, int count)
{
    if (! prepared)
        return;
    if (count <= 256 && count > 0)
    {
        slowBank->Step (samples, count);
        fastBank->Step (samples, count);
    }
    readMagnitudes (*slowBank, slow.data());
    readMagnitudes (*fastBank, fast.data());
    for (int b = 0; b < kBands; ++b)
    {
        const float rise = std::sqrt ((float) centres[(size_t) b]) * (fast[(size_t) b] - std::max (slow[(size_t) b], 0.00001f));
        // The decay bridges blocks without a new rise: a value of 1 is still about 0.66 after ten
        // blocks. A falling band has a negative rise, which cannot pull the feature below zero.
        onset[(size_t) b] = std::max (0.96f * onset[(size_t) b], rise);
    }
    findCandidates();
    findOnsets();
}

float ResonatorBankAnalysis::HarmonicSalience (const float* m, float x) const
{
    float sum = 0.0f;
    for (int i = 1; i <= 11; ++i)
    {
        // The point halfway below each harmonic counts against the pitch. For a 100 Hz note, the
        // candidate 200 Hz has its halfway points at 100, 300 and 500 Hz, the note's own partials,
        // and so loses to 100 Hz.
        const float below = BandPosition ((float) ((float) i - 0.5f) * x);
        const float at = BandPosition ((float) i * x);
        if (below > 0.0f && at + 1.0f < (float) kBands)
            sum += std::sqrt (Lookup (m, at)) - 0.5f * std::sqrt (Lookup (m, below));
    }
    return sum;
}

float ResonatorBankAnalysis::OctaveTwelfthSalience (float x) const
{
    static constexpr int numbers[] = { 2, 3, 4, 6, 8, 9, 10, 12, 14, 15, 16 };
    float sum = 0.0f;
    int previous = 0;
    for (const int i : numbers)
    {
        const float at = BandPosition ((float) i * x);
        // The subtracted point lies above the harmonic by half the gap from the previous number: 7
        // for harmonic 6, but 9.5 for harmonic 9.
        const float above = BandPosition (((float) i + (float) (i - previous) / 2.0f) * x);
        previous = i;
        if (at < (float) kBands && above > 0.0f)
            sum += std::sqrt (Lookup (fast.data(), at)) - 0.5f * std::sqrt (Lookup (fast.data(), above));
    }
    return sum;
}

void ResonatorBankAnalysis::findCandidates()
{
    for (int k = 0; k < kGridSize; ++k)
    {
        const float f = GridFrequency (k);
        const float s = std::max (HarmonicSalience (slow.data(), f), HarmonicSalience (fast.data(), f));
        salience[(size_t) k] = s > 0.0f ? s : 0.0f;
    }
    candidateCount = 0;
    for (int k = 1; k < kGridSize - 1; ++k)
    {
        if (! IsLocalMaximum (salience.data(), k))
            continue;
        const double a = salience[(size_t) k - 1], b = salience[(size_t) k], c = salience[(size_t) k + 1];
        // Vertex of the parabola through the three grid points: saliences 1, 3, 2 put the peak
        // 0.167 bands above k with height 3.04.
        const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        const double xv = k + offset;
        const double yv = b - 0.25 * (a - c) * offset;
        const float f = (float) ((xv + 5.0) * (xv + 5.0) / 25.5);
        candidates[(size_t) candidateCount++] = { f, std::sqrt (f) * (float) yv / 20.0f };
    }
}

void ResonatorBankAnalysis::findOnsets()
{
    const auto held = [this] (float x) {
        const int r = NearestBand (x);
        return r >= 0 && r <= kBands - 2 ? onset[(size_t) r] : 0.0f;
    };
    std::array<Entry, kGridSize> all;
    for (int c = 0; c < candidateCount; ++c)
    {
        const float f = candidates[(size_t) c].frequency;
        const float d1 = held (f), d2 = held (2.0f * f), d3 = held (3.0f * f), d5 = held (5.0f * f);
        // A median needs two strong values out of three, so one missing harmonic does not hide an
        // onset; the second triple replaces a weak second harmonic by the fifth.
        all[(size_t) c] = { f, std::max (Median3 (d1, d2, d3), Median3 (d1, d3, d5)) };
    }
    StableSortSmall (all.data(), all.data() + candidateCount, [] (const Entry& a, const Entry& b) { return a.value > b.value; });

    onsetCount = 0;
    for (int q = 0; q < candidateCount && onsetCount < kMaxOnsets; ++q)
    {
        int close = 0, near = 0;
        for (int k = 0; k < onsetCount; ++k)
        {
            const double r = onsetFrequencyRatio (onsets[(size_t) k].frequency, all[(size_t) q].frequency);
            close += r < 1.1 ? 1 : 0;
            near += r >= 1.1 && r < 1.2 ? 1 : 0;
        }
        // One close neighbour alone is tolerated. With 100 and 115 Hz kept, 96 Hz is refused: it
        // is close to the first and near the second.
        if (close >= 2 || (close >= 1 && near >= 1))
            continue;
        onsets[(size_t) onsetCount++] = all[(size_t) q];
    }
    while (onsetCount > 0 && onsets[(size_t) onsetCount - 1].value <= 0.0f)
        --onsetCount;
}
} // namespace strumvex
