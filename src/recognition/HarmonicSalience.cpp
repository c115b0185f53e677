#include "recognition/HarmonicSalience.h"

#include <cmath>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "Infinite and not-a-number results are part of these decisions: build without fast-math."
#endif

namespace strumvex
{

namespace
{
// Fractional MIDI pitch of a frequency, 0 below 1 Hz: the module framework's conversion, kept here so the
// recognition maths depends on nothing above it.
float frequencyToPitch (float hz)
{
    if (hz < 1.0f)
        return 0.0f;
    return (float) (12.0 * std::log2 ((double) hz / 6.875) - 3.0);
}

int noteOf (float x, float binWidth) { return (int) std::floor (frequencyToPitch (x * binWidth) + 0.5f); }

void add (SalienceFamily& f, float x)
{
    const int i = f.count++;
    f.position[i] = x;
    f.note[i] = (int8_t) noteOf (x, f.binWidth);
    int partials = 0;
    for (int k = 1; k <= 11; ++k)
    {
        const int b = (int) std::floor ((float) k * x + 0.5f);
        if (b > 1022)
            break;
        f.bin[i][partials++] = (int16_t) b;
    }
    f.partials[i] = (int8_t) partials;
}

// Quarter bins are counted as integers so the grid stays exact.
SalienceFamily build (float binWidth, int lowestQuarter, int topQuarter, int stopNote)
{
    SalienceFamily f;
    f.binWidth = binWidth;
    for (int q = topQuarter + 1; q < 260 * 4; ++q)
    {
        if (noteOf ((float) q * 0.25f, binWidth) == stopNote)
            break;
        add (f, (float) q * 0.25f);
    }
    for (int q = topQuarter; q > topQuarter / 2; --q)
    {
        add (f, (float) q * 0.25f);
        int lower = q;
        for (int octave = 0; octave < 4 && lower % 2 == 0; ++octave)
        {
            lower /= 2;
            if (lower < lowestQuarter)
                break;
            add (f, (float) lower * 0.25f);
        }
    }
    return f;
}

// The spectrum at a candidate's first count partials, added from the first.
template <int count>
float partialSum (const float* S, const int16_t* bins)
{
    float sum = 0.0f;
    for (int k = 0; k < count; ++k)
        sum += S[bins[k]];
    return sum;
}

void run (const SalienceFamily& f, PeakAnalysis& analysis, const float* S)
{
    for (int n = 0; n < PeakAnalysis::noteCount; ++n)
    {
        analysis.salience[n] = -10000.0f;
        analysis.fundamentalBin[n] = 0.0f;
    }
    for (int i = 0; i < f.count; ++i)
    {
        const int16_t* bins = f.bin[i];
        // Each count of partials has its sum written out: the same additions in the same order, without a
        // step and a test per partial.
        float sum = 0.0f;
        switch (f.partials[i])
        {
            case 11: sum = partialSum<11> (S, bins); break;
            case 10: sum = partialSum<10> (S, bins); break;
            case 9: sum = partialSum<9> (S, bins); break;
            case 8: sum = partialSum<8> (S, bins); break;
            case 7: sum = partialSum<7> (S, bins); break;
            case 6: sum = partialSum<6> (S, bins); break;
            case 5: sum = partialSum<5> (S, bins); break;
            case 4: sum = partialSum<4> (S, bins); break;
            case 3: sum = partialSum<3> (S, bins); break;
            case 2: sum = partialSum<2> (S, bins); break;
            case 1: sum = partialSum<1> (S, bins); break;
            default: break;
        }
        const int n = f.note[i]; // NOLINT(bugprone-signed-char-misuse): a note number of the table, 0 to 127
        // An equal sum keeps the earlier candidate; a sum that is not a number never replaces.
        if (sum > analysis.salience[n])
        {
            analysis.salience[n] = sum;
            analysis.fundamentalBin[n] = f.position[i];
        }
    }
}

// Built when the program loads, so the first analysed frame does not pay for them.
const SalienceFamily family44k = build (44100.0f / 8192.0f, 12 * 4, 230 * 4, 89);
const SalienceFamily family48k = build (48000.0f / 8192.0f, 11 * 4, 874, 90);
} // namespace

const SalienceFamily& salienceFamily44k() { return family44k; }
const SalienceFamily& salienceFamily48k() { return family48k; }

void harmonicSalience44k (PeakAnalysis& analysis, const float* S) { run (salienceFamily44k(), analysis, S); }
void harmonicSalience48k (PeakAnalysis& analysis, const float* S) { run (salienceFamily48k(), analysis, S); }

} // namespace strumvex
