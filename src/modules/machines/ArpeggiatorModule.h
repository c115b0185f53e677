#pragma once
// The arpeggiator ("Arpeggiator"): plays the held notes one at a time in a rhythm and order drawn on
// a grid of 5 rows by 16 sixteenth steps. A row names a place in the sorted list of the input voices
// (lowest first, with octave copies when fewer than five notes are held), so one pattern arpeggiates
// whatever chord is played. A column with several active cells picks one of them at each bar start.
//
// Audio thread: ProcessFrame works in fixed storage; it allocates nothing and locks nothing.
#include "modules/machines/AbstractGridModule.h"

namespace strumvex
{
class ArpeggiatorModule : public AbstractGridModule<4, 5, 16>
{
public:
    ArpeggiatorModule (ModuleAPI& api, const LoadData& data);

    OstinelFrame* ProcessFrame (OstinelFrame* in) override;

    // The id of the input voice that a row stands for, and its octave offset in semitones (0, 12 or
    // 24); -1 when the row stands for no voice (no voices, seven or more, or a row outside 0..4).
    static int32_t PickArpeggioVoice (int row, const OstinelFrame& input, int& octaveOffset);

protected:
    bool ShowsSelectors() const override { return false; }
    void DrawPlayingCells (const Sprite& grid, int column) override;
};
} // namespace strumvex
