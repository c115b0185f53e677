/*
 * Plays the incoming chord as single notes. At each bar start every column gets one row from the
 * current plane, and that row decides which incoming voice, counted from the lowest pitch, sounds
 * and how many octaves higher. The note lives in heldFrame, which is refreshed each frame until
 * another replaces it or the input falls empty.
 */
#include "modules/machines/ArpeggiatorModule.h"

#include "modules/machines/VoiceAdmission.h"

#include <cmath>

namespace strumvex
{
namespace
{
// Place in the sorted voice list (0 = lowest) and octave offset of each row, by number of voices.
struct Pick
{
    int place, offset;
};
// Two voices at 60 and 64 give 60, 64, 72, 76 and 84 from row 0 up. Each place must stay below the
// number of voices, because PickArpeggioVoice fills only that many ids.
constexpr Pick kPicks[7][5] = {
    {},
    { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } },
    { { 0, 0 }, { 1, 0 }, { 0, 12 }, { 1, 12 }, { 0, 24 } },
    { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 1, 12 }, { 2, 12 } },
    { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 2, 12 } },
    { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 } },
    { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 } },
};
constexpr int kDefaultPattern[16] = { 0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1 };
} // namespace

ArpeggiatorModule::ArpeggiatorModule (ModuleAPI& moduleApi, const LoadData& data) : AbstractGridModule (moduleApi, 1)
{
    // Set before loading, so a plane that the settings leave empty keeps this pattern.
    for (int c = 0; c < kColumns; ++c)
        editGrid[0][kDefaultPattern[c]][c] = 1;
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

int32_t ArpeggiatorModule::PickArpeggioVoice (int row, const OstinelFrame& input, int& octaveOffset)
{
    octaveOffset = 0;
    const int n = input.numVoices;
    // The table ends at six voices; a larger chord gives no pick.
    if (n <= 0 || n >= 7 || row < 0 || row > 4)
        return -1;
    // (pitch, id) pairs sorted by pitch, then id.
    float pitches[OstinelFrame::kMaxVoices];
    int32_t ids[OstinelFrame::kMaxVoices];
    for (int i = 0; i < n; ++i)
    {
        float p = input.voices[i].GetPitch();
        int32_t id = input.voices[i].id;
        // Insertion sort. Comparing ids on equal pitches makes the pick independent of the order
        // in which the input lists its voices.
        int k = i;
        for (; k > 0 && (pitches[k - 1] > p || (pitches[k - 1] == p && ids[k - 1] > id)); --k)
        {
            pitches[k] = pitches[k - 1];
            ids[k] = ids[k - 1];
        }
        pitches[k] = p;
        ids[k] = id;
    }
    const Pick pick = kPicks[n][row];
    octaveOffset = pick.offset;
    return ids[pick.place];
}

OstinelFrame* ArpeggiatorModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    const StepClock::Step step = BeginFrame (*in);
    bool newNote = false;
    int rowNow = -1;
    if (step.taken)
    {
        if (step.index == 0)
            for (int c = 0; c < kColumns; ++c)
                rowChoice[c] = (float) ChooseRow (c);
        // Rounding by floor keeps the -1 of an empty column: floor (-0.5) is -1, where a plain
        // cast would give 0.
        rowNow = (int) std::floor (rowChoice[step.index] + 0.5f);
        const int rowPrev = (int) std::floor (rowChoice[step.previous] + 0.5f);
        const auto& cells = playGrid[currentPlane];
        const int now = rowNow >= 0 && rowNow < kRows ? cells[rowNow][step.index] : 0;
        const int before = rowPrev >= 0 && rowPrev < kRows ? cells[rowPrev][step.index] : 0;
        newNote = now != before;
    }
    if (! newNote)
    {
        for (int k = 0; k < heldFrame.numVoices; ++k)
        {
            auto& v = heldFrame.voices[k];
            // Repeats the voice's own pitch, so a held note does not follow later bends of its
            // source.
            v.Update (v.sourcePitch, v.GetPitch(), RaisedLevel (v), v.GetNewestBrightness());
        }
    }
    else
    {
        // Emptied before the pick, so a step that finds no usable voice leaves the frame silent.
        heldFrame.Clear();
        int offset = 0;
        const int32_t sourceId = rowNow >= 0 ? PickArpeggioVoice (rowNow, *in, offset) : -1;
        const OstinelFrame::Voice* source = sourceId > 0 ? in->GetVoiceById (sourceId) : nullptr;
        if (source != nullptr)
        {
            const int32_t id = NextVoiceId();
            const int note = RoundedNote (source->GetPitch()) + offset;
            const float level = RaisedLevel (*source);
            // The offset can lift a note out of range: 110 + 24 = 134 is dropped, not moved down.
            // A NaN level fails the comparison and is dropped too.
            if (note >= 2 && note <= 127 && level <= 10000.0f && source->stringIndex >= -1 && source->stringIndex <= 5)
            {
                auto& v = heldFrame.voices[heldFrame.numVoices++];
                v = OstinelFrame::Voice (id, note, (float) note, level, 0.5f, source->connected != 0, source->stringIndex);
                v.age = 0;
                // The octaves are added to the unrounded pitch, so a source at 60.3 with offset 12
                // sounds at 72.3.
                v.Update (source->sourcePitch, (float) offset + source->GetPitch(), level, source->GetNewestBrightness());
                v.SetPartials (source->partials);
            }
        }
    }
    // Ends the note as soon as the input is empty, without waiting for a step.
    if (in->numVoices == 0)
        heldFrame.Clear();
    // The pattern also runs while the switch is off, so turning it on joins the bar at its current
    // step.
    return RowValue (processing, kSwitch) != 0.0 ? &heldFrame : in;
}

void ArpeggiatorModule::DrawPlayingCells (const Sprite& grid, int column)
{
    // Tests editGrid, so a cell just cleared on the face stops lighting at once.
    const int row = (int) std::floor (rowChoice[column] + 0.5f);
    if (row >= 0 && row < kRows && editGrid[currentPlane][row][column] != 0)
        api->DrawSprite (CellSprite (grid, row, column), playingTextures[0], 0.0f, 1.0f);
}
} // namespace strumvex
