/*
 * Measures pitch evidence in an audio signal with two banks of resonators on one logarithmic
 * frequency grid, one slow and narrow, one fast and wide. Configure lays out the grid and designs
 * the banks; Process then advances them and refreshes the two magnitude arrays, which the const
 * measurements read without changing them. Those measurements turn a frequency into band
 * positions, read root amplitudes at its harmonics and compare them with the gaps between, with
 * the other bank or with lower notes. Their answers therefore hold for the latest Process call
 * only.
 */
#include "modules/trackers/engines/DualBankAnalysis.h"

#include "modules/framework/voice/PitchFrequency.h"
#include "dsp/SignalHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
// 42 log2(k) for harmonic k = 1..11, and 42 log2(k + 0.5) between harmonics k and k + 1.
constexpr double kHarmonicOffsets[11] = { 0.0, 42.0, 66.5684, 84.0, 97.521, 108.568, 117.909, 126.0, 133.137, 139.521, 145.296 };
constexpr double kBetweenOffsets[10] = { 24.5684, 55.521, 75.9089, 91.1368, 103.296, 113.418, 122.089, 129.673, 136.413, 142.477 };

// The upper and lower clips of the harmonic amplitudes A[1..7] (A[0] unused).
void harmonicClips (const float* A, float& upper, float& lower)
{
    // Medians keep one stray partial from setting a limit: amplitudes 1, 5 and 2 at harmonics 1 to
    // 3 give an upper clip of 2. The upper clip never falls below the fundamental, while the lower
    // one takes the smallest of three medians and so needs broad support.
    const float m123 = Median3 (A[1], A[2], A[3]);
    upper = std::max (m123, A[1]);
    lower = std::min ({ m123, Median3 (A[1], A[5], A[7]), Median5 (A[1], A[2], A[3], A[4], A[5]) });
}
} // namespace

DualBankAnalysis::DualBankAnalysis()
    : slowBank (std::make_unique<ResonatorBank<kBands>>()), fastBank (std::make_unique<ResonatorBank<kBands>>())
{
}

float DualBankAnalysis::Position (float frequency)
{
    // The quotient is inverted and the factor negative, so positions rise with frequency: an
    // octave above the lowest centre the logarithm is -ln 2 and the position 42.
    return (float) (std::log (kLowestCentre / (double) frequency) * kBandsPerLn);
}

int DualBankAnalysis::NearestBand (float frequency)
{
    return (int) std::floor (Position (frequency) + 0.5f);
}

double DualBankAnalysis::FrequencyAt (double position)
{
    return kLowestCentre * std::exp (position * kBandStep);
}

int DualBankAnalysis::NoteOf (float frequency)
{
    return (int) std::floor (FrequencyToPitch (frequency) + 0.5f);
}

float DualBankAnalysis::RootValue (float m)
{
    // The guard keeps the root defined for zero and negative input; a magnitude of 4 gives 0.2.
    return m > 0.0f ? (float) (std::sqrt ((double) m) / 10.0) : 0.0f;
}

float DualBankAnalysis::AmplitudeAt (const float* m, float p)
{
    if (p < 0.0f)
        return RootValue (m[0]);
    const int i = (int) p;
    // Interpolation reads band i + 1, so the last position it can start from is band 382.
    if (i > kBands - 2)
        return 0.0f;
    // This is the weight of the lower band: position 10.25 takes 0.75 of band 10 and 0.25 of band
    // 11. Magnitudes are mixed first and the root is taken afterwards.
    const float w = ((float) i - p) + 1.0f;
    return RootValue ((float) ((double) w * m[i] + (1.0 - (double) w) * m[i + 1]));
}

float DualBankAnalysis::AmplitudeOfBand (const float* m, int band)
{
    return band >= 0 && band < kBands ? RootValue (m[band]) : 0.0f;
}

bool DualBankAnalysis::InterpolatePeak (const float* v, int i, float& position, float& height)
{
    if (! IsLocalMaximum (v, i))
        return false;
    const double a = v[i - 1], b = v[i], c = v[i + 1];
    // At a strict maximum the denominator is negative, so the division is defined. Values 1, 3, 2
    // give an offset of 1/6 towards the larger neighbour and a height of about 3.04.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    position = (float) (i + offset);
    height = (float) (b - 0.25 * (a - c) * offset);
    return true;
}

bool DualBankAnalysis::Configure (int lowestNote, double sampleRate, int subResonators)
{
    // Cleared first, so that a refused design below leaves Process returning zeros instead of
    // reading a half-built bank.
    configured = false;
    fast.fill (0.0f);
    slow.fill (0.0f);
    const int kMin = NearestBand ((float) PitchToFrequency (lowestNote + kSharedWidthNotes));
    // One centre more than there are bands is computed, because the top band needs an upper
    // neighbour for its spacing.
    for (int b = 0; b <= kBands; ++b)
        centres[(size_t) b] = (double) (float) (kLowestCentre * std::exp (b * kBandStep));
    for (int b = 0; b < kBands; ++b)
    {
        const float spacing = (float) centres[(size_t) b + 1] - (float) centres[(size_t) b];
        // The tables hold the sample rate divided by the bandwidth: dividing by 3 and 1.5 gives
        // the slow bank 4.5 spacings, and the extra half gives the fast bank 9.
        const double t = sampleRate / spacing / 3.0;
        slowTable[(size_t) b] = t / 1.5;
        fastTable[(size_t) b] = t * 0.5 / 1.5;
    }
    // With the shared band at 0 there is nothing below it to change, and off the grid there is no
    // entry to copy.
    if (kMin > 0 && kMin < kBands)
        for (int b = 0; b < kMin; ++b)
        {
            slowTable[(size_t) b] = slowTable[(size_t) kMin];
            fastTable[(size_t) b] = fastTable[(size_t) kMin];
        }
    // The spacing of the top band has been taken by now; clearing this entry before the loop would
    // have made that spacing negative.
    centres[kBands] = 0.0;

    // The banks are given pointers into this object's own arrays, so the tables must be filled
    // before the designs and must stay in place while the banks use them.
    slowBank->widthTable = slowTable.data();
    fastBank->widthTable = fastTable.data();
    if (! slowBank->Design (centres.data(), kBands, subResonators, (float) sampleRate)
        || ! fastBank->Design (centres.data(), kBands, subResonators, (float) sampleRate))
        return false;
    configured = true;
    return true;
}

void DualBankAnalysis::advance (ResonatorBank<kBands>& bank, const float* samples, int count)
{
    // A bank designed with another number of sub-resonators is not advanced and keeps the state it
    // had.
    if (bank.subCount != 3)
        return;
    bank.Step (samples, count);
    std::memcpy (bank.outputA, samples, sizeof (float) * (size_t) count);
    std::memcpy (bank.outputB, samples, sizeof (float) * (size_t) count);
}

void DualBankAnalysis::readMagnitudes (const ResonatorBank<kBands>& bank, float* out)
{
    float z[2 * kBands];
    bank.Read (z, kBands, nullptr);
    // Each band is a pair of neighbouring floats taken as a complex value: 3 and 4 give 5 / 1.6 =
    // 3.125.
    for (int b = 0; b < kBands; ++b)
        out[b] = (float) ((double) std::sqrt (z[2 * b] * z[2 * b] + z[2 * b + 1] * z[2 * b + 1]) / 1.6);
}

void DualBankAnalysis::Process (const float* samples, int count, float& chainSum, float& chainScore)
{
    chainSum = chainScore = 0.0f;
    if (! configured)
        return;
    if (count > 0 && count <= 256)
    {
        advance (*slowBank, samples, count);
        advance (*fastBank, samples, count);
    }
    readMagnitudes (*slowBank, slow.data());
    readMagnitudes (*fastBank, fast.data());

    // The peak chain: every strict peak links to the best-scoring entry below it, gaining its own root
    // amplitude less that of the valley half-way down to it.
    int predecessor[256];
    float score[256];
    std::fill_n (predecessor, 256, -1);
    std::fill_n (score, 256, 0.0f);
    // Entry 0 is the anchor of the chains. Its head start of 100 makes the first peak link to it,
    // while entries that are not peaks stay at 0 and are not chosen as a link.
    score[0] = 100.0f;
    int bestBelow = 0; // the earliest entry of the greatest score among those already made
    // Each step reads the band above, so the chain covers bands 1 to 254 and leaves the upper part
    // of the grid out.
    for (int g = 1; g <= 254; ++g)
    {
        if (fast[(size_t) g] > fast[(size_t) g - 1] && fast[(size_t) g] > fast[(size_t) g + 1])
        {
            const int l = bestBelow;
            // The midpoint is rounded up: a link from band 15 down to band 10 samples the valley
            // at band 13.
            const int v = (int) std::floor (l + 0.5 * (g - l) + 0.5);
            predecessor[g] = l;
            score[g] = score[l] + RootValue (fast[(size_t) g]) - RootValue (fast[(size_t) v]);
        }
        if (score[g] > score[bestBelow])
            bestBelow = g;
    }
    int best = -1;
    // Only a chain that gained on the anchor's 100 counts; on equal scores the lowest band stays.
    for (int g = 0; g < 256; ++g)
        if (score[g] > 100.0f && (best < 0 || score[g] > score[best]))
            best = g;
    if (best < 0)
        return;
    float sum = 0.0f;
    // Links point strictly downwards and the first one leads to entry 0, so the walk ends there
    // without adding the anchor.
    for (int g = best; g >= 1; g = predecessor[g])
        sum += RootValue (fast[(size_t) g]);
    chainSum = sum;
    chainScore = score[best] - 100.0f;
}

float DualBankAnalysis::salience (const float* m, int band) const
{
    float A[12];
    for (int k = 1; k <= 11; ++k)
        A[k] = AmplitudeAt (m, (float) ((double) band + kHarmonicOffsets[k - 1]));
    float upper, lower;
    harmonicClips (A, upper, lower);
    float s = 0.0f;
    // The first three harmonics may reach the upper clip and the rest only the lower one, so a
    // single loud high partial cannot carry the band.
    for (int k = 1; k <= 3; ++k)
        s += std::min (A[k], upper);
    for (int k = 4; k <= 11; ++k)
        s += std::min (A[k], lower);
    // Energy an octave below and between the harmonics counts against the band, since it suggests
    // a different fundamental. Below the grid this reads band 0, not zero.
    s -= AmplitudeAt (m, (float) (band - 42));
    for (int k = 1; k <= 10; ++k)
        s -= AmplitudeAt (m, (float) ((double) band + kBetweenOffsets[k - 1]));
    return s;
}

float DualBankAnalysis::harmonicSum (const float* m, float f) const
{
    float s = 0.0f;
    // Unlike the salience this sum is unclipped and takes the nearest band without interpolation;
    // harmonics off the grid add nothing.
    for (int k = 1; k <= 11; ++k)
        s += AmplitudeOfBand (m, NearestBand ((float) k * f));
    return s;
}

float DualBankAnalysis::harmonicContrast (const float* m, float f) const
{
    float A[12] = {};
    // Only the harmonics that the clips read are filled in; the loop below reads its amplitudes
    // afresh.
    for (int k : { 1, 2, 3, 4, 5, 7 })
        A[k] = AmplitudeAt (m, Position ((float) k * f));
    float upper, lower;
    harmonicClips (A, upper, lower);
    float contrast = 0.0f;
    for (int i = 1; i <= 11; ++i)
    {
        const float p = Position ((float) i * f);
        const float P = (int) p > kBands - 2 ? 0.0f : std::min (AmplitudeAt (m, p), i <= 3 ? upper : lower);
        // Each harmonic is paired with the point half a fundamental below it: for 100 Hz, 100 is
        // set against 50 and 200 against 150.
        const float N = AmplitudeAt (m, Position ((float) ((i - 0.5) * (double) f)));
        contrast += P - N;
    }
    return contrast;
}

bool DualBankAnalysis::searchPeak (const float* m, int j, float& position, float& height)
{
    if (InterpolatePeak (m, j, position, height))
        return true;
    // Testing j + 1 would read j + 2, which is past the last band when j is 382, so only the lower
    // neighbour is left.
    if (j > kBands - 3)
        return InterpolatePeak (m, j - 1, position, height);
    if (InterpolatePeak (m, j + 1, position, height))
        return true;
    return j >= 2 && InterpolatePeak (m, j - 1, position, height);
}

bool DualBankAnalysis::HasPeakAtNote (float f) const
{
    const int j = NearestBand (f);
    if (j < 1 || j > kBands - 2)
        return false;
    float p, v;
    if (! searchPeak (fast.data(), j, p, v))
        return false;
    // The search may land on a neighbouring band, so the peak still has to round to the same note
    // as f.
    return NoteOf ((float) FrequencyAt (p)) == NoteOf (f);
}

bool DualBankAnalysis::HasStablePeakAtNote (float f) const
{
    const int j = NearestBand (f);
    if (j < 1 || j > kBands - 2)
        return false;
    float pF = 0.0f, vF = 0.0f, pS, vS;
    if (! searchPeak (fast.data(), j, pF, vF))
        pF = vF = 0.0f;
    // This drops a failed search, which left 0 here, and also peaks in the lowest 20 bands.
    if (pF < 20.0f)
        return false;
    if (! searchPeak (slow.data(), j, pS, vS))
        return false;
    const int note = NoteOf (f);
    // The two heights may differ by less than 10 percent: 3.0 and 2.8 pass, 3.0 and 2.7 do not.
    return NoteOf ((float) FrequencyAt (pF)) == note && NoteOf ((float) FrequencyAt (pS)) == note
           && std::max (vF, vS) / std::min (vF, vS) < 1.1f;
}

bool DualBankAnalysis::IsUnsteady (float f) const
{
    int stable = 0;
    for (int k = 1; k <= 7; ++k)
        stable += HasStablePeakAtNote ((float) k * f) ? 1 : 0;
    // Two harmonics on which both banks agree settle the matter and spare the comparisons below.
    if (stable >= 2)
        return false;

    float o[12], u[12];
    float sumFast = 0.0f, sumSlow = 0.0f;
    for (int k = 1; k <= 11; ++k)
    {
        const float p = Position ((float) k * f);
        o[k] = AmplitudeAt (fast.data(), p);
        u[k] = AmplitudeAt (slow.data(), p);
        sumFast += o[k];
        sumSlow += u[k];
    }
    const float most = std::max (sumFast, sumSlow);
    float up = 0.0f, down = 0.0f;
    // If the slow bank holds more at harmonics shifted by about a semitone than either bank holds
    // at f, the pitch is taken to be moving; the same test follows downwards.
    for (int k = 1; k <= 11; ++k)
        up += AmplitudeAt (slow.data(), Position (1.06f * (float) k * f));
    if (up > most)
        return true;
    for (int k = 1; k <= 11; ++k)
        down += AmplitudeAt (slow.data(), Position ((float) k * f / 1.06f));
    if (down > most)
        return true;

    int left = 0;
    float widest = 0.0f;
    // The harmonic on which the banks differ most is left out, so one disturbed partial cannot
    // decide the similarity.
    for (int k = 1; k <= 11; ++k)
        if (std::abs (o[k] - u[k]) > widest)
        {
            widest = std::abs (o[k] - u[k]);
            left = k;
        }
    double oo = 0.0, uu = 0.0, ou = 0.0;
    for (int k = 1; k <= 11; ++k)
        if (k != left)
        {
            oo += (double) o[k] * o[k];
            uu += (double) u[k] * u[k];
            ou += (double) o[k] * u[k];
        }
    if (oo < 0.0001 || uu < 0.0001)
        return true;
    // This is the cosine of the angle between the two harmonic profiles, which ignores their
    // overall level.
    if (ou / (std::sqrt (oo) * std::sqrt (uu)) < 0.9)
        return true;
    // A falling level shows in the fast bank first: with a slow sum of 2.0, a fast sum below 1.7
    // counts as unsteady.
    return 0.85f * sumSlow > sumFast;
}

bool DualBankAnalysis::LowerNoteDominates (float f, int lowestNote) const
{
    const int h = std::max (0, NearestBand ((float) PitchToFrequency (lowestNote - 5)));
    // The scan covers at most 200 bands and ends by band 256, so it stays on the grid.
    const int end = std::min (h, 56) + 200;
    float own = 0.0f;
    for (int j = 1; j <= 11; ++j)
        own += AmplitudeOfBand (fast.data(), NearestBand ((float) j * f));
    const int limit = (int) std::floor (Position (f) - 5.0f + 0.5f);
    for (int k = h; k < std::min (limit, end); ++k)
    {
        float w = 0.0f;
        for (int j = 1; j <= 11; ++j)
        {
            const int r = NearestBand ((float) (j * centres[(size_t) k]));
            // Dividing by the harmonic number favours low harmonics and handicaps the lower note,
            // as the sum for f itself is not weighted.
            if (r >= 0 && r < kBands)
                w += RootValue (fast[(size_t) r] / (float) j);
        }
        if (w > own)
            return true;
    }
    return false;
}

bool DualBankAnalysis::IsNoteCandidate (float f, int lowestNote) const
{
    if (NoteOf (f) < lowestNote)
        return false;
    int peaks = 0;
    for (int k = 1; k <= 7; ++k)
        peaks += HasPeakAtNote ((float) k * f) ? 1 : 0;
    if (peaks < 2)
        return false;
    // The scan over lower notes is the costliest test, so it runs only after the note range and
    // the peak count have passed.
    return ! LowerNoteDominates (f, lowestNote);
}

bool DualBankAnalysis::CompareWithTwelfthBelow (float f) const
{
    const float* F = fast.data();
    const auto at = [F] (int band) { return band >= 0 && band < kBands ? F[band] : 0.0f; };
    const float e = f / 3.0f;
    // Harmonics of f / 3 that are not multiples of 3 do not belong to f: for 300 Hz these are 200,
    // 400, 500, 700 and 800 Hz. Strength there speaks for the lower note.
    const int b2 = NearestBand (2.0f * e), b4 = NearestBand (4.0f * e), b5 = NearestBand (5.0f * e);
    const int b7 = NearestBand (7.0f * e), b8 = NearestBand (8.0f * e);
    if (b7 >= kBands)
        return false;
    float t = Median3 (at (b4), at (b5), at (b7));
    if (b2 >= 0 && b8 < kBands)
        t = std::max (t, Median5 (at (b2), at (b4), at (b5), at (b7), at (b8)));
    const int r3 = NearestBand (3.0f * f);
    if (r3 >= kBands)
        return false;
    const float own3 = Median3 (at (NearestBand (f)), at (NearestBand (2.0f * f)), at (r3));
    if (t > own3)
        return false;
    float own = 0.0f, below = 0.0f;
    for (int i = 1; i <= 11; ++i)
    {
        const int ro = NearestBand ((float) i * f), rb = NearestBand ((float) i * e);
        if (ro >= 0 && ro < kBands)
            own += RootValue (F[ro] / (float) i);
        if (rb >= 0 && rb < kBands)
            below += RootValue (F[rb] / (float) i);
    }
    // Both sums carry the same weights, and a tie goes to f.
    return below <= own;
}

float DualBankAnalysis::MeasurePartials (float f, float& brightness, Partial* partials) const
{
    OstinelFrame::Voice voice;
    double sum = 0.0;
    for (int k = 1; k <= kNumPartials; ++k)
    {
        Partial& p = voice.partials[k - 1];
        p.frequency = k * (double) f;
        const int r = NearestBand ((float) k * f);
        if (r >= 0 && r < kBands)
        {
            // Dividing by 100 gives the square of what RootValue returns, so amplitudes here are
            // not on the root scale of the other measurements.
            p.amplitude = p.smoothedAmplitude = fast[(size_t) r] / 100.0f;
            sum += fast[(size_t) r] / 100.0f;
        }
    }
    // Brightness is read from the local voice, so its partials have to be complete first.
    brightness = voice.GetBrightness();
    if (partials != nullptr)
        std::copy_n (voice.partials, kNumPartials, partials);
    return (float) (140.0 * std::sqrt (sum));
}
} // namespace strumvex
