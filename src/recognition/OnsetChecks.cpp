#include "recognition/OnsetChecks.h"

#include <algorithm>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
  #error "Infinite and not-a-number results are part of these decisions: build without fast-math."
#endif

namespace strumvex
{

bool IsCandidateNote(int n, const PeakAnalysis& analysis)
{
    for (const auto& entry : analysis.accepted)
        if (entry.second == n)
            return true;
    return false;
}

bool RisingLevels(const NoteHistory& h, int n, int age)
{
    auto steps = [&](const NoteHistoryRing& ring) {
        int count = 0;
        for (int a = age; a < age + 4; ++a)
            if (ring.at(n, a) / ring.at(n, a + 1) > 1.05f)
                ++count;
        return count;
    };
    if (steps(h.history2) < 2)
        return false;
    return steps(h.history1) >= 2;
}

bool SteadyRise(const NoteHistory& h, int n, int a)
{
    const NoteHistoryRing& m = h.history2;
    const NoteHistoryRing& l = h.history1;
    return m.at(n, a) / m.at(n, a + 3) > 1.1f && m.at(n, a) / m.at(n, a + 1) > 1.01f
        && m.at(n, a + 1) / m.at(n, a + 2) > 1.01f && m.at(n, a + 2) / m.at(n, a + 3) > 1.01f
        && l.at(n, a) / l.at(n, a + 1) > 1.01f && l.at(n, a + 1) / l.at(n, a + 2) > 1.01f
        && l.at(n, a + 2) / l.at(n, a + 3) > 1.01f;
}

bool RecentRise(const NoteHistory& h, int n)
{
    for (int a = 0; a <= 13; ++a)
        if (SteadyRise(h, n, a))
            return true;
    return false;
}

float NoteRise(const NoteHistory& h, int n, int a)
{
    const float d = h.history4.at(n, a) - h.history4.at(n, a + 3);
    if (d < 0.0f || h.history2.at(n, a) - h.history2.at(n, a + 3) < 0.0f)
        return 0.0f;
    return d;
}

namespace
{
// The highest and second-highest note numbers seen so far in a walk.
struct TopTwo
{
    int highest = 0, second = 0;
    void add(int n)
    {
        if (n > highest)
        {
            second = highest;
            highest = n;
        }
        else if (n > second)
            second = n;
    }
};
} // namespace

void OnsetScores(NoteHistory& h, const PeakAnalysis& analysis, float out[92])
{
    for (int n = 28; n <= 91; ++n)
    {
        if (h.holdB[n] > 0)
            --h.holdB[n];
        if (h.holdC[n] > 0)
            --h.holdC[n];
    }
    std::fill(out, out + 92, 0.0f);
    float rise[116] = {};
    h.riseOrder.clear();
    for (int n = 28; n <= 91; ++n)
    {
        if (analysis.harmonicBins[n][1] == 0)
            continue;
        const float r = NoteRise(h, n, 0);
        if (r > 0.0f)
        {
            rise[n] = r;
            h.riseOrder.emplace_back(r, n);
        }
    }
    std::sort(h.riseOrder.begin(), h.riseOrder.end(),
              [](const auto& x, const auto& y) { return x.first > y.first; });

    TopTwo walked;
    for (const auto& [r, n] : h.riseOrder)
    {
        if (RisingLevels(h, n, 0))
            h.holdB[n] = 10;
        if (n > walked.second)
        {
            const float x = rise[n];
            if (x > rise[n + 12] && x > rise[n + 19] && rise[n - 12] < 1.334f * x && rise[n - 19] < 2.0f * x
                && rise[n - 19] / 3.0f + rise[n - 12] / 2.0f < 1.334f * x && x > rise[n - 1] && x > rise[n + 1])
                h.holdC[n] = 10;
            walked.add(n);
        }
    }

    TopTwo listed;
    for (const auto& [energy, n] : analysis.candidates)
    {
        if (n < 28 || n > 91)
            continue;
        if (h.holdC[n] > 0 && h.holdB[n] > 0 && IsCandidateNote(n, analysis))
            out[n] = n > listed.highest ? 0.75f : (n > listed.second ? 0.5f : 0.25f);
        listed.add(n);
    }
}

uint64_t JustRisenNotes(const NoteHistory& h)
{
    // The holds start at 10 and are counted down at the start of the next OnsetScores.
    constexpr int32_t fiveFramesAgo = 10 - 5;
    uint64_t risen = 0;
    for (int n = 28; n <= 91; ++n)
        if (h.holdB[n] > fiveFramesAgo && h.holdC[n] > fiveFramesAgo)
            risen |= uint64_t { 1 } << (n - 28);
    return risen;
}

} // namespace strumvex
