/*
 * Checks modules that sort the voices of a frame into a passed and a rejected frame by pitch,
 * scale, strike level or string. A table of cases builds each filter by its factory name and sends
 * one voice through. The remaining tests build modules directly to cover loading and saving,
 * bends, a full frame, the silencing of string audio and the row entries that publish the two
 * frames. ProcessFrame decides the groups, so it has to run before counts are read or audio is
 * processed.
 */
#include "modules/machines/NoteFilterModule.h"

#include "modules/common/FactoryCreation.h"
#include "modules/common/MachineTestKit.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/machines/MachineProcessors.h"
#include "modules/machines/RangeFilterModules.h"
#include "modules/machines/StringFilterModule.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
// One row of the rule table: a filter with its settings, the instrument kind of the host, one
// voice and the expected group. A string of -1 stands for a voice without a known string.
struct FilterCase
{
    const char* module;
    const char* settings;
    int32_t instrument;
    int note;
    float pitch, level;
    int string;
    bool passes;
};

class FilterRules : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P (FilterRules, SortNewVoicesIntoPassedOrRejected)
{
    const auto& c = GetParam();
    RegisterMachineProcessors();
    MachineHost host;
    host.setInstrumentKind (c.instrument);
    FactoryRig rig;
    // The load data borrows a pointer into this tree, so the tree has to live until create
    // returns.
    const auto tree = parseSlotSettings (c.settings);
    LoadData load;
    load.settings = tree.get();
    auto processor = rig.create (host, c.module, load);
    auto* filter = FactoryRig::moduleOf<NoteFilterModule> (processor.get());
    ASSERT_NE (filter, nullptr) << c.module;
    host.publishRows();

    OstinelFrame in;
    addVoice (in, 9, c.note, c.level, c.string, c.pitch);
    OstinelFrame* out = filter->ProcessFrame (&in);
    // The passed frame itself comes back, so the next module in line sees just the voices that
    // were let through.
    EXPECT_EQ (out, &filter->GetPassedFrame());
    EXPECT_EQ (filter->GetPassedFrame().numVoices, c.passes ? 1 : 0) << c.module << " " << c.settings << " " << c.pitch;
    EXPECT_EQ (filter->GetRejectedFrame().numVoices, c.passes ? 0 : 1) << c.module << " " << c.settings << " " << c.pitch;

    // The group is decided once: a later block keeps the voice where it went.
    stepVoices (in);
    filter->ProcessFrame (&in);
    EXPECT_EQ (filter->GetPassedCount(), c.passes ? 1 : 0);
}

// Both ends of a pitch range count as inside. In scale mode 1 with root 2, note 61 is 11 semitones
// above the root and passes, while 60 is 10 above and fails; mode 0 lets 60 through, and mode 7
// rejects even the root, 62. A strike passes from level 64 up. For Mute Open Strings, string 0 is
// open at 40, so 39 and 40 are held back and 41 passes. Both string filters let a voice without a
// string through.
INSTANTIATE_TEST_SUITE_P (
    Table, FilterRules,
    ::testing::Values (FilterCase { "Pitch Filter", "from : 40\nto : 64", 10, 40, 40.0f, 100.0f, -1, true },
                       FilterCase { "Pitch Filter", "from : 40\nto : 64", 10, 64, 64.0f, 100.0f, -1, true },
                       FilterCase { "Pitch Filter", "from : 40\nto : 64", 10, 39, 39.0f, 100.0f, -1, false },
                       FilterCase { "Pitch Filter", "from : 40\nto : 64", 10, 65, 65.0f, 100.0f, -1, false },
                       FilterCase { "Pitch Filter", "enabled : 0.00\nfrom : 40\nto : 64", 10, 65, 65.0f, 100.0f, -1, true },
                       FilterCase { "Scale Filter", "root : 2\nmode : 1", 10, 61, 61.0f, 100.0f, -1, true },
                       FilterCase { "Scale Filter", "root : 2\nmode : 1", 10, 60, 60.0f, 100.0f, -1, false },
                       FilterCase { "Scale Filter", "root : 2\nmode : 0", 10, 60, 60.0f, 100.0f, -1, true },
                       FilterCase { "Scale Filter", "root : 2\nmode : 2", 10, 65, 65.0f, 100.0f, -1, true },
                       FilterCase { "Scale Filter", "root : 2\nmode : 7", 10, 62, 62.0f, 100.0f, -1, false },
                       FilterCase { "Strike Filter", "", 10, 60, 60.0f, 64.0f, -1, true },
                       FilterCase { "Strike Filter", "", 10, 60, 60.0f, 63.9f, -1, false },
                       FilterCase { "Mute Open Strings", "", 17, 40, 40.0f, 100.0f, 0, false },
                       FilterCase { "Mute Open Strings", "", 17, 39, 39.0f, 100.0f, 0, false },
                       FilterCase { "Mute Open Strings", "", 17, 41, 41.0f, 100.0f, 0, true },
                       FilterCase { "Mute Open Strings", "", 17, 41, 41.0f, 100.0f, -1, true },
                       FilterCase { "String Filter", "strings : [on,on,off,on,on,on]", 17, 60, 60.0f, 100.0f, 2, false },
                       FilterCase { "String Filter", "strings : [on,on,off,on,on,on]", 17, 60, 60.0f, 100.0f, 1, true },
                       FilterCase { "String Filter", "strings : [on,on,off,on,on,on]", 17, 60, 60.0f, 100.0f, -1, true }));

// With instrument kind 10 the string filters step aside: the input pointer comes back and neither
// frame receives a voice. Under kind 17, note 40 on string 0 is one that Mute Open Strings
// rejects.
TEST (StringFilters, BehindAnotherTrackerReturnTheInputAndKeepTheirFrames)
{
    MachineHost host;
    host.setInstrumentKind (10);
    for (int k = 0; k < 2; ++k)
    {
        std::unique_ptr<StringFilterModule> filter;
        if (k == 0)
            filter = makeMachine<StringFilterModule> (host, "strings : [on,on,off,on,on,on]");
        else
            filter = makeMachine<OpenStringsFilterModule> (host);
        OstinelFrame in;
        addVoice (in, 1, 40, 100.0f, 0);
        EXPECT_EQ (filter->ProcessFrame (&in), &in);
        EXPECT_EQ (filter->GetPassedFrame().numVoices + filter->GetRejectedFrame().numVoices, 0);
    }
}

TEST (StringFilters, SilenceTheStringsTheyHoldBack)
{
    // Each filter gets a host of its own, so the two do not write to the same row.
    MachineHost host, otherHost (34);
    host.setInstrumentKind (17);
    otherHost.setInstrumentKind (17);
    auto strings = makeMachine<StringFilterModule> (host, "strings : [on,on,off,on,on,on]");
    auto open = makeMachine<OpenStringsFilterModule> (otherHost);
    OstinelFrame in;
    addVoice (in, 1, 45, 100.0f, 1); // open A: held back by Mute Open Strings
    addVoice (in, 2, 52, 100.0f, 2);

    // OpenStringsFilterModule derives from StringFilterModule, so one pointer type drives both.
    for (auto* filter : { static_cast<StringFilterModule*> (strings.get()), static_cast<StringFilterModule*> (open.get()) })
    {
        // A new bus for each filter, because Process silences the channels in place.
        AudioBus bus;
        auto& block = bus.MakeStrings();
        block.frames = 128;
        for (int s = 0; s < 6; ++s)
            block.Channel (s)[7] = 0.5f;
        // The inner ProcessFrame call finishes before Process starts, so the audio is muted by the
        // decisions of this same block.
        filter->Process (bus, filter->ProcessFrame (&in), nullptr);
        const bool isOpen = filter == open.get();
        for (int s = 0; s < 6; ++s)
        {
            // The string filter mutes just the string that is switched off. The open-string filter
            // mutes each string without a passed voice: string 1 holds the rejected open A,
            // strings 0, 3, 4 and 5 hold nothing, and string 2 sounds because 52 is fretted.
            const bool silenced = isOpen ? s != 2 : s == 2;
            EXPECT_FLOAT_EQ (block.Channel (s)[7], silenced ? 0.0f : 0.5f) << isOpen << " string " << s;
        }
    }
}

// In a list of six, any word other than on counts as off, and quotes make no difference. A list of
// five or a bare word leaves the default, with all strings on.
TEST (StringFilterState, ASixWordListSetsTheSwitchesAndAnyOtherShapeIsIgnored)
{
    MachineHost host;
    const struct
    {
        const char* text;
        const char* saved;
    } cases[] = {
        { "strings : [on,x,y,on,on,z]", "enabled : 1.00\nstrings : [on,off,off,on,on,off]\n" },
        { "strings : [\"on\",off,on,on,on,on]", "enabled : 1.00\nstrings : [on,off,on,on,on,on]\n" },
        { "strings : [off,off,off,off,off]", "enabled : 1.00\nstrings : [on,on,on,on,on,on]\n" },
        { "strings : off", "enabled : 1.00\nstrings : [on,on,on,on,on,on]\n" },
    };
    for (const auto& c : cases)
    {
        auto filter = makeMachine<StringFilterModule> (host, c.text);
        EXPECT_EQ (savedText (*filter), c.saved) << c.text;
    }
}

// The loaded number is divided by 128 and limited to 0 to 1: 64 gives 0.5, 300 would give about
// 2.34 and becomes 1, and -5 becomes 0.
TEST (StrikeFilterState, FromIsTheThresholdIn128ths)
{
    MachineHost host;
    for (const auto& [text, threshold] : { std::pair { "from : 64", 0.5f }, { "from : 300", 1.0f }, { "from : -5", 0.0f } })
    {
        auto filter = makeMachine<StrikeFilterModule> (host, text);
        EXPECT_FLOAT_EQ (host.drawingRow()[StrikeFilterModule::kThreshold].scale, threshold) << text;
    }
}

// Out-of-range numbers survive a load and save unchanged, so reading the root back gives 15
// although its selector stops at 11. Code that uses the loaded values cannot assume the selector's
// range.
TEST (RangeFilterState, LoadedValuesAreKeptAndOnlyTheSelectorsClampThem)
{
    MachineHost host;
    auto scale = makeMachine<ScaleFilterModule> (host, "root : 15\nmode : -3");
    EXPECT_EQ (scale->GetRoot(), 15);
    EXPECT_EQ (scale->GetRootSelector().SelectedIndex(), 11);
    EXPECT_EQ (scale->GetKeySelector().SelectedIndex(), 0);
    EXPECT_EQ (savedText (*scale), "enabled : 1.00\nroot : 15\nmode : -3\n");

    auto pitch = makeMachine<PitchFilterModule> (host, "from : 200\nto : x");
    EXPECT_EQ (pitch->GetLowSelector().SelectedIndex(), 126);
    EXPECT_EQ (pitch->GetHighSelector().SelectedIndex(), 0);
    // From above to rejects everything.
    OstinelFrame in;
    addVoice (in, 1, 60);
    pitch->ProcessFrame (&in);
    EXPECT_EQ (pitch->GetRejectedCount(), 1);
}

TEST (ScaleFilter, ABendAcrossAScaleStepCopiesTheVoiceIntoTheOtherGroupToo)
{
    MachineHost host;
    auto filter = makeMachine<ScaleFilterModule> (host, "root : 0\nmode : 1");
    OstinelFrame in;
    addVoice (in, 1, 64);
    filter->ProcessFrame (&in);
    EXPECT_EQ (filter->GetPassedCount(), 1);
    bendVoice (in, 1, 65.4f); // F: still in C major
    filter->ProcessFrame (&in);
    EXPECT_EQ (filter->GetRejectedCount(), 0);
    bendVoice (in, 1, 65.6f); // F#: out of the scale
    filter->ProcessFrame (&in);
    EXPECT_EQ (filter->GetRejectedCount(), 1);
    EXPECT_EQ (filter->GetPassedCount(), 1);

    // Switched off: both frames empty and the input passes.
    host.drawingRow()[NoteFilterModule::kSwitch].SetValue (0.0f);
    // The switch was changed in the drawing row, and ProcessFrame goes by the published one.
    host.publishRows();
    EXPECT_EQ (filter->ProcessFrame (&in), &in);
    EXPECT_EQ (filter->GetPassedFrame().numVoices + filter->GetRejectedFrame().numVoices, 0);
}

// The passed frame holds eight voices, so a ninth has to displace one. Voice 15 is louder at 300,
// and among the seven at level 100 the first one added, id 10, gives way to id 30.
TEST (NoteFilters, ANinthAdmissionEvictsTheEarliestQuietest)
{
    MachineHost host;
    auto filter = makeMachine<PitchFilterModule> (host, "from : 0\nto : 127");
    OstinelFrame in;
    for (int i = 0; i < 8; ++i)
        addVoice (in, 10 + i, 50 + i, i == 5 ? 300.0f : 100.0f);
    filter->ProcessFrame (&in);
    stepVoices (in);
    addVoice (in, 30, 70);
    const OstinelFrame& out = *filter->ProcessFrame (&in);
    ASSERT_EQ (out.numVoices, 8);
    EXPECT_EQ (out.GetVoiceById (10), nullptr);
    EXPECT_NE (out.GetVoiceById (30), nullptr);
}

// The two output entries of the row carry pointers to frames inside the module. The row belongs to
// the host and lives on, so both entries must read as null once the module is gone, or a reader
// would follow a dangling pointer.
TEST (NoteFilters, FrameOutputsPointAtTheFramesAndAreClearedWithTheModule)
{
    MachineHost host;
    auto filter = makeMachine<ScaleFilterModule> (host);
    ModulationDesc* row = host.drawingRow();
    EXPECT_EQ (NoteFilterModule::FrameOfOutput (row[NoteFilterModule::kRejectedOutput]), &filter->GetRejectedFrame());
    EXPECT_EQ (NoteFilterModule::FrameOfOutput (row[NoteFilterModule::kPassedOutput]), &filter->GetPassedFrame());
    filter.reset();
    EXPECT_EQ (NoteFilterModule::FrameOfOutput (row[NoteFilterModule::kRejectedOutput]), nullptr);
    EXPECT_EQ (NoteFilterModule::FrameOfOutput (row[NoteFilterModule::kPassedOutput]), nullptr);
}
} // namespace
} // namespace strumvex::test
