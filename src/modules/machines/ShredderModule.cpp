/*
 * Holds the input voices in heldFrame and shifts each by a number of scale degrees taken from the
 * current grid column. ProcessFrame updates the held voices, adopts input voices of age 1, chooses
 * a row for each column at step 0, and sets the shifted pitches from the scale ChooseNoteScale
 * returns. UpdateVoiceState then carries the result into stateFrame, which is returned while the
 * switch is on.
 */
#include "modules/machines/ShredderModule.h"

#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/machines/VoiceAdmission.h"

#include <cmath>

namespace strumvex
{
namespace
{
constexpr int32_t kMajorKey[7] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int32_t kMinorKey[7] = { 0, 2, 3, 5, 7, 8, 10 };
constexpr int kMiddleRow = 7;

// Input voices keep their ids in the held frame, so the held-voice update finds them again.
constexpr VoiceAdmissionRule kAdoption { VoiceAdmissionRule::Level::latestRaised, VoiceAdmissionRule::Id::input,
                                         VoiceAdmissionRule::WhenFull::refuse, VoiceAdmissionRule::Start::note,
                                         VoiceAdmissionRule::Step::fromInput };
} // namespace

// In C major (root 0), note 11 scores 19 for major, 34 for minor (intervals 0, 3, 5, 8, 10: 60 -
// 26) and 34 for the third candidate (0, 3, 5, 6: 48 - 14). The tie leaves minor chosen, because
// the third has to be strictly higher.
ScaleChoice ChooseNoteScale (int note, int root, const int32_t keyScale[7])
{
    ScaleChoice c;
    bool inKey[12] {};
    for (int i = 0; i < 7; ++i)
        inKey[PositiveModulo (root + 12 + keyScale[i], 12)] = true;
    const int32_t* candidates[3] = { c.major, c.minor, c.third };
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 7; ++i)
        {
            const int pc = PositiveModulo (note + candidates[k][i], 12);
            if (inKey[pc])
                c.scores[k] += 12 - PositiveModulo (pc - note, 12);
        }
    // clang-format off
    c.chosenIndex = c.scores[2] > c.scores[0] && c.scores[2] > c.scores[1] ? 2 : c.scores[1] > c.scores[0] ? 1 : 0;
    // clang-format on
    for (int i = 0; i < 7; ++i)
        c.chosen[i] = candidates[c.chosenIndex][i];
    return c;
}

ShredderModule::ShredderModule (ModuleAPI& moduleApi, const LoadData& data) : AbstractGridModule (moduleApi, 1)
{
    stateFrame.controllers.reserve (128);
    for (int c = 0; c < kColumns; ++c)
        editGrid[0][kMiddleRow][c] = 1;
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

OstinelFrame* ShredderModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    const StepClock::Step step = BeginFrame (*in);
    UpdateHeldVoices (heldFrame, *in);
    for (int i = 0; i < in->numVoices; ++i)
        if (in->voices[i].age == 1)
            AdmitVoice (heldFrame, in->voices[i], kAdoption);

    // The columns are chosen together at the start of the pattern and kept until the next step 0.
    // A column without a row gives 0, the unshifted note.
    if (step.taken && step.index == 0)
        for (int c = 0; c < kColumns; ++c)
        {
            const int row = ChooseRow (c);
            rowChoice[c] = row >= 0 ? (float) (row - kMiddleRow) : 0.0f;
        }

    // For a shift of -3, degree is 4 and octave is -12, so with a major scale the note moves by
    // -12 + 7 = -5 semitones.
    const int d = (int) std::floor (rowChoice[step.index] + 0.5f);
    const int degree = PositiveModulo (d, 7);
    const int octave = 12 * (int) std::floor ((double) d / 7.0);
    const int32_t* key = lastMode == minor ? kMinorKey : kMajorKey;
    for (int k = 0; k < heldFrame.numVoices; ++k)
    {
        auto& v = heldFrame.voices[k];
        const int n = RoundedNote (v.GetPitch());
        const ScaleChoice c = ChooseNoteScale (n, lastRootPitch, key);
        v.SetPitch ((float) (n + octave + c.chosen[degree]));
    }

    // Tested this late so that held voices and row choices stay up to date while the module is
    // off.
    if (RowValue (processing, kSwitch) == 0.0)
        return in;
    UpdateVoiceState (heldFrame, stateFrame, 0, voiceIdMap, false);
    return &stateFrame;
}

void ShredderModule::DrawPlayingCells (const Sprite& grid, int column)
{
    const int row = kMiddleRow + (int) std::floor (rowChoice[column] + 0.5f);
    if (row >= 0 && row < kRows && editGrid[currentPlane][row][column] != 0)
        api->DrawSprite (CellSprite (grid, row, column), playingTextures[0], 0.0f, 1.0f);
}
} // namespace strumvex
