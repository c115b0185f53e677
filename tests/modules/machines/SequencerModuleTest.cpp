/*
 * Checks a step sequencer whose grid has four planes of fifteen rows by sixteen columns. State
 * tests save the grid as text and load good and broken versions of it; play tests run the module
 * block by block through the rig and look at the voices of each step; face tests click on sprites
 * cut to the same proportions as the face. In the play tests that edit cells, ObserveFrame is
 * called after the edits and before the first block.
 */
#include "modules/machines/SequencerModule.h"

#include "modules/machines/GridRig.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace strumvex::test
{
namespace
{
using SequencerRig = GridRig<SequencerModule>;

// Must match the saved text exactly, with no spaces after the commas, because the tests count its
// occurrences.
std::string zeroRow()
{
    std::string row = "[";
    for (int c = 0; c < 16; ++c)
        row += c == 0 ? "0" : ",0";
    return row + "]";
}

int count (const std::string& text, const std::string& piece)
{
    // The search moves on by one character, so overlapping matches would count too; rows can't
    // overlap, as each starts with a bracket.
    int n = 0;
    for (size_t at = text.find (piece); at != std::string::npos; at = text.find (piece, at + 1))
        ++n;
    return n;
}

// A "grid" value of the given planes, each plane the given number of rows of the given row text.
std::string gridText (int planes, int rows, const std::string& row)
{
    std::string text = "grid : [ ";
    for (int p = 0; p < planes; ++p)
    {
        text += p == 0 ? "[ " : ", [ ";
        for (int r = 0; r < rows; ++r)
            text += (r == 0 ? "" : ",") + row;
        text += " ]";
    }
    return text + " ]";
}

TEST (SequencerState, AFreshSequencerSavesFourPlanesOfZerosAndLoadsThemBack)
{
    SequencerRig rig;
    const auto [first, second] = saveLoadSave (*rig.module, [&] (const LoadData& load) {
        return std::make_unique<SequencerModule> (rig.host.api, load);
    });
    // Four planes of fifteen rows make 60 rows, all of them written even when empty.
    EXPECT_EQ (count (first, zeroRow()), 60) << first;
    EXPECT_EQ (count (first, "grid : ["), 1);
    EXPECT_EQ (first, second);

    rig.module->EditCell (3, 14, 15) = 2;
    rig.module->EditCell (1, 0, 0) = 1;
    const auto [edited, reloaded] = saveLoadSave (*rig.module, [&] (const LoadData& load) {
        return std::make_unique<SequencerModule> (rig.host.api, load);
    });
    EXPECT_EQ (edited, reloaded);
    // The two edited cells lie in different rows, so two of the 60 are no longer all zeros.
    EXPECT_EQ (count (edited, zeroRow()), 58);
}

TEST (SequencerState, MalformedGridsFailAndKeepWhatWasReadBefore)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool loads;
        int plane0Cell, plane1Cell, lastColumn; // cells (p, 0, 0) and (0, 0, 15) afterwards
    };
    const std::string ones = "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]";
    // Plane 0 is complete, plane 1 is a row short, and planes 2 and 3 hold one row each. There are
    // still four planes, so the load gets past the plane count and fails only at plane 1.
    std::string fourteenRows = "grid : [ [ ";
    for (int r = 0; r < 15; ++r)
        fourteenRows += (r == 0 ? "" : ",") + ones;
    fourteenRows += " ], [ ";
    for (int r = 0; r < 14; ++r)
        fourteenRows += (r == 0 ? "" : ",") + ones;
    fourteenRows += " ], [ " + ones + " ], [ " + ones + " ] ]";
    // The plane count is checked before anything is written and the row count before each plane,
    // so planes already read keep their new values after a failure. With seventeen values in a row
    // the first sixteen are still stored, which is why the last column reads 1 there.
    const Case cases[] = {
        { "four planes", gridText (4, 15, ones), true, 1, 1, 1 },
        { "three planes change nothing", gridText (3, 15, ones), false, 9, 9, 9 },
        { "a plane of 14 rows fails after the planes before it", fourteenRows, false, 1, 9, 1 },
        { "a short row leaves its other columns", gridText (4, 15, "[2,2]"), true, 2, 2, 9 },
        { "minus one is 255", gridText (4, 15, "[-1]"), true, 255, 255, 9 },
        { "seventeen values fail", gridText (4, 15, "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]"), false, 1, 9, 1 },
        { "words and huge numbers read 0", gridText (4, 15, "[x,99999999999]"), true, 0, 0, 9 },
        { "a two-valued entry before the grid stops the load", "odd : [1] [2]\n" + gridText (4, 15, ones), false, 9, 9, 9 },
    };
    for (const auto& c : cases)
    {
        // Each case starts from a grid full of nines, a value none of the texts contains, so a 9
        // afterwards means the cell was not touched.
        SequencerRig rig;
        for (int p = 0; p < 4; ++p)
            for (int r = 0; r < 15; ++r)
                for (int col = 0; col < 16; ++col)
                    rig.module->EditCell (p, r, col) = 9;
        const auto tree = parseSlotSettings (c.text);
        ASSERT_NE (tree, nullptr) << c.name;
        EXPECT_EQ (rig.module->LoadGrid (tree.get()), c.loads) << c.name;
        EXPECT_EQ (rig.module->EditCell (0, 0, 0), c.plane0Cell) << c.name;
        EXPECT_EQ (rig.module->EditCell (1, 0, 0), c.plane1Cell) << c.name;
        EXPECT_EQ (rig.module->EditCell (0, 0, 15), c.lastColumn) << c.name;
    }
    SequencerRig rig;
    EXPECT_FALSE (rig.module->LoadGrid (nullptr));
}

TEST (SequencerPlay, ACellOfMinusOnePlaysAtFullLevel)
{
    // The cell is stored as 255, far above the strengths a click can set, and its level is held at
    // 127.
    SequencerRig rig (gridText (4, 15, "[-1]"));
    const auto blocks = rig.runUntil (1);
    ASSERT_FALSE (blocks.empty());
    // Fifteen rows start on the first step; at most eight voices are held.
    ASSERT_EQ (blocks.front().voices.size(), 8u);
    EXPECT_EQ (blocks.front().voices.front().startLevel, 127.0f);
}

// The note of row 0 (C 2 = 36 in C major) over the first bar, one entry per sixteenth: its id, or 0
// when it is not sounding.
std::vector<std::pair<int32_t, float>> noteOverBar (const std::vector<uint8_t>& cells)
{
    SequencerRig rig;
    for (size_t c = 0; c < cells.size(); ++c)
        rig.module->EditCell (0, 0, (int) c) = cells[c];
    // Comes after the cells are set and before the first block is run.
    rig.module->ObserveFrame (&rig.in);
    std::vector<std::pair<int32_t, float>> steps;
    // A step spans several blocks; only the first of each is kept, so that the list has one entry
    // per sixteenth.
    for (const auto& b : SequencerRig::firstOfEachStep (rig.runUntil (16)))
    {
        std::pair<int32_t, float> entry { 0, 0.0f };
        for (const auto& v : b.voices)
            if (v.note == 36)
                entry = { v.id, v.startLevel };
        steps.push_back (entry);
    }
    return steps;
}

TEST (SequencerPlay, EqualCellsHoldOneNoteAndAChangeOfStrengthRestartsIt)
{
    // The same id over three steps shows one held note, not three short ones; the 0 in the fourth
    // cell ends it. Strength 1 sounds at level 42.
    const auto held = noteOverBar ({ 1, 1, 1, 0 });
    ASSERT_EQ (held.size(), 16u);
    EXPECT_NE (held[0].first, 0);
    EXPECT_EQ (held[1].first, held[0].first);
    EXPECT_EQ (held[2].first, held[0].first);
    EXPECT_EQ (held[3].first, 0);
    EXPECT_EQ (held[0].second, 42.0f);

    const auto restarted = noteOverBar ({ 1, 2 });
    EXPECT_NE (restarted[0].first, 0);
    EXPECT_NE (restarted[1].first, 0);
    // A new id means the first note ended and another began. Strength 2 doubles the level to 84.
    EXPECT_NE (restarted[1].first, restarted[0].first);
    EXPECT_EQ (restarted[1].second, 84.0f);
    EXPECT_EQ (restarted[2].first, 0);
}

TEST (SequencerPlay, RowsTakeTheirPitchesFromRootAndMode)
{
    struct Case
    {
        int root, mode;
        int row0, row7, row14;
    };
    // Rows 7 and 14 are one and two octaves above row 0 in a seven-note mode, so major and minor
    // agree here. In chromatic mode a row is a semitone, and seven rows span only 7.
    const Case cases[] = {
        { 0, SequencerModule::major, 36, 48, 60 },
        { 0, SequencerModule::minor, 36, 48, 60 },
        { 9, SequencerModule::chromatic, 50, 57, 64 },
        { 5, SequencerModule::drumMap, 35, 50, 55 },
    };
    for (const auto& c : cases)
    {
        SequencerRig rig;
        for (int row : { 0, 7, 14 })
            rig.module->EditCell (0, row, 0) = 1;
        rig.module->GetPitchSelector().DoAction (c.root);
        rig.module->GetModeSelector().DoAction (c.mode);
        rig.module->ObserveFrame (&rig.in);
        const auto first = rig.block();
        std::set<int> notes;
        for (const auto& v : first.voices)
            notes.insert (v.note);
        EXPECT_EQ (notes, (std::set<int> { c.row0, c.row7, c.row14 })) << c.root << " " << c.mode;
    }
    // Row 2 is where the modes part: a minor third above 36 is 39, while major would give 40.
    EXPECT_EQ (SequencerModule::RowPitch (2, 0, SequencerModule::minor), 39);
}

TEST (SequencerPlay, StoppedTransportSwitchOffAndRootChangePassOrDropTheNotes)
{
    SequencerRig rig;
    rig.module->EditCell (0, 0, 0) = 1;
    rig.module->EditCell (0, 0, 1) = 1;
    rig.module->ObserveFrame (&rig.in);
    // A voice on the input, to tell when the module plays its own notes and when it lets the input
    // through.
    addVoice (rig.in, 5, 70);
    // While the pattern plays, its note takes the place of the input voice. The next line runs a
    // further block, and cell 1 is set too so that the note lasts beyond the first step.
    EXPECT_EQ (rig.block().voices.size(), 1u);
    EXPECT_EQ (rig.block().voices.front().note, 36);

    rig.module->GetPitchSelector().DoAction (2);
    const auto changed = rig.block();
    EXPECT_TRUE (changed.voices.empty()) << "the held note is dropped when the root changes";

    rig.host.drawingRow()[SequencerModule::kSwitch].SetValue (0.0f);
    auto off = rig.block();
    EXPECT_TRUE (off.passedInput);

    rig.host.drawingRow()[SequencerModule::kSwitch].SetValue (1.0f);
    // The switch is on again here, so it is the stopped transport alone that lets the input
    // through.
    rig.host.setTransport (120, false, 0.0);
    auto stopped = rig.block();
    EXPECT_TRUE (stopped.passedInput);
    ASSERT_EQ (stopped.voices.size(), 1u);
    // The voice keeps its own id, so the input is handed on as it came.
    EXPECT_EQ (stopped.voices.front().id, 5);
}

TEST (SequencerPlay, PlaneButtonTwoTakesEffectAtTheNextBar)
{
    SequencerRig rig;
    rig.module->EditCell (2, 3, 0) = 1; // only plane 2 plays, row 3 (41) on the first step
    rig.module->ObserveFrame (&rig.in);
    // Moves into the bar first, so that the click comes between two bar starts and the change has
    // to wait.
    rig.runUntil (4);

    // A click on button "2" (right column, upper row) of a 400 x 300 face.
    const Sprite face (400, 300);
    const Sprite button = face.At (0.04f, 0.12f, 0.92f, 0.19f).At (0.84f, 0.0f, 0.16f, 0.5f);
    MouseState mouse;
    mouse.mx = (int32_t) (button.x + button.ww / 2);
    mouse.my = (int32_t) (button.y + button.hh / 2);
    mouse.clicks = 1;
    rig.module->Draw (face, mouse, nullptr);
    // The plane is kept in the row as a fraction of the highest one, so plane 2 of 0 to 3 is 2/3.
    EXPECT_FLOAT_EQ ((float) rig.host.drawingRow()[SequencerModule::kPlane].Value(), 2.0f / 3.0f);

    // The remaining steps stay silent because plane 0, which is empty, plays on to the end of the
    // bar.
    const auto rest = rig.runUntil (16);
    EXPECT_EQ (rig.module->CurrentPlane(), 0);
    EXPECT_EQ (rig.module->RequestedPlane(), 2);
    for (const auto& b : rest)
        EXPECT_TRUE (b.voices.empty());
    const auto next = rig.block();
    EXPECT_EQ (rig.module->CurrentPlane(), 2);
    ASSERT_EQ (next.voices.size(), 1u);
    EXPECT_EQ (next.voices.front().note, 41);
    MouseState idle;
    rig.module->Draw (face, idle, nullptr);
    // Drawing without a click must leave the chosen plane alone, also after the change has taken
    // place.
    EXPECT_FLOAT_EQ ((float) rig.host.drawingRow()[SequencerModule::kPlane].Value(), 2.0f / 3.0f);
}
} // namespace
} // namespace strumvex::test

namespace strumvex::test
{
namespace
{
TEST (SequencerFace, AClickOnACellCyclesItsStrength)
{
    SequencerRig rig;
    const Sprite face (400, 300);
    // Third column, last of the fifteen rows counted from the top. The first cut is the grid's
    // area on the face and the second is one cell of it.
    const Sprite cell = face.At (0.04f, 0.33f, 0.92f, 0.64f).At (2.0f / 16.0f, 14.0f / 15.0f, 1.0f / 16.0f, 1.0f / 15.0f);
    std::vector<int> seen;
    for (int click = 0; click < 3; ++click)
    {
        MouseState mouse;
        mouse.mx = (int32_t) (cell.x + cell.ww / 2);
        mouse.my = (int32_t) (cell.y + cell.hh / 2);
        mouse.pressed = 1;
        // Set on a new mouse state each time, so every pass counts as a separate press and moves
        // the cell one strength on.
        mouse.justPressed = 1;
        rig.module->Draw (face, mouse, nullptr);
        seen.push_back (rig.module->EditCell (0, 0, 2));
    }
    EXPECT_EQ (seen, (std::vector<int> { 1, 2, 0 })) << "row 0 is the lowest on screen";

    MouseState muted;
    muted.mx = (int32_t) (cell.x + cell.ww / 2);
    muted.my = (int32_t) (cell.y + cell.hh / 2);
    muted.justPressed = 1;
    // The cell is back at 0 by now, so a press that was taken in spite of the mute flag would show
    // up as 1.
    muted.mute = true;
    rig.module->Draw (face, muted, nullptr);
    EXPECT_EQ (rig.module->EditCell (0, 0, 2), 0);
}
} // namespace
} // namespace strumvex::test
