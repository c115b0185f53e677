#include "recognition/PartialAssignment.h"

#include "recognition/NoteHypothesis.h"
#include "recognition/NoteRange.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strumvex
{

namespace
{
// env[between] = max(env[between], the line from (k, anchor) to (j, value) at between) for first <= between < to,
// where k < first and to <= j; each point's height depends on k, j and the point alone.
void raiseToLine (float (&env)[16], int k, int j, float anchor, float value, int first, int to)
{
    int between = first;
#if defined(__SSE2__)
    // Four points at a time, each through the same operations as alone; the points from to on keep their
    // entries.
    const __m128 from = _mm_set1_ps (anchor), rise = _mm_set1_ps (value - anchor), span = _mm_set1_ps ((float) (j - k));
    const __m128i lane = _mm_setr_epi32 (0, 1, 2, 3), end = _mm_set1_epi32 (to);
    for (; between < to; between += 4)
    {
        const __m128i at = _mm_add_epi32 (_mm_set1_epi32 (between), lane);
        const __m128 steps = _mm_cvtepi32_ps (_mm_sub_epi32 (at, _mm_set1_epi32 (k)));
        const __m128 line = _mm_add_ps (from, _mm_div_ps (_mm_mul_ps (rise, steps), span));
        const __m128 old = _mm_loadu_ps (env + between);
        // max(old, line) as std::max gives it: line only where old < line.
        const __m128 raised = _mm_max_ps (line, old);
        const __m128 inside = _mm_castsi128_ps (_mm_cmplt_epi32 (at, end));
        _mm_storeu_ps (env + between, _mm_or_ps (_mm_and_ps (inside, raised), _mm_andnot_ps (inside, old)));
    }
#endif
    for (; between < to; ++between)
    {
        const float line = anchor + (value - anchor) * (float) (between - k) / (float) (j - k);
        env[between] = std::max (env[between], line);
    }
}

// level[x] = std::min(top, S[x]) for from <= x < end.
void lowerToLevel (float* level, const float* S, int from, int end, float top)
{
    int x = from;
#if defined(__SSE2__)
    // Four bins at a time: the vector minimum takes its first operand only where it is the smaller, as std::min
    // takes its second, so a not-a-number on either side gives top as alone.
    const __m128 cap = _mm_set1_ps (top);
    for (; x + 4 <= end; x += 4)
        _mm_storeu_ps (level + x, _mm_min_ps (_mm_loadu_ps (S + x), cap));
#endif
    for (; x < end; ++x)
        level[x] = std::min (top, S[x]);
}

void assignPartials (const PeakAnalysis& a, uint64_t mask, int32_t bins[92][12], float amps[92][12], bool clearAllRows)
{
    const float* S = a.sqrtSpectrum;
    const auto& H = a.harmonicBins;

    // The mask's notes from the highest down (bit b is note 28 + b), read off its highest bits.
    int notes[NoteHypothesis::maxNotes];
    int count = 0;
    for (uint64_t rest = mask; rest != 0 && count < NoteHypothesis::maxNotes; ++count)
    {
        const int b = 63 - __builtin_clzll (rest);
        notes[count] = 28 + b;
        rest &= ~(uint64_t { 1 } << b);
    }

    // The levels are read only at the harmonic bins of the notes in hand, so only those start cleared; the
    // region spans written between are read at nothing else. An odd partial claims its whole region, so the
    // owner is kept per region and read at a bin through the region whose span holds it (none outside every
    // region): only the regions of those bins start cleared.
    const int regions = (int) std::min (a.leftEdges.size(), a.rightEdges.size());
    const int ownedRegions = std::min (regions, PeakAnalysis::maxPeaks);
    float level[PeakAnalysis::binCount];
    int32_t regionOwner[PeakAnalysis::maxPeaks];
    for (int i = 0; i < count; ++i)
        for (int k = 1; k <= 11; ++k)
        {
            const int b = H[notes[i]][k];
            if (b > 0 && b < PeakAnalysis::binCount)
            {
                level[b] = 0.0f;
                const int r = a.peakOfBin[b];
                if (r >= 0 && r < ownedRegions)
                    regionOwner[r] = 0;
            }
        }
    const auto ownerAt = [&] (int b) {
        const int r = a.peakOfBin[b];
        return r >= 0 && r < ownedRegions && b >= a.leftEdges[(size_t) r] && b < a.rightEdges[(size_t) r]
                   ? regionOwner[r]
                   : 0;
    };
    const auto clearRow = [bins, amps] (int n) {
        std::fill (bins[n], bins[n] + 12, 0);
        std::fill (amps[n], amps[n] + 12, 0.0f);
    };
    if (clearAllRows)
        for (int n = 28; n <= 91; ++n)
            clearRow (n);
    else
        for (uint64_t rest = mask; rest != 0; rest &= rest - 1)
            clearRow (28 + __builtin_ctzll (rest));

    for (int i = 0; i < count; ++i)
    {
        const int m = notes[i];
        for (int k = 1; k <= 11; ++k)
        {
            const int b = H[m][k];
            if (b <= 0 || b >= PeakAnalysis::binCount || ! (level[b] < 0.7f * S[b]))
                continue;
            level[b] = S[b];
            const int r = a.peakOfBin[b];
            if (r < 0 || r >= regions)
                continue;
            const int end = std::min (a.rightEdges[(size_t) r], PeakAnalysis::binCount);
            lowerToLevel (level, S, a.leftEdges[(size_t) r], end, S[b]);
            if (k % 2 == 1 && r < ownedRegions)
                regionOwner[r] = m;
        }
    }

    for (int i = 0; i < count; ++i)
    {
        const int m = notes[i];
        uint32_t ownedPartials = 0;
        for (int k = 2; k <= 11; ++k)
            if (H[m][k] > 0 && H[m][k] < PeakAnalysis::binCount && ownerAt (H[m][k]) == m)
                ownedPartials |= uint32_t { 1 } << k;
        auto owned = [ownedPartials] (int k) { return ((ownedPartials >> k) & 1u) != 0; };
        if (H[m][1] != 0)
            bins[m][1] = H[m][1];
        for (int k = 2; k <= 11; ++k)
            if (owned (k))
                bins[m][k] = H[m][k];

        // Four entries past the last partial, which the lines' four-wide steps may read and write back.
        float env[16] = {};
        // An owned partial's entry is set to its own level when the scan reaches it, after every line that
        // crosses it: only the partials between that are not owned keep a line's height. So a line is drawn
        // only from the first such partial past its start to the last before its end, and not at all where
        // there is none (the same heights at those partials, the owned ones' the same once reached).
        uint32_t loose = 0;
        for (int k = 2; k <= 10 && H[m][k] != 0; ++k)
            loose |= owned (k) ? 0u : uint32_t { 1 } << k;
        for (int k = 1; k <= 11 && H[m][k] != 0; ++k)
        {
            if (k != 1 && ! owned (k))
                continue;
            const float anchor = S[bins[m][k]];
            env[k] = anchor;
            if (k == 11)
                break;
            const uint32_t after = loose & ~((uint32_t { 2 } << k) - 1);
            for (int j = k + 1; j <= 11 && H[m][j] != 0; ++j)
            {
                if (j != 11 && ! owned (j))
                    continue;
                const float value = j == 11 ? 0.01f : S[H[m][j]];
                env[j] = value;
                const uint32_t crossed = after & ((uint32_t { 1 } << j) - 1);
                if (crossed != 0)
                    raiseToLine (env, k, j, anchor, value, __builtin_ctz (crossed), 32 - __builtin_clz (crossed));
            }
        }
        for (int k = 0; k <= 11; ++k)
            amps[m][k] = std::min (S[std::clamp (H[m][k], 0, PeakAnalysis::binCount - 1)], env[k]);
    }
}
} // namespace

void AssignPartialsToNotes (const PeakAnalysis& a, uint64_t mask, int32_t bins[92][12], float amps[92][12])
{
    assignPartials (a, mask, bins, amps, true);
}

void AssignPartialsToMaskNotes (const PeakAnalysis& a, uint64_t mask, int32_t bins[92][12], float amps[92][12])
{
    assignPartials (a, mask, bins, amps, false);
}

namespace
{
// Calls copy(row, n) for the notes n of mask from the lowest, row counting them from 0.
template <typename Copy>
void forEachMaskRow (uint64_t mask, Copy copy)
{
    int row = 0;
    for (uint64_t rest = mask; rest != 0; rest &= rest - 1, ++row)
        copy (row, lowestMaskNote + __builtin_ctzll (rest));
}
} // namespace

void PartialAssignmentMemo::Assign (const PeakAnalysis& a, uint64_t mask, int32_t bins[92][12], float amps[92][12])
{
    const bool kept = NoteCount (mask) <= NoteHypothesis::maxNotes;
    for (int i = 0; kept && i < count; ++i)
        if (entries[i].mask == mask)
        {
            forEachMaskRow (mask, [&] (int row, int n) {
                std::copy_n (entries[i].bins[row], 12, bins[n]);
                std::copy_n (entries[i].amps[row], 12, amps[n]);
            });
            return;
        }
    assignPartials (a, mask, bins, amps, false);
    if (! kept || count == capacity)
        return;
    Entry& e = entries[count++];
    e.mask = mask;
    forEachMaskRow (mask, [&] (int row, int n) {
        std::copy_n (bins[n], 12, e.bins[row]);
        std::copy_n (amps[n], 12, e.amps[row]);
    });
}

} // namespace strumvex
