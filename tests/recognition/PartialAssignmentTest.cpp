#include "RecognitionFixtures.h"

#include "recognition/NoteHypothesis.h"
#include "recognition/PartialAssignment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
} // namespace
} // namespace strumvex
