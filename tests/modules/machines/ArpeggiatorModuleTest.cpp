/*
 * Drives the arpeggiator block by block with held input voices and checks which note sounds on
 * each sixteenth, when a new voice id appears and when the output falls silent. The rig keeps its
 * position between calls, so a later runUntil goes on from where the earlier one stopped. The
 * choice of a voice for a row is also tested alone, through PickArpeggioVoice on hand-made frames,
 * and the choice between two cells of one column is tested by counting over many bars.
 */
#include "modules/machines/ArpeggiatorModule.h"

#include "modules/machines/GridRig.h"

#include <gtest/gtest.h>

#include <set>

namespace strumvex::test
{
namespace
{
using ArpRig = GridRig<ArpeggiatorModule>;

// The note and id that sound on each sixteenth of the first bar (0 for silence).
std::vector<std::pair<int, int32_t>> firstBar (ArpRig& rig)
{
    // Only the first block of each step is read. A silent step becomes the pair 0, 0, so it shows
    // up as a wrong note in the callers.
    std::vector<std::pair<int, int32_t>> steps;
    for (const auto& b : ArpRig::firstOfEachStep (rig.runUntil (16)))
        steps.emplace_back (b.voices.empty() ? 0 : b.voices.front().note, b.voices.empty() ? 0 : b.voices.front().id);
    return steps;
}

TEST (Arpeggiator, TheDefaultPatternRunsUpAndDownATriad)
{
    ArpRig rig;
    addVoice (rig.in, 1, 60);
    addVoice (rig.in, 2, 64);
    addVoice (rig.in, 3, 67);
    const auto steps = firstBar (rig);
    // Five steps up and three down, played twice. The fourth step is 76, the middle note an octave
    // up (64 + 12), and not 72, so the rows do not simply wrap round to the lowest note.
    const int expected[16] = { 60, 64, 67, 76, 79, 76, 67, 64, 60, 64, 67, 76, 79, 76, 67, 64 };
    ASSERT_EQ (steps.size(), 16u);
    std::set<int32_t> ids;
    for (int s = 0; s < 16; ++s)
    {
        EXPECT_EQ (steps[(size_t) s].first, expected[s]) << "step " << s;
        ids.insert (steps[(size_t) s].second);
    }
    EXPECT_EQ (ids.size(), 16u) << "every step starts a new note";
}

TEST (Arpeggiator, OneNoteRepeatsSevenNotesAreSilentAndEmptyInputStopsIt)
{
    ArpRig rig;
    addVoice (rig.in, 1, 50);
    std::set<int32_t> ids;
    for (const auto& [note, id] : firstBar (rig))
    {
        EXPECT_EQ (note, 50);
        ids.insert (id);
    }
    EXPECT_EQ (ids.size(), 16u);

    for (int i = 0; i < 6; ++i)
        addVoice (rig.in, 10 + i, 52 + i);
    for (const auto& b : rig.runUntil (32))
        EXPECT_TRUE (b.voices.empty()) << "seven notes: nothing plays";
    // Id 15 is the last of the six added notes (10 + 5), so exactly six stay held.
    releaseVoice (rig.in, 15);
    const auto back = rig.runUntil (34);
    EXPECT_FALSE (back.back().voices.empty()) << "six notes: the arpeggio returns at the next new note";

    rig.in = OstinelFrame();
    // Replacing the frame also resets its duration, so the length of 128 samples at 48 kHz, about
    // 2.67 ms, is set again.
    rig.in.durationInMs = 128.0f / 48.0f;
    EXPECT_TRUE (rig.block().voices.empty());
}

TEST (Arpeggiator, RowsPickSortedVoicesWithOctaves)
{
    struct Case
    {
        std::vector<std::pair<int32_t, float>> voices; // id, pitch
        int row;
        int32_t id;
        int offset;
    };
    // Rows count over the voices sorted by pitch, whatever order they were added in. 60, 64, 67
    // and 70 on row 4 give id 6 (67) with offset 12, so 79 would sound. No voices, seven voices,
    // row 5 and row -1 give id -1 and offset 0.
    const Case cases[] = {
        { {}, 0, -1, 0 },
        { { { 4, 60.0f } }, 4, 4, 0 },
        { { { 4, 64.0f }, { 5, 60.0f } }, 2, 5, 12 },
        { { { 4, 64.0f }, { 5, 60.0f } }, 4, 5, 24 },
        { { { 4, 64.0f }, { 5, 60.0f }, { 6, 67.0f }, { 7, 70.0f } }, 4, 6, 12 },
        { { { 9, 60.0f }, { 3, 60.0f } }, 0, 3, 0 }, // equal pitches by id
        { { { 9, 60.0f }, { 3, 60.0f } }, 1, 9, 0 },
        { { { 1, 40.f }, { 2, 41.f }, { 3, 42.f }, { 4, 43.f }, { 5, 44.f }, { 6, 45.f } }, 4, 5, 0 },
        { { { 1, 40.f }, { 2, 41.f }, { 3, 42.f }, { 4, 43.f }, { 5, 44.f }, { 6, 45.f }, { 7, 46.f } }, 0, -1, 0 },
        { { { 1, 40.f }, { 2, 41.f } }, 5, -1, 0 },
        { { { 1, 40.f }, { 2, 41.f } }, -1, -1, 0 },
    };
    for (const auto& c : cases)
    {
        OstinelFrame frame;
        for (const auto& [id, pitch] : c.voices)
            addVoice (frame, id, (int) pitch, 100.0f, -1, pitch);
        // Starts at a value that no case expects, so a pick that leaves the offset unwritten fails
        // even where no voice is found.
        int offset = -5;
        EXPECT_EQ (ArpeggiatorModule::PickArpeggioVoice (c.row, frame, offset), c.id) << c.voices.size() << " row " << c.row;
        EXPECT_EQ (offset, c.offset) << c.voices.size() << " row " << c.row;
    }
}

TEST (Arpeggiator, AColumnWithTwoCellsPlaysTheLowerInAboutFortyPercentOfBars)
{
    ArpRig rig ({}, 3000);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 16; ++c)
            rig.module->EditCell (0, r, c) = 0;
    rig.module->EditCell (0, 0, 0) = 1;
    rig.module->EditCell (0, 3, 0) = 1;
    rig.module->ObserveFrame (&rig.in);
    addVoice (rig.in, 1, 60);
    addVoice (rig.in, 2, 64);
    addVoice (rig.in, 3, 67);
    int lower = 0, bars = 0;
    long long lastBar = -1;
    while (bars < 1000)
    {
        const GridBlock b = rig.block();
        // Only the first block of a bar counts; starting lastBar at -1 lets bar 0 count too.
        if (b.sixteenth / 16 == lastBar)
            continue;
        lastBar = b.sixteenth / 16;
        ++bars;
        ASSERT_EQ (b.voices.size(), 1u) << "bar " << bars;
        lower += b.voices.front().note == 60 ? 1 : 0;
    }
    // With independent bars at 0.4 the standard deviation is about 15.5 (the root of 1000 * 0.4 *
    // 0.6), so 50 leaves a little over three of them.
    EXPECT_NEAR (lower, 400, 50);
}

TEST (Arpeggiator, SwitchedOffPassesTheInputAndKeepsTheStoredVoice)
{
    ArpRig rig;
    addVoice (rig.in, 1, 60);
    const auto first = rig.block();
    ASSERT_EQ (first.voices.size(), 1u);
    rig.host.drawingRow()[ArpeggiatorModule::kSwitch].SetValue (0.0f);
    const auto off = rig.block();
    EXPECT_TRUE (off.passedInput);
    rig.host.drawingRow()[ArpeggiatorModule::kSwitch].SetValue (1.0f);
    const auto on = rig.block();
    ASSERT_EQ (on.voices.size(), 1u);
    EXPECT_EQ (on.voices.front().id, first.voices.front().id);
}
} // namespace
} // namespace strumvex::test
