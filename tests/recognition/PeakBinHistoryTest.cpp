#include "recognition/PeakBinHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <vector>

namespace strumvex
{
namespace
{
// Against the frames kept as sets, over more frames than the history holds, so that its slots wrap: every bin
// of the spectrum, each frame still kept and reaches 0 to 2 (a peak just inside and just outside the reach).
TEST (PeakBinHistory, AnswersAsTheFramesPeakBinsDoAfterItsSlotsWrap)
{
    std::mt19937 random (7);
    std::uniform_int_distribution<int> bin (0, 1023);
    std::deque<std::set<int32_t>> frames; // newest first
    PeakBinHistory history;
    for (int frame = 0; frame < 3 * PeakBinHistory::frames; ++frame)
    {
        std::set<int32_t> peaks;
        const int count = frame % 5 == 0 ? 0 : 40 + frame * 5;
        while ((int) peaks.size() < count)
            peaks.insert (bin (random));
        history.Add (std::vector<int32_t> (peaks.begin(), peaks.end()));
        frames.push_front (peaks);
        if ((int) frames.size() > PeakBinHistory::frames)
            frames.pop_back();
        ASSERT_EQ (history.Kept(), (int) frames.size());
        for (int back = 0; back < history.Kept(); ++back)
            for (int reach = 0; reach <= 2; ++reach)
            {
                // Every bin within the reach of one of the frame's peaks is near one.
                std::vector<bool> near (1024, false);
                for (const int32_t p : frames[(size_t) back])
                    for (int b = std::max (0, p - reach); b <= std::min (1023, p + reach); ++b)
                        near[(size_t) b] = true;
                for (int b = 0; b < 1024; ++b)
                    ASSERT_EQ (history.PeakNear (back, b, reach), near[(size_t) b])
                        << "frame " << frame << " back " << back << " bin " << b << " reach " << reach;
            }
    }
    history.Clear();
    EXPECT_EQ (history.Kept(), 0);
}

} // namespace
} // namespace strumvex
