#pragma once
// The peak bins of the chord recogniser's last frames, newest first: each frame's ascending list of peak bins
// kept as it was, so that a few notes' bins can be asked whether a peak stood near them then. Owned and written
// by the recogniser's worker thread; nothing here allocates.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace strumvex
{

class PeakBinHistory
{
public:
    static constexpr int frames = 8;      // frames kept, the newest among them
    static constexpr int peaksKept = 200; // a frame's peak bins kept, more than the analysis finds

    void Clear() { kept = 0; }

    // Keeps a frame's peak bins (ascending) as the newest frame.
    void Add (const std::vector<int32_t>& peaks)
    {
        newest = (newest + 1) % frames;
        counts[newest] = (int) std::min (peaks.size(), (size_t) peaksKept);
        std::copy (peaks.begin(), peaks.begin() + counts[newest], bins[newest]);
        kept = std::min (kept + 1, frames);
    }

    // Frames kept since the last Clear, the newest among them (at most frames).
    int Kept() const { return kept; }

    // Whether the frame back frames before the newest (0 the newest, less than Kept()) held a peak at a bin
    // from bin - reach to bin + reach.
    bool PeakNear (int back, int bin, int reach) const
    {
        const int slot = (newest - back + frames) % frames;
        const int32_t* end = bins[slot] + counts[slot];
        const int32_t* first = std::lower_bound (bins[slot], end, bin - reach);
        return first != end && *first <= bin + reach;
    }

private:
    int32_t bins[frames][peaksKept] = {};
    int counts[frames] = {};
    int newest = 0, kept = 0;
};

} // namespace strumvex
