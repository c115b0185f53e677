#include "recognition/NoteHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace strumvex
{
namespace
{
// The largest of a note's newest values as the ring's ages give them one by one, from the same start.
float largestByAge (const NoteHistoryRing& ring, int note, int frames, float from)
{
    float largest = from;
    for (int age = 0; age < frames; ++age)
        largest = std::max (largest, ring.at (note, age));
    return largest;
}

TEST (NoteHistoryRing, LargestOfNewestIsTheMaximumOverTheAgesToTheBitWhereverTheHeadStands)
{
    // Values chosen so that the order of the maximum shows: equal values of either sign of zero, a
    // not-a-number (which std::max passes over only as its second operand) and one large value per row.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float pattern[NoteHistoryRing::depth] = { 0.0f, -0.0f, 0.5f, 0.1f, nan, 0.6f, -1.0f, 0.0f, 0.25f, 0.5f,
                                                    2.0f, 0.1f, 0.0f, nan, 0.3f, 0.0f, 0.7f, 1.5f, -0.0f, 0.2f };
    struct Case
    {
        int advances; // head position after this many frames from the start
        int frames;
        float from;
    };
    const Case cases[] = {
        { 0, 11, 0.0f },
        { 1, 11, 0.0f },
        { 5, 11, 0.0f },
        { 19, 11, 0.0f },
        { 39, 11, -0.0f },
        { 7, 1, 0.0f },
        { 13, 20, 0.0f },
        { 4, 3, nan },
        { 10, 5, 3.0f },
        { 3, 0, 0.4f },
        { 24, 11, -5.0f },
        { 6, 20, -0.0f },
    };
    auto ring = std::make_unique<NoteHistoryRing>();
    for (int n = 28; n <= 91; ++n)
        for (int slot = 0; slot < NoteHistoryRing::depth; ++slot)
            ring->values[n - 28][slot] = pattern[(slot + n) % NoteHistoryRing::depth];
    for (const Case& c : cases)
    {
        ring->head = 0;
        for (int i = 0; i < c.advances; ++i)
            ring->advance();
        for (int n : { 28, 40, 63, 91 })
        {
            const float fast = ring->largestOfNewest (n, c.frames, c.from);
            const float plain = largestByAge (*ring, n, c.frames, c.from);
            EXPECT_EQ (std::bit_cast<uint32_t> (fast), std::bit_cast<uint32_t> (plain))
                << "head " << ring->head << " frames " << c.frames << " note " << n;
        }
    }
}
} // namespace
} // namespace strumvex
