#pragma once
// The sequencer ("Sequencer"): a grid of 15 pitch rows by 16 sixteenth steps in four planes. Each
// row is a pitch from the root and mode wheels (major, natural minor, chromatic) or a fixed drum map;
// each cell plays its row's pitch on that step at one of two strengths. While the transport plays and
// the module is on, its output carries only the sequenced voices; otherwise the input passes.
//
// Audio thread: ProcessFrame works in the module's fixed frame; it allocates nothing and locks nothing.
#include "modules/machines/AbstractGridModule.h"

namespace strumvex
{
class SequencerModule : public AbstractGridModule<4, 15, 16>
{
public:
    SequencerModule (ModuleAPI& api, const LoadData& data);

    OstinelFrame* ProcessFrame (OstinelFrame* in) override;

    // The note row i plays for a root (0..11) and a mode.
    static int RowPitch (int row, int root, int mode);
    // The level of a cell strength: 1 gives 42, 2 gives 84, any other non-zero value 127.
    static float CellLevel (uint8_t cell);

protected:
    void DrawPlayingCells (const Sprite& grid, int column) override;
};
} // namespace strumvex
