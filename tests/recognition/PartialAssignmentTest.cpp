#include "RecognitionFixtures.h"

#include "recognition/NoteHypothesis.h"
#include "recognition/PartialAssignment.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
// Leaves a stack region of the size of the assignment's working maps holding the given word, so that a map
// entry read before it is written shows up in the result.
[[gnu::noinline]] void fillStack (uint32_t word)
{
    volatile uint32_t junk[2 * PeakAnalysis::binCount + 1024];
    for (auto& w : junk)
        w = word;
}

struct Assignment
{
    int32_t bins[92][12];
    float amps[92][12];
};

// A chord's spectrum: E2, B2, E3 and G#3, which share partials (E3's with E2's even ones, B2's third with
// E3's second ...), so the notes contend for regions and their envelopes cross foreign partials.
std::vector<float> chordSpectrum()
{
    std::vector<float> s (1024, 0.001f);
    for (double hz : { 82.41, 123.47, 164.81, 207.65 })
    {
        const auto one = test::harmonicSpectrum (hz, test::binWidth48k, 11);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] += one[i] - 0.001f;
    }
    return s;
}

TEST (PartialAssignment, ResultDoesNotDependOnWhatTheStackHeld)
{
    const auto a = test::analyse (chordSpectrum(), true);
    const uint64_t masks[] = {
        0,
        NoteBit (40),
        NoteBit (40) | NoteBit (52),
        NoteBit (40) | NoteBit (47) | NoteBit (52) | NoteBit (56),
        NoteBit (28) | NoteBit (40) | NoteBit (47) | NoteBit (52) | NoteBit (56) | NoteBit (64) | NoteBit (91),
    };
    // Zero; a huge level that would block every claim; an owner that is one of the notes (40).
    const uint32_t words[] = { 0u, 0x7e7e7e7eu, 40u };
    for (uint64_t mask : masks)
    {
        std::vector<Assignment> results (std::size (words));
        for (size_t w = 0; w < std::size (words); ++w)
        {
            fillStack (words[w]);
            AssignPartialsToNotes (*a, mask, results[w].bins, results[w].amps);
        }
        for (size_t w = 1; w < std::size (words); ++w)
        {
            for (int n = 28; n <= 91; ++n)
            {
                EXPECT_EQ (0, std::memcmp (results[0].bins[n], results[w].bins[n], sizeof (results[0].bins[n])))
                    << "mask " << mask << ", note " << n << ", stack word " << words[w];
                EXPECT_EQ (0, std::memcmp (results[0].amps[n], results[w].amps[n], sizeof (results[0].amps[n])))
                    << "mask " << mask << ", note " << n << ", stack word " << words[w];
            }
        }
    }
    // The fixture gives the notes something to contend for.
    Assignment chord;
    AssignPartialsToNotes (*a, masks[3], chord.bins, chord.amps);
    EXPECT_NE (chord.bins[40][1], 0);
    EXPECT_GT (chord.amps[52][1], 0.0f);
}
// The variant for callers that read only the mask's rows gives those rows as the full assignment does
// (the notes past the six highest cleared) and leaves every other row as it was.
TEST (PartialAssignment, MaskRowsOnlyMatchTheFullAssignmentAndLeaveTheOtherRows)
{
    const auto a = test::analyse (chordSpectrum(), true);
    const uint64_t masks[] = {
        0,
        NoteBit (40) | NoteBit (52),
        NoteBit (40) | NoteBit (47) | NoteBit (52) | NoteBit (56),
        NoteBit (28) | NoteBit (35) | NoteBit (40) | NoteBit (47) | NoteBit (52) | NoteBit (56) | NoteBit (64) | NoteBit (91),
    };
    for (uint64_t mask : masks)
    {
        Assignment full, rows;
        AssignPartialsToNotes (*a, mask, full.bins, full.amps);
        for (int n = 0; n < 92; ++n)
            for (int k = 0; k < 12; ++k)
            {
                rows.bins[n][k] = -7;
                rows.amps[n][k] = -7.0f;
            }
        AssignPartialsToMaskNotes (*a, mask, rows.bins, rows.amps);
        for (int n = 28; n <= 91; ++n)
            for (int k = 0; k < 12; ++k)
                if (mask & NoteBit (n))
                {
                    EXPECT_EQ (rows.bins[n][k], full.bins[n][k]) << "mask " << mask << ", note " << n << ", partial " << k;
                    EXPECT_EQ (rows.amps[n][k], full.amps[n][k]) << "mask " << mask << ", note " << n << ", partial " << k;
                }
                else
                {
                    EXPECT_EQ (rows.bins[n][k], -7) << "mask " << mask << ", note " << n;
                    EXPECT_EQ (rows.amps[n][k], -7.0f) << "mask " << mask << ", note " << n;
                }
    }
}

// The memo gives every mask the rows its own assignment writes, and leaves the other rows as they were: masks
// asked again, masks of more than six notes, more masks than it keeps, and after a Clear another analysis's rows.
TEST (PartialAssignment, MemoGivesEachMasksOwnAssignment)
{
    const auto chord = test::analyse (chordSpectrum(), true);
    const auto single = test::analyse (test::harmonicSpectrum (110.0, test::binWidth48k, 11), true);
    const uint64_t pair = NoteBit (40) | NoteBit (52), four = NoteBit (40) | NoteBit (47) | NoteBit (52) | NoteBit (56);
    const uint64_t seven = four | NoteBit (28) | NoteBit (64) | NoteBit (91);
    std::vector<uint64_t> asked = { pair, four, 0, pair, seven, four, seven, pair };
    for (int n = 28; n <= 91; ++n)
        asked.push_back (NoteBit (n)); // past the capacity
    asked.insert (asked.end(), { NoteBit (45), NoteBit (90), four, pair });
    PartialAssignmentMemo memo;
    for (const PeakAnalysis* a : { chord.get(), single.get() })
    {
        memo.Clear();
        for (uint64_t mask : asked)
        {
            Assignment expected, got;
            for (auto* out : { &expected, &got })
                for (int n = 0; n < 92; ++n)
                    for (int k = 0; k < 12; ++k)
                    {
                        out->bins[n][k] = -7;
                        out->amps[n][k] = -7.0f;
                    }
            AssignPartialsToMaskNotes (*a, mask, expected.bins, expected.amps);
            memo.Assign (*a, mask, got.bins, got.amps);
            ASSERT_EQ (0, std::memcmp (expected.bins, got.bins, sizeof (got.bins)))
                << "mask " << mask << (a == single.get() ? ", second analysis" : "");
            ASSERT_EQ (0, std::memcmp (expected.amps, got.amps, sizeof (got.amps)))
                << "mask " << mask << (a == single.get() ? ", second analysis" : "");
        }
    }
}

// The assignment is the plain rule's bit for bit: notes from the highest claim the regions of their partials
// whose level is below 0.7 of theirs, capping each region bin at the partial's level, odd partials owning the
// region; each note's envelope runs through its fundamental and owned partials down to 0.01 past the last.
// Chords over noise, with a few not-a-number bins, and note sets in and out of what sounds.
TEST (PartialAssignment, AssignmentIsThePlainRuleBitForBit)
{
    const auto plain = [] (const PeakAnalysis& a, uint64_t mask, Assignment& out) {
        const float* S = a.sqrtSpectrum;
        const auto& H = a.harmonicBins;
        std::vector<int> notes;
        for (int n = 91; n >= 28 && notes.size() < (size_t) NoteHypothesis::maxNotes; --n)
            if (mask & NoteBit (n))
                notes.push_back (n);
        std::vector<float> level (PeakAnalysis::binCount, 0.0f);
        std::vector<int32_t> owner (PeakAnalysis::binCount, 0);
        std::memset (out.bins, 0, sizeof (out.bins));
        std::memset (out.amps, 0, sizeof (out.amps));
        for (const int m : notes)
            for (int k = 1; k <= 11; ++k)
            {
                const int b = H[m][k];
                if (b <= 0 || ! (level[(size_t) b] < 0.7f * S[b]))
                    continue;
                level[(size_t) b] = S[b];
                const int r = a.peakOfBin[b];
                for (int x = a.leftEdges[(size_t) r]; x < a.rightEdges[(size_t) r]; ++x)
                {
                    level[(size_t) x] = std::min (S[b], S[x]);
                    if (k % 2 == 1)
                        owner[(size_t) x] = m;
                }
            }
        for (const int m : notes)
        {
            const auto owned = [&] (int k) { return H[m][k] > 0 && owner[(size_t) H[m][k]] == m; };
            out.bins[m][1] = H[m][1];
            for (int k = 2; k <= 11; ++k)
                if (owned (k))
                    out.bins[m][k] = H[m][k];
            float env[12] = {};
            for (int k = 1; k <= 11 && H[m][k] != 0; ++k)
            {
                if (k != 1 && ! owned (k))
                    continue;
                const float anchor = S[out.bins[m][k]];
                env[k] = anchor;
                for (int j = k + 1; j <= 11 && H[m][j] != 0; ++j)
                {
                    if (j != 11 && ! owned (j))
                        continue;
                    const float value = j == 11 ? 0.01f : S[H[m][j]];
                    env[j] = value;
                    for (int x = k + 1; x < j; ++x)
                        env[x] = std::max (env[x], anchor + (value - anchor) * (float) (x - k) / (float) (j - k));
                }
            }
            for (int k = 0; k <= 11; ++k)
                out.amps[m][k] = std::min (S[H[m][k]], env[k]);
        }
    };
    std::mt19937 rng (78);
    std::uniform_int_distribution<int> note (28, 70), size (1, 6);
    for (int trial = 0; trial < 40; ++trial)
    {
        std::uniform_real_distribution<float> noise (0.0f, trial % 2 == 0 ? 0.002f : 0.05f);
        std::vector<float> s (1024);
        for (auto& v : s)
            v = noise (rng);
        std::vector<int> sounding;
        for (int i = size (rng); i > 0; --i)
        {
            sounding.push_back (note (rng));
            const auto one = test::harmonicSpectrum (PitchToFrequency ((float) sounding.back()), test::binWidth48k, 11);
            for (size_t i2 = 0; i2 < s.size(); ++i2)
                s[i2] = std::max (s[i2], one[i2]);
        }
        // Not-a-numbers beside the first note's lowest partials, inside the regions it claims.
        if (trial % 4 == 3)
            for (int k = 1; k <= 3; ++k)
                s[(size_t) std::lround (k * PitchToFrequency ((float) sounding[0]) / test::binWidth48k) + 2] =
                    std::numeric_limits<float>::quiet_NaN();
        const auto a = test::analyse (s, true);
        for (int set = 0; set < 6; ++set)
        {
            uint64_t mask = 0;
            for (int i = size (rng); i > 0; --i)
                mask |= NoteBit (set % 2 == 0 ? sounding[(size_t) i % sounding.size()] : note (rng));
            Assignment got, expected;
            AssignPartialsToNotes (*a, mask, got.bins, got.amps);
            plain (*a, mask, expected);
            for (int n = 28; n <= 91; ++n)
            {
                ASSERT_EQ (0, std::memcmp (got.bins[n], expected.bins[n], sizeof (got.bins[n]))) << "trial " << trial << ", note " << n;
                ASSERT_EQ (0, std::memcmp (got.amps[n], expected.amps[n], sizeof (got.amps[n]))) << "trial " << trial << ", note " << n;
            }
        }
    }
}
} // namespace
} // namespace strumvex
