/*
 * Turns the note histories into per-note onset classes. OnsetScores counts down the holds, ranks
 * the notes by their rise, renews the holds of those that pass, and then classes the accepted
 * candidates that have both holds running. The frame's values must be in the histories before it
 * runs, and JustRisenNotes reads the holds it leaves.
 */
#include "recognition/OnsetChecks.h"

#include "recognition/ChordDecisionConstants.h"

#include <algorithm>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "Infinite and not-a-number results are part of these decisions: build without fast-math."
#endif

namespace strumvex
{
using namespace chord::onset;

bool IsCandidateNote (int n, const PeakAnalysis& analysis)
{
    for (const auto& entry : analysis.accepted)
        if (entry.second == n)
            return true;
    return false;
}

bool RisingLevels (const NoteHistory& h, int n, int age)
{
    // Four ratios of neighbouring frames span ages age to age + 4, so age may be at most 15 before
    // the ring wraps round to newer values.
    auto steps = [&] (const NoteHistoryRing& ring) {
        int count = 0;
        for (int a = age; a < age + 4; ++a)
            if (ring.at (n, a) / ring.at (n, a + 1) > levelStep)
                ++count;
        return count;
    };
    if (steps (h.history2) < risingSteps)
        return false;
    return steps (h.history1) >= risingSteps;
}

bool SteadyRise (const NoteHistory& h, int n, int a)
{
    const NoteHistoryRing& m = h.history2;
    const NoteHistoryRing& l = h.history1;
    return m.at (n, a) / m.at (n, a + 3) > steadyRise && m.at (n, a) / m.at (n, a + 1) > steadyStep
           && m.at (n, a + 1) / m.at (n, a + 2) > steadyStep && m.at (n, a + 2) / m.at (n, a + 3) > steadyStep
           && l.at (n, a) / l.at (n, a + 1) > steadyStep && l.at (n, a + 1) / l.at (n, a + 2) > steadyStep
           && l.at (n, a + 2) / l.at (n, a + 3) > steadyStep;
}

bool RecentRise (const NoteHistory& h, int n)
{
    for (int a = 0; a <= recentRiseFrames; ++a)
        if (SteadyRise (h, n, a))
            return true;
    return false;
}

float NoteRise (const NoteHistory& h, int n, int a)
{
    // A fall in either history gives 0, which keeps the note out of riseOrder.
    const float d = h.history4.at (n, a) - h.history4.at (n, a + 3);
    if (d < 0.0f || h.history2.at (n, a) - h.history2.at (n, a + 3) < 0.0f)
        return 0.0f;
    return d;
}

namespace
{
// The highest and second-highest note numbers seen so far in a walk.
struct TopTwo
{
    int highest = 0, second = 0;
    void add (int n)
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

void OnsetScores (NoteHistory& h, const PeakAnalysis& analysis, float out[noteSlots])
{
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        if (h.holdB[n] > 0)
            --h.holdB[n];
        if (h.holdC[n] > 0)
            --h.holdC[n];
    }
    std::fill (out, out + noteSlots, 0.0f);
    // Indices run from 28 - 19 = 9 to 91 + 19 = 110, and related notes outside 28 to 91 read 0.
    float rise[116] = {}; // read at n - twelfth to n + twelfth
    h.riseOrder.clear();
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        if (analysis.harmonicBins[n][1] == 0)
            continue;
        const float r = NoteRise (h, n, 0);
        if (r > 0.0f)
        {
            rise[n] = r;
            h.riseOrder.emplace_back (r, n);
        }
    }
    std::sort (h.riseOrder.begin(), h.riseOrder.end(),
               [] (const auto& x, const auto& y) { return x.first > y.first; });

    TopTwo walked;
    for (const auto& [r, n] : h.riseOrder)
    {
        if (RisingLevels (h, n, 0))
            h.holdB[n] = holdFrames;
        // Larger rises come first, so a note is tested only while at most one note above it has
        // been tested before it: after 64 and 60, 62 is tested and 55 is not.
        if (n > walked.second)
        {
            const float x = rise[n];
            // With x = 1, rises of 0.3 a twelfth below and 0.4 an octave below add up to 0.1 + 0.2
            // = 0.3, which must stay under lowerOctaveRise.
            if (x > rise[n + octave] && x > rise[n + twelfth] && rise[n - octave] < lowerOctaveRise * x
                && rise[n - twelfth] < lowerTwelfthRise * x
                && rise[n - twelfth] / 3.0f + rise[n - octave] / 2.0f < lowerOctaveRise * x && x > rise[n - semitone]
                && x > rise[n + semitone])
                h.holdC[n] = holdFrames;
            walked.add (n);
        }
    }

    TopTwo listed;
    for (const auto& [energy, n] : analysis.candidates)
    {
        if (n < lowestMaskNote || n > highestMaskNote)
            continue;
        if (h.holdC[n] > 0 && h.holdB[n] > 0 && IsCandidateNote (n, analysis))
            out[n] = n > listed.highest ? highestClass : (n > listed.second ? secondClass : lowerClass);
        // Candidates without an onset count too: for 52, 59, 55, 47 in that order, 55 can get
        // secondClass and 47 only lowerClass.
        listed.add (n);
    }
}

uint64_t JustRisenNotes (const NoteHistory& h)
{
    // The holds start at holdFrames and are counted down at the start of the next OnsetScores.
    constexpr int32_t fiveFramesAgo = holdFrames - justRisenFrames;
    uint64_t risen = 0;
    // A hold set k calls ago stands at holdFrames - k and passes while k is below justRisenFrames;
    // the two holds may date from different frames.
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        if (h.holdB[n] > fiveFramesAgo && h.holdC[n] > fiveFramesAgo)
            risen |= uint64_t { 1 } << (n - lowestMaskNote);
    return risen;
}

} // namespace strumvex
