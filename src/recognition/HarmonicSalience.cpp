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
    int placed = 0;
    for (int count = 11; count >= 0; --count)
    {
        f.countStart[count + 1] = placed;
        for (int i = 0; i < f.count; ++i)
            if (f.partials[i] == count)
                f.order[placed++] = (int16_t) i;
    }
    f.countStart[0] = placed;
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

// The candidates of one count of partials. A note takes the largest sum of its candidates, of equal sums the
// one visited first, and never a sum that is not a number: the same note as visiting them all in order and
// replacing only on a larger sum, whichever order the counts come in.
template <int count>
void runCount (const SalienceFamily& f, int from, int to, PeakAnalysis& analysis, int16_t (&winner)[PeakAnalysis::noteCount],
               const float* S)
{
    for (int r = from; r < to; ++r)
    {
        const int i = f.order[r];
        const float sum = partialSum<count> (S, f.bin[i]);
        const int n = f.note[i]; // NOLINT(bugprone-signed-char-misuse): a note number of the table, 0 to 127
        if (sum > analysis.salience[n] || (sum == analysis.salience[n] && i < winner[n]))
        {
            analysis.salience[n] = sum;
            analysis.fundamentalBin[n] = f.position[i];
            winner[n] = (int16_t) i;
        }
    }
}

void run (const SalienceFamily& f, PeakAnalysis& analysis, const float* S)
{
    // No candidate visited yet: one that only equals the start never takes the note.
    int16_t winner[PeakAnalysis::noteCount];
    for (int n = 0; n < PeakAnalysis::noteCount; ++n)
    {
        analysis.salience[n] = -10000.0f;
        analysis.fundamentalBin[n] = 0.0f;
        winner[n] = -1;
    }
    // Each count of partials has its sum written out: the same additions in the same order, without a step and
    // a test per partial, nor a choice per candidate.
    runCount<11> (f, f.countStart[12], f.countStart[11], analysis, winner, S);
    runCount<10> (f, f.countStart[11], f.countStart[10], analysis, winner, S);
    runCount<9> (f, f.countStart[10], f.countStart[9], analysis, winner, S);
    runCount<8> (f, f.countStart[9], f.countStart[8], analysis, winner, S);
    runCount<7> (f, f.countStart[8], f.countStart[7], analysis, winner, S);
    runCount<6> (f, f.countStart[7], f.countStart[6], analysis, winner, S);
    runCount<5> (f, f.countStart[6], f.countStart[5], analysis, winner, S);
    runCount<4> (f, f.countStart[5], f.countStart[4], analysis, winner, S);
    runCount<3> (f, f.countStart[4], f.countStart[3], analysis, winner, S);
    runCount<2> (f, f.countStart[3], f.countStart[2], analysis, winner, S);
    runCount<1> (f, f.countStart[2], f.countStart[1], analysis, winner, S);
    runCount<0> (f, f.countStart[1], f.countStart[0], analysis, winner, S);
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
