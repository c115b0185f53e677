#include "recognition/PartialAssignment.h"

#include "recognition/NoteHypothesis.h"

#include <algorithm>

namespace strumvex
{

namespace
{
void assignPartials(const PeakAnalysis& a, uint64_t mask, int32_t bins[92][12], float amps[92][12], bool clearAllRows)
{
    const float* S = a.sqrtSpectrum;
    const auto& H = a.harmonicBins;

    int notes[NoteHypothesis::maxNotes];
    int count = 0;
    for (int n = 91; n >= 28 && count < NoteHypothesis::maxNotes; --n)
        if (mask & NoteBit(n))
            notes[count++] = n;

    // Both maps are read only at the harmonic bins of the notes in hand, so only those start cleared; the
    // region spans written between are read at nothing else.
    float level[PeakAnalysis::binCount];
    int32_t owner[PeakAnalysis::binCount];
    for (int i = 0; i < count; ++i)
        for (int k = 1; k <= 11; ++k)
        {
            const int b = H[notes[i]][k];
            if (b > 0 && b < PeakAnalysis::binCount)
            {
                level[b] = 0.0f;
                owner[b] = 0;
            }
        }
    for (int n = 28; n <= 91; ++n)
        if (clearAllRows || (mask & NoteBit(n)))
        {
            std::fill(bins[n], bins[n] + 12, 0);
            std::fill(amps[n], amps[n] + 12, 0.0f);
        }

    const int regions = (int) std::min(a.leftEdges.size(), a.rightEdges.size());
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
            const int end = std::min(a.rightEdges[(size_t) r], PeakAnalysis::binCount);
            for (int x = a.leftEdges[(size_t) r]; x < end; ++x)
            {
                level[x] = std::min(S[b], S[x]);
                if (k % 2 == 1)
                    owner[x] = m;
            }
        }
    }

    for (int i = 0; i < count; ++i)
    {
        const int m = notes[i];
        auto owned = [&](int k) { return H[m][k] > 0 && owner[H[m][k]] == m; };
        if (H[m][1] != 0)
            bins[m][1] = H[m][1];
        for (int k = 2; k <= 11; ++k)
            if (owned(k))
                bins[m][k] = H[m][k];

        float env[12] = {};
        for (int k = 1; k <= 11 && H[m][k] != 0; ++k)
        {
            if (k != 1 && ! owned(k))
                continue;
            const float anchor = S[bins[m][k]];
            env[k] = anchor;
            if (k == 11)
                break;
            for (int j = k + 1; j <= 11 && H[m][j] != 0; ++j)
            {
                if (j != 11 && ! owned(j))
                    continue;
                const float value = j == 11 ? 0.01f : S[H[m][j]];
                env[j] = value;
                for (int between = k + 1; between < j; ++between)
                {
                    const float line = anchor + (value - anchor) * (float) (between - k) / (float) (j - k);
                    env[between] = std::max(env[between], line);
                }
            }
        }
        for (int k = 0; k <= 11; ++k)
            amps[m][k] = std::min(S[std::clamp(H[m][k], 0, PeakAnalysis::binCount - 1)], env[k]);
    }
}
} // namespace

void AssignPartialsToNotes(const PeakAnalysis& a, uint64_t mask, int32_t bins[92][12], float amps[92][12])
{
    assignPartials(a, mask, bins, amps, true);
}

void AssignPartialsToMaskNotes(const PeakAnalysis& a, uint64_t mask, int32_t bins[92][12], float amps[92][12])
{
    assignPartials(a, mask, bins, amps, false);
}

} // namespace strumvex
