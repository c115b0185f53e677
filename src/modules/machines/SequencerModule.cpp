/*
 * Plays a step grid as voices held in heldFrame from one block to the next. On a new step,
 * ProcessFrame compares each row's cell with the previous step's, first ending the rows that
 * changed and then starting the non-empty ones; RowPitch and CellLevel turn row and cell into note
 * and level. While the clock is not playing or the switch is off, the held voices are dropped and
 * the input is returned.
 */
#include "modules/machines/SequencerModule.h"

#include "modules/machines/VoiceAdmission.h"

namespace strumvex
{
namespace
{
constexpr int kMajor[7] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int kMinor[7] = { 0, 2, 3, 5, 7, 8, 10 };
// General MIDI percussion: bass drum, snare, six toms low to high, closed, pedal and open hi-hat,
// crash, ride, Chinese and splash cymbal.
constexpr int kDrumMap[15] = { 35, 38, 41, 43, 45, 47, 48, 50, 42, 44, 46, 49, 51, 52, 55 };
} // namespace

SequencerModule::SequencerModule (ModuleAPI& moduleApi, const LoadData& data) : AbstractGridModule (moduleApi, 2)
{
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

// Rows 7 and 14 repeat row 0 one and two octaves up in the scale modes. Row 9 with root 2 in minor
// is 2 + 36 + 12 + 3 = 53; the drum map ignores the root.
int SequencerModule::RowPitch (int row, int root, int m)
{
    switch (m)
    {
        case chromatic: return root + 41 + row;
        case drumMap: return kDrumMap[row];
        case minor: return root + 36 + 12 * (row / 7) + kMinor[row % 7];
        default: return root + 36 + 12 * (row / 7) + kMajor[row % 7];
    }
}

float SequencerModule::CellLevel (uint8_t cell)
{
    // clang-format off
    return cell == 1 ? 42.0f : cell == 2 ? 84.0f : 127.0f;
    // clang-format on
}

OstinelFrame* SequencerModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    const StepClock::Step step = BeginFrame (*in);
    if (step.taken)
    {
        const auto& cells = playGrid[currentPlane];
        for (int row = 0; row < kRows; ++row)
        {
            // Equal neighbours tie into one long note. For cells 2, 2, 1 a voice starts on the
            // first, runs through the second, and is ended and restarted at level 42 on the third.
            if (cells[row][step.index] == cells[row][step.previous])
                continue;
            const int pitch = RowPitch (row, lastRootPitch, lastMode);
            for (int k = heldFrame.numVoices - 1; k >= 0; --k)
                if (heldFrame.voices[k].note == pitch)
                    heldFrame.RemoveVoiceAt (k);
        }
        // Starting comes after the ending pass so that freed places count towards the voice limit;
        // when the frame is full, new notes are dropped.
        for (int row = 0; row < kRows; ++row)
        {
            const uint8_t cur = cells[row][step.index];
            if (cur == 0 || cur == cells[row][step.previous])
                continue;
            const int32_t id = NextVoiceId();
            const int pitch = RowPitch (row, lastRootPitch, lastMode);
            if (pitch < 2 || pitch > 127 || heldFrame.numVoices >= OstinelFrame::kMaxAddedVoices)
                continue;
            auto& v = heldFrame.voices[heldFrame.numVoices++];
            v = OstinelFrame::Voice (id, pitch, (float) pitch, CellLevel (cur), 0.5f, false, -1);
            v.age = 0;
        }
    }
    for (int k = 0; k < heldFrame.numVoices; ++k)
    {
        auto& v = heldFrame.voices[k];
        const float level = RaisedLevel (v);
        v.Update (v.sourcePitch, v.GetPitch(), level, level / 127.0f);
    }
    if (clock.lastPlaying && RowValue (processing, kSwitch) != 0.0)
        return &heldFrame;
    heldFrame.Clear();
    return in;
}

void SequencerModule::DrawPlayingCells (const Sprite& grid, int column)
{
    for (int r = 0; r < kRows; ++r)
        if (const uint8_t cell = editGrid[currentPlane][r][column]; cell != 0)
            api->DrawSprite (CellSprite (grid, r, column), playingTextures[cell == 2 ? 1 : 0], 0.0f, 1.0f);
}
} // namespace strumvex
