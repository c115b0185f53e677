/*
 * Tests OstinelPlayer from its single steps up to blocks that run on their own thread. First come
 * the static merge, which turns a tracker's frame into the live frame, and whole blocks with their
 * input, fade and output stage. Then come the two modulation tables: the test edits the render
 * table and publishes it, and the next block copies the changed rows into the process table. The
 * threaded tests put the block loop on an audio thread while the test body publishes tables or
 * swaps processors; they join that thread before their final checks.
 */
#include "EngineTestSupport.h"
#include "PlayerTestSupport.h"

#include "engine/OstinelPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;
using test::PlayerFixture;

// ---- Live frame merge ----

Voice TrackerVoice (int id, float newestPitch, float newestLevel = 40.0f, int stringIndex = 0)
{
    // The voice is built with note and pitch 60, then moved to the wanted pitch, so a merge that
    // copied the note would show: pitch 2.6 has to give note 3. The source pitch is set 0.01
    // higher to keep the two pitches apart.
    Voice v (id, 60, 60.0f, 40.0f, 0.3f, false, stringIndex);
    v.Update (newestPitch + 0.01f, newestPitch, newestLevel, 0.7f);
    // The rings take clamped values; put the raw ones where the merge reads them.
    v.SetPitch (newestPitch);
    v.SetLevel (newestLevel);
    return v;
}

void Add (OstinelFrame& frame, const Voice& v) { frame.voices[frame.numVoices++] = v; }

TEST (PlayerMerge, AdmitsTrackerVoicesOnlyWithinNoteLevelAndStringLimits)
{
    struct Case
    {
        float pitch;
        float level;
        int stringIndex;
        bool admitted;
        int note;
    };
    // The note limits apply to the rounded pitch: 1.4 becomes 1 and is refused, 2.6 becomes 3,
    // 127.4 becomes 127 and 127.5 would be 128. The level limit of 10000 is inclusive and strings
    // run from -1 to 5. NaN compares false with any limit, so a check that only looks for values
    // outside the range would let it in.
    const Case cases[] = {
        { 1.4f, 40.0f, 0, false, 0 },
        { 2.6f, 40.0f, 0, true, 3 },
        { 127.4f, 40.0f, 5, true, 127 },
        { 127.5f, 40.0f, 0, false, 0 },
        { 60.0f, 10000.0f, -1, true, 60 },
        { 60.0f, 10001.0f, 0, false, 0 },
        { 60.0f, 40.0f, 6, false, 0 },
        { 60.0f, 40.0f, -2, false, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 40.0f, 0, false, 0 },
        { 60.0f, std::numeric_limits<float>::quiet_NaN(), 0, false, 0 },
    };
    for (const auto& c : cases)
    {
        OstinelFrame live, tracker;
        Add (tracker, TrackerVoice (11, c.pitch, c.level, c.stringIndex));
        OstinelPlayer::MergeTrackerFrame (live, tracker);
        ASSERT_EQ (live.numVoices, c.admitted ? 1 : 0) << "pitch " << c.pitch << " level " << c.level << " string " << c.stringIndex;
        if (c.admitted)
            EXPECT_EQ (live.voices[0].note, c.note);
    }
}

TEST (PlayerMerge, AdmittedVoiceIsNewInItsBlockWithTheTrackersValues)
{
    OstinelFrame live, tracker;
    // A level of 0.2 lies below the floor of 1.0 and is raised to it, both as newest and as start
    // level.
    Add (tracker, TrackerVoice (21, 45.3f, 0.2f, 3));
    OstinelPlayer::MergeTrackerFrame (live, tracker);
    ASSERT_EQ (live.numVoices, 1);
    const Voice& v = live.voices[0];
    EXPECT_EQ (v.id, 21);
    EXPECT_EQ (v.age, 1); // downstream modules see the note as new in this very block
    EXPECT_EQ (v.note, 45);
    EXPECT_EQ (v.stringIndex, 3);
    EXPECT_EQ (v.connected, 0);
    EXPECT_FLOAT_EQ (v.GetPitch(), 45.3f);
    EXPECT_FLOAT_EQ (v.sourcePitch, 45.31f);
    EXPECT_FLOAT_EQ (v.GetNewestLevel(), 1.0f);
    EXPECT_FLOAT_EQ (v.GetNewestBrightness(), 0.7f);
    EXPECT_FLOAT_EQ (v.startLevel, 1.0f);

    // The next block moves it on.
    tracker.voices[0].Update (46.0f, 46.0f, 30.0f, 0.6f);
    // Id 21 is already live, so the voice is updated where it stands and its age goes from 1 to 2.
    OstinelPlayer::MergeTrackerFrame (live, tracker);
    EXPECT_EQ (live.voices[0].age, 2);
    EXPECT_FLOAT_EQ (live.voices[0].GetPitch(), 46.0f);
    EXPECT_FLOAT_EQ (live.voices[0].GetNewestLevel(), 30.0f);
}

TEST (PlayerMerge, NinthVoiceIsRejectedWithoutTouchingTheEight)
{
    OstinelFrame tracker;
    for (int i = 0; i < 8; ++i)
        Add (tracker, TrackerVoice (100 + i, 40.0f + (float) i));
    OstinelFrame live;
    OstinelPlayer::MergeTrackerFrame (live, tracker);
    ASSERT_EQ (live.numVoices, 8);

    OstinelFrame withNinth = tracker;
    Add (withNinth, TrackerVoice (200, 70.0f));
    // Two copies of the same live frame get the same block, one with the ninth voice and one
    // without, so any difference between them can only come from that voice.
    OstinelFrame expected = live, actual = live;
    OstinelPlayer::MergeTrackerFrame (expected, tracker);
    OstinelPlayer::MergeTrackerFrame (actual, withNinth);
    ASSERT_EQ (actual.numVoices, 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (actual.voices[i].id, expected.voices[i].id);
        EXPECT_EQ (actual.voices[i].age, expected.voices[i].age);
        EXPECT_EQ (actual.voices[i].GetPitch(), expected.voices[i].GetPitch());
        EXPECT_EQ (actual.voices[i].GetNewestLevel(), expected.voices[i].GetNewestLevel());
        EXPECT_EQ (actual.voices[i].note, expected.voices[i].note);
    }
    EXPECT_EQ (actual.GetVoiceById (200), nullptr);
}

TEST (PlayerMerge, VoicesTheTrackerDropsGoInTheSameBlockAndTheRestKeepTheirOrder)
{
    OstinelFrame tracker;
    for (int i = 0; i < 4; ++i)
        Add (tracker, TrackerVoice (i + 1, 50.0f + (float) i));
    OstinelFrame live;
    OstinelPlayer::MergeTrackerFrame (live, tracker);

    // Voices 2 and 4 are gone, 1 and 3 go on, 9 is new: the gaps close and the new voice is put
    // last.
    OstinelFrame later;
    Add (later, tracker.voices[0]);
    Add (later, tracker.voices[2]);
    Add (later, TrackerVoice (9, 70.0f));
    OstinelPlayer::MergeTrackerFrame (live, later);
    ASSERT_EQ (live.numVoices, 3);
    EXPECT_EQ (live.voices[0].id, 1);
    EXPECT_EQ (live.voices[1].id, 3);
    EXPECT_EQ (live.voices[2].id, 9);
}

// ---- Blocks ----

TEST_F (PlayerFixture, RefusesRatesOutside44100To48000AndBusesOver256Samples)
{
    struct Case
    {
        int rate;
        int inputSamples;
        int outputCount;
        int result;
    };
    // Lengths are checked against 256 here, not for being exactly 128 as in the engine: 256 passes
    // and 257 is refused, for input and output alike.
    const Case cases[] = {
        { 44100, 128, 128, 1 },
        { 48000, 128, 128, 1 },
        { 43999, 128, 128, 0 },
        { 48001, 128, 128, 0 },
        { 0, 128, 128, 0 },
        { -44100, 128, 128, 0 },
        { 48000, 257, 128, 0 },
        { 48000, 128, 257, 0 },
        { 48000, 256, 256, 1 },
    };
    auto* stage = InstallStage();
    player->EnableOutputProcessing (true);
    for (const auto& c : cases)
    {
        test::PlayerBlock block (AudioBus::kStereo, c.inputSamples);
        block.output.count = c.outputCount;
        const int counterBefore = player->GetBlockCounter();
        const int processedBefore = stage->blocks;
        EXPECT_EQ (Run (block, c.rate), c.result) << "rate " << c.rate << " input " << c.inputSamples << " output " << c.outputCount;
        // The counter moves for refused blocks too, so it can't be used as a count of processed
        // ones.
        EXPECT_EQ (player->GetBlockCounter(), counterBefore + 1);
        EXPECT_EQ (stage->blocks - processedBefore, c.result);
    }
}

TEST_F (PlayerFixture, CopiesTheSelectedInputChannelByLayout)
{
    struct Case
    {
        int layout;
        int channel;
        float expected;
    };
    // Every channel c of the test bus holds the value c + 1 (mono: 1).
    const Case cases[] = {
        { AudioBus::kStereo, 0, 1.0f },
        { AudioBus::kStereo, 1, 2.0f },
        { AudioBus::kStereo, 2, 0.0f },
        { AudioBus::kStrings, 5, 6.0f },
        { AudioBus::kStrings, 0, 1.0f },
        { AudioBus::kStrings, 8, 0.0f },
        { AudioBus::kStrings, -1, 0.0f },
        { AudioBus::kMono, 7, 1.0f },
        { AudioBus::kNone, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        test::PlayerBlock block (c.layout, 128);
        player->SetInputChannel (c.channel);
        // A channel the layout lacks is no error: the block still returns 1 and the selected input
        // is silence. Strings give silence for -1 and 8, while mono ignores the number, so channel
        // 7 gives 1.0.
        ASSERT_EQ (Run (block), 1);
        const auto& in = player->GetInputChannelBlock();
        EXPECT_EQ (in.count, 128);
        EXPECT_EQ (in.samples[0], c.expected) << "layout " << c.layout << " channel " << c.channel;
        EXPECT_EQ (in.samples[127], c.expected);
        // Samples past the block's count stay zero, so a reader of the whole buffer meets no old
        // input.
        EXPECT_EQ (in.samples[128], 0.0f);
        float copied[256];
        player->GetLastInputBlock (copied);
        EXPECT_EQ (copied[64], c.expected);
    }
}

TEST_F (PlayerFixture, FirstBlockAfterALoadFadesTheInputIn)
{
    player->SetFadedOut (true);
    player->SetLoading (true);
    test::PlayerBlock loading (AudioBus::kStereo, 128);
    Run (loading);
    EXPECT_EQ (loading.bus.stereo->left[0], 1.0f); // no fade while still loading

    player->SetLoading (false);
    test::PlayerBlock first (AudioBus::kStereo, 128);
    Run (first);
    // The gain grows by the same factor each sample, about 1.0746, which makes 10000 over 128
    // samples. It starts at 0.0001, is 0.01 at sample 64 and 0.9306 at sample 127, so full level
    // falls on the first sample of the next block.
    const double factor = std::pow (10000.0, 1.0 / 128.0);
    double gain = 0.0001;
    for (int i = 0; i < 128; ++i)
    {
        // The bus holds 1 on the left and 2 on the right and is faded in place; the tolerance
        // grows with the gain, since float rounding error does too.
        ASSERT_NEAR (first.bus.stereo->left[i], 1.0 * gain, 1.0e-6 + 1.0e-5 * gain) << i;
        ASSERT_NEAR (first.bus.stereo->right[i], 2.0 * gain, 1.0e-6 + 2.0e-5 * gain) << i;
        gain *= factor;
    }

    // The output stage clears the flag again; until then every block would fade. Mono fades too.
    test::PlayerBlock mono (AudioBus::kMono, 128);
    Run (mono);
    EXPECT_FLOAT_EQ (mono.bus.mono->samples[0], 0.0001f);
    player->SetFadedOut (false);
    test::PlayerBlock later (AudioBus::kStereo, 128);
    Run (later);
    EXPECT_EQ (later.bus.stereo->left[0], 1.0f);
}

TEST_F (PlayerFixture, OutputStageIsTakenOverPreparedAndOnlyRunsWhileEnabled)
{
    auto* stage = InstallStage();
    EXPECT_EQ (stage->preparedRate, 0.0); // not before the first block
    test::PlayerBlock block (AudioBus::kStereo, 128);
    Run (block, 44100);
    // The first block prepares the stage even with output disabled, so enabling it later needs no
    // preparation.
    EXPECT_EQ (stage->preparedRate, 44100.0);
    EXPECT_EQ (stage->blocks, 0);
    EXPECT_EQ (block.output.left[0], 0.0f); // output disabled: silent

    player->EnableOutputProcessing (true);
    test::PlayerBlock enabled (AudioBus::kStereo, 128);
    Run (enabled, 44100);
    EXPECT_EQ (stage->blocks, 1);
    EXPECT_EQ (stage->outputLayoutSeen, AudioBus::kNone);
    EXPECT_EQ (stage->outputSamplesSeen, 128);
    EXPECT_EQ (stage->frameSeen, &player->GetLiveFrame());
    EXPECT_EQ (enabled.output.left[0], 0.25f);
    EXPECT_EQ (enabled.output.right[255], 0.5f);

    // Once a block has taken the stage over, a new rate reaches it directly, without another
    // block.
    player->PrepareProcessing (48000);
    EXPECT_EQ (stage->preparedRate, 48000.0);
}

TEST_F (PlayerFixture, EmptyTrackerEmptiesTheLiveFrameAndClearsStringInput)
{
    // A left-over voice is put in by hand, so an empty frame afterwards shows that the block
    // cleared it though no tracker is installed.
    Add (player->GetLiveFrame(), TrackerVoice (3, 50.0f));
    test::PlayerBlock block (AudioBus::kStrings, 128);
    std::vector<std::pair<int, int>> controllers { { 7, 100 }, { 1, 3 } };
    juce::AudioPlayHead* playHead = &engine.GetOwnPlayHead();
    ASSERT_EQ (player->ProcessBlock (block.bus, block.output, 12, controllers, playHead, 4, 48000, -1, -1, -1), 1);
    const auto& live = player->GetLiveFrame();
    EXPECT_EQ (live.numVoices, 0);
    EXPECT_EQ (block.bus.strings->channels[2].right[10], 0.0f);
    EXPECT_FLOAT_EQ (live.durationInMs, 128.0f / 48000.0f * 1000.0f);
    EXPECT_EQ (live.programChange, 12);
    EXPECT_EQ (live.playHead, playHead);
    EXPECT_EQ (live.controllers, controllers);
}

// ---- Parameter tables ----

TEST_F (PlayerFixture, PublishedCableIsRepointedIntoTheProcessTable)
{
    // Entries are laid out as host * 100 + parameter, so this cable runs from entry 302 to entry
    // 501.
    ASSERT_TRUE (player->GetRenderTable().Connect (3, 2, 5, 1));
    // Far outside the first 36 hosts and 24 parameters: re-pointed all the same.
    ASSERT_TRUE (player->GetRenderTable().Connect (80, 90, 99, 99));
    player->PublishModulations();
    test::PlayerBlock block (AudioBus::kMono, 128);
    Run (block);

    const ModulationDesc* process = player->GetProcessTable();
    EXPECT_EQ (process[5 * 100 + 1].kind, ModulationDesc::SOURCED);
    // A cable holds a pointer to its source entry. Copied as it is, it would lead from the process
    // table back into the render table, which is edited while blocks run.
    EXPECT_EQ (process[5 * 100 + 1].source, &process[3 * 100 + 2]);
    EXPECT_EQ (process[99 * 100 + 99].source, &process[80 * 100 + 90]);
    EXPECT_EQ (player->GetProcessModulations (5) + 1, &process[5 * 100 + 1]);
    EXPECT_EQ (player->GetTakenOverBlock(), player->GetBlockCounter());
    // The render table keeps its own links.
    EXPECT_EQ (player->GetRenderModulations (5)[1].source, &player->GetRenderModulations (3)[2]);
}

// A block takes over the rows of every publication since the last take-over, also a row changed and
// changed back, and leaves the rows no publication changed as they are.
TEST_F (PlayerFixture, TakeOverCopiesOnlyTheRowsPublicationsChanged)
{
    // This first round makes both tables equal, so that later differences come from the steps
    // below.
    test::PlayerBlock block (AudioBus::kMono, 128);
    player->PublishModulations();
    Run (block);
    ModulationDesc* process = player->GetProcessModulations (0);
    // Stands for a row the audio thread wrote itself: no publication carries it back.
    process[60 * 100 + 4].SetValue (0.5f);

    // Four publications pass before one block runs. The last one undoes the third by copying the
    // untouched entry 31/1 over 30/1; the block still has to end with what the render table holds.
    ModulationDesc value (ModulationDesc::ZERO);
    value.SetValue (0.25f);
    ASSERT_TRUE (player->SetModulation (10, 3, value));
    player->PublishModulations();
    ASSERT_TRUE (player->GetRenderTable().Connect (10, 3, 20, 7));
    player->PublishModulations();
    value.SetValue (0.75f);
    ASSERT_TRUE (player->SetModulation (30, 1, value));
    player->PublishModulations();
    ASSERT_TRUE (player->SetModulation (30, 1, player->GetRenderModulations (31)[1]));
    player->PublishModulations();
    Run (block);

    EXPECT_FLOAT_EQ (process[10 * 100 + 3].Evaluate (0.0f), 0.25f);
    EXPECT_EQ (process[20 * 100 + 7].source, &process[10 * 100 + 3]);
    // The cable passes its source's value on: 0.25 was set at 10/3, and 20/7 evaluates to the
    // same.
    EXPECT_FLOAT_EQ (process[20 * 100 + 7].Evaluate (0.0f), 0.25f);
    EXPECT_EQ (process[30 * 100 + 1].scale, player->GetRenderModulations (30)[1].scale);
    EXPECT_FLOAT_EQ (process[60 * 100 + 4].Evaluate (0.0f), 0.5f);
    const ModulationDesc* render = player->GetRenderModulations (0);
    for (int i = 0; i < ModulationTables::kNumEntries; ++i)
        if (i != 60 * 100 + 4)
        {
            ASSERT_EQ (process[i].kind, render[i].kind) << i;
            ASSERT_EQ (process[i].scale, render[i].scale) << i;
            ASSERT_EQ (process[i].high, render[i].high) << i;
        }
}

TEST_F (PlayerFixture, ClearSlotWithResetRemovesTheHostsRowAndItsCables)
{
    auto& table = player->GetRenderTable();
    ASSERT_TRUE (table.Connect (4, 0, 7, 3));
    ASSERT_TRUE (table.Connect (2, 1, 4, 5)); // into host 4: goes with its row
    ASSERT_TRUE (table.Connect (2, 1, 8, 8)); // unrelated: stays
    ModulationDesc value (ModulationDesc::ZERO);
    value.SetValue (0.7f);
    ASSERT_TRUE (player->SetModulation (4, 9, value));
    auto& record = player->GetSlotRecord (4);
    record.instanceId.store (77);
    record.kind = PluginSlotRecord::instrument;
    record.loadedName = "Gain";

    // Without reset only the slot's record is emptied; the cable from host 4 to host 7 stays.
    player->ClearSlot (4, false);
    EXPECT_EQ (record.instanceId.load(), 0);
    EXPECT_EQ (record.kind, PluginSlotRecord::other);
    EXPECT_TRUE (record.loadedName.empty());
    EXPECT_EQ (player->GetRenderModulations (7)[3].kind, ModulationDesc::SOURCED);

    player->ClearSlot (4, true);
    EXPECT_EQ (player->GetRenderModulations (7)[3].kind, ModulationDesc::ZERO);
    EXPECT_EQ (player->GetRenderModulations (7)[3].source, nullptr);
    // Reset returns the host's 100 entries to ZERO, whether they held a cable or a plain value.
    for (int p = 0; p < 100; ++p)
    {
        EXPECT_EQ (player->GetRenderModulations (4)[p].kind, ModulationDesc::ZERO) << p;
        EXPECT_EQ (player->GetRenderModulations (4)[p].scale, 0.0f) << p;
    }
    EXPECT_EQ (player->GetRenderModulations (8)[8].kind, ModulationDesc::SOURCED);
}

TEST_F (PlayerFixture, MovePluginHandsTheNodeTheTargetIdAndClearsItsFormerHost)
{
    player->GetSlotRecord (12).instanceId.store (55);
    player->GetSlotRecord (40).instanceId.store (66); // beyond host 35: never found by id
    ASSERT_TRUE (player->GetRenderTable().Connect (12, 0, 3, 3));
    auto& root = player->GetPatchGraphRoot();
    root.children.resize (2);
    root.children[1].hostId = 90;
    PatchGraphNode node;
    node.hostId = 55;

    // The id 55 is held by slot 12, so that slot is cleared with its cables, the child that had 90
    // is set to 0, and the node takes 90.
    EXPECT_TRUE (player->MovePlugin (90, &node));
    EXPECT_EQ (root.children[1].hostId, 0);
    EXPECT_EQ (node.hostId, 90);
    EXPECT_EQ (player->GetSlotRecord (12).instanceId.load(), 0);
    EXPECT_EQ (player->GetRenderModulations (3)[3].kind, ModulationDesc::ZERO);

    // The search ends at host 35, so id 66 in slot 40 isn't found; the move still returns true and
    // leaves that slot alone.
    EXPECT_EQ (player->FindHostByInstanceId (66), -1);
    EXPECT_TRUE (player->MovePlugin (66, nullptr));
    EXPECT_EQ (player->GetSlotRecord (40).instanceId.load(), 66);
    // 0 marks an empty slot, so a search for it must not return the first empty one.
    EXPECT_EQ (player->FindHostByInstanceId (0), -1);
}

TEST_F (PlayerFixture, TablesPublishedWhileTheAudioThreadRunsOnlyEverPointIntoTheProcessTable)
{
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        test::PlayerBlock block (AudioBus::kMono, 128);
        while (running.load())
            Run (block);
    });

    auto& table = player->GetRenderTable();
    for (int round = 0; round < 60; ++round)
    {
        // Cables start from hosts 2 to 31 and plain values go to hosts 42 to 71; every seventh
        // round clears a host again, so cables come and go between publications.
        const int host = 2 + round % 30;
        table.Connect (host, round % 20, host + 1, (round + 3) % 20);
        ModulationDesc value (ModulationDesc::ZERO);
        value.SetValue ((float) (round % 10) / 10.0f);
        player->SetModulation (host + 40, round % 100, value);
        if (round % 7 == 0)
            player->ClearSlot (host, true);
        player->PublishModulations();
    }
    player->PublishModulationsAndWait();
    // Blocks that find nothing publishing take the table over.
    const int32_t after = player->GetBlockCounter();
    // These further blocks run only while the audio thread loops, so running may be set to false
    // only after this wait.
    while (player->GetBlockCounter() < after + 3)
        std::this_thread::yield();
    running.store (false);
    audio.join();
    EXPECT_GT (player->GetTakenOverBlock(), after);
    // With the audio thread gone the test takes its place for the last take-over.
    ASSERT_TRUE (player->TakeOverModulations());

    const ModulationDesc* process = player->GetProcessTable();
    const ModulationDesc* render = player->GetRenderModulations (0);
    int cables = 0;
    for (int i = 0; i < ModulationTables::kNumEntries; ++i)
    {
        ASSERT_EQ (process[i].kind, render[i].kind) << i;
        ASSERT_EQ (process[i].scale, render[i].scale) << i;
        if (process[i].kind == ModulationDesc::SOURCED)
        {
            ++cables;
            // The pointers themselves differ, as each leads into its own table; their offsets must
            // agree.
            ASSERT_EQ (process[i].source - process, render[i].source - render) << i;
        }
    }
    EXPECT_GT (cables, 0);
}

TEST_F (PlayerFixture, DestructionSaysGoodbyeAndLeavesTheEngine)
{
    test::RecordingObserver observer ("watcher");
    engine.AddObserver (&observer);
    // The count includes the player itself, which is an observer of the engine; the watcher stays,
    // so it drops by one.
    const int observers = engine.GetNumObservers();
    player.reset();
    EXPECT_EQ (engine.GetNumObservers(), observers - 1);
    ASSERT_FALSE (observer.messages.empty());
    EXPECT_EQ (observer.messages.back(), "Destroying Plugin Managers");
    engine.RemoveObserver (&observer);
}

// ---- The tracker in host 1 ----

TEST_F (PlayerFixture, ScriptedTrackerInHostOneFeedsTheLiveFrame)
{
    using Note = test::ScriptedTracker::Note;
    auto tracker = InstallTracker();
    test::PlayerBlock block (AudioBus::kMono, 128);
    auto& live = player->GetLiveFrame();

    // Pitch 1.4 is too low to be a note, so voice 1 is left out; voice 3's level of 0.5 is raised
    // to 1.0.
    tracker->Script ({ { 1, 1.4f }, { 2, 2.6f }, { 3, 64.2f, 0.5f } });
    ASSERT_EQ (Run (block, 44100), 1);
    EXPECT_EQ (tracker->preparedRate, 44100);
    EXPECT_EQ (tracker->preparedBlockSize, 128);
    EXPECT_EQ (tracker->chainStatusSeen, nullptr);
    EXPECT_FLOAT_EQ (tracker->inputDuration, 128.0f / 44100.0f * 1000.0f);
    ASSERT_EQ (live.numVoices, 2);
    EXPECT_EQ (live.voices[0].id, 2);
    EXPECT_EQ (live.voices[0].note, 3);
    EXPECT_EQ (live.voices[0].age, 1);
    EXPECT_EQ (live.voices[1].id, 3);
    EXPECT_FLOAT_EQ (live.voices[1].GetNewestLevel(), 1.0f);

    // Voice 1 is offered again while it is reported; once its pitch is a note it is admitted.
    tracker->Script ({ { 1, 40.0f }, { 2, 3.0f }, { 3, 64.0f } });
    Run (block, 44100);
    ASSERT_EQ (live.numVoices, 3);
    EXPECT_EQ (live.voices[0].age, 2);
    // Voice 1 is listed first by the tracker but was admitted last, so it stands behind 2 and 3
    // with age 1.
    EXPECT_EQ (live.voices[2].id, 1);
    EXPECT_EQ (live.voices[2].age, 1);

    // Eight held: the ninth waits, the eight go on untouched by it.
    std::vector<Note> eight;
    // The three voices held before are missing from this script, so they go first and all eight
    // new ones, 10 to 17, fit at once.
    for (int i = 0; i < 8; ++i)
        eight.push_back ({ 10 + i, 40.0f + (float) i });
    tracker->Script (eight);
    Run (block, 44100);
    ASSERT_EQ (live.numVoices, 8);
    eight.push_back ({ 99, 80.0f });
    tracker->Script (eight);
    Run (block, 44100);
    ASSERT_EQ (live.numVoices, 8);
    EXPECT_EQ (live.GetVoiceById (99), nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (live.voices[i].age, 2) << i;

    // A voice that ends goes in the same block.
    eight.erase (eight.begin() + 3);
    tracker->Script (eight);
    Run (block, 44100);
    EXPECT_EQ (live.numVoices, 8); // 99 takes the freed place
    EXPECT_EQ (live.GetVoiceById (13), nullptr);
    EXPECT_EQ (live.voices[7].id, 99);

    // A tracker that gives no frame empties the live frame.
    tracker->returnFrame = false;
    Run (block, 44100);
    EXPECT_EQ (live.numVoices, 0);
}

TEST_F (PlayerFixture, ClearSlotRetiresTheProcessorToTheEngine)
{
    auto tracker = InstallTracker (4);
    EXPECT_EQ (engine.GetNumRetiredProcessors(), 0);
    player->ClearSlot (4, true);
    EXPECT_EQ (player->GetPluginManager (4)->GetProcessor(), nullptr);
    EXPECT_EQ (tracker->stops, 1);
    EXPECT_EQ (engine.GetNumRetiredProcessors(), 1);
    // With the test's own pointer gone, the retired list holds the tracker until Update lets it
    // go.
    tracker.reset();
    engine.Update();
    EXPECT_EQ (engine.GetNumRetiredProcessors(), 0);
}

TEST_F (PlayerFixture, TrackerReplacedWhileBlocksRunIsDestroyedByTheEngineLater)
{
    std::atomic<bool> running { true };
    auto first = InstallTracker();
    first->Script ({ { 1, 50.0f } });
    std::thread audio ([&] {
        test::PlayerBlock block (AudioBus::kMono, 128);
        while (running.load())
            Run (block);
    });
    // Waiting for ten blocks makes sure the tracker is in use on the audio thread when it is
    // replaced.
    while (first->blocks.load() < 10)
        std::this_thread::yield();
    std::weak_ptr<test::ScriptedTracker> watch = first;
    first.reset();
    auto second = InstallTracker();
    while (second->blocks.load() < 10)
        std::this_thread::yield();
    running.store (false);
    audio.join();

    EXPECT_FALSE (watch.expired()); // only the retired list holds it now
    engine.Update();
    EXPECT_TRUE (watch.expired());
}
TEST_F (PlayerFixture, OutputStageHandedOverWhileBlocksRunAndModulesSignalIt)
{
    player->EnableOutputProcessing (true);
    auto* first = InstallStage();
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        test::PlayerBlock block (AudioBus::kStereo, 128);
        while (running.load())
            Run (block);
    });
    // A third thread signals the stage without pause, so the handover below happens while both
    // threads reach for it.
    std::thread module ([&] {
        while (running.load())
            player->SignalOutputStage (1, 2, 3);
    });
    while (first->blocks.load() < 5)
        std::this_thread::yield();
    // The player owns the stages and the test holds plain pointers, so first is no longer touched
    // once it is replaced.
    auto* second = InstallStage();
    while (second->blocks.load() < 5)
        std::this_thread::yield();
    running.store (false);
    audio.join();
    module.join();
    EXPECT_EQ (player->GetOutputProcessing().get(), second);
    EXPECT_EQ (second->preparedRate, 48000.0);
}
} // namespace
} // namespace strumvex
