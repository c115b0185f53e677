// The patch header module on the real host side of the module API over the fake interface, engine and
// player: its saved lines and their reading, the processing step (tempo cable, patch steps, play),
// the face's labels, buttons and frame-rate readout, and the transport read while blocks run. A
// patch with the header is also loaded and saved by the real player and patch loader.
#include "screens/rack/PatchSettingsModule.h"

#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "engine/PlayerPatchHost.h"
#include "engine/PluginManager.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/hosting/ChainModule.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "screens/patches/WarningView.h"
#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/PatchLoader.h"

#include "common/TestSupport.h"
#include "engine/PatchLoaderFixture.h"
#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace strumvex
{
namespace
{
using test::MachineHost;

// Sets the module up at host 34 and gives tests its two sides: process() runs the processing step,
// draw() runs a face frame. A test changes the fake engine, the patch or the modulation rows, runs
// one side, and reads the result from the same fakes: the tempo and transport command, the queued
// commands, or the draw records. Neither side calls ObserveFrame, so a test in which the play
// switch has to follow the transport calls it itself.
struct Header
{
    explicit Header (const std::string& settings = {})
    {
        // A named patch is the starting state. Tests of the empty name, the introduction or other
        // names overwrite it before they draw.
        host.host.services.patch.name = "/x/Song.patch";
        module = test::makeMachine<PatchSettingsModule> (host, settings);
    }
    // Indexed with the module's own constants such as kPlay. Tests read switches here after a
    // draw, or write a plain value here before process().
    ModulationDesc* row() { return host.drawingRow(); }
    test::FakeEngine& engine() { return host.host.services.engine; }
    test::FakeInterface& services() { return host.host.services; }
    void process (int blocks = 1)
    {
        AudioBus bus;
        OstinelFrame frame;
        for (int i = 0; i < blocks; ++i)
        {
            // Published anew before each block, so that a value set between two blocks is there
            // for the next Process call.
            host.publishRows();
            module->Process (bus, &frame, nullptr);
        }
    }
    // One face frame; the draw records of the frame are kept.
    void draw (MouseState mouse = {}, KeyState keys = {}, RenderComponentInterface* render = nullptr)
    {
        // Without this, shows() would still find the text of an earlier frame, and the checks that
        // a text has gone would fail.
        host.api.ClearDrawRecords();
        // The arrows test works out its click positions from a face of this same size, so the two
        // must change together.
        module->DrawWithKeys (Sprite (1000, 60), mouse, keys, render);
    }
    // Whether any texture drawn in the last frame carries the text.
    bool shows (const char* text)
    {
        for (const auto& s : host.api.GetDrawRecords())
            if (s.texture != nullptr && s.texture->ContainsText (text))
                return true;
        return false;
    }

    // Declared before the module, so it is destroyed after it: the module is built over this host.
    MachineHost host { 34 };
    std::unique_ptr<PatchSettingsModule> module;
};

// A render component that hands out frame figures and keeps what the face opens.
class StatisticsRender : public RenderComponentInterface
{
public:
    int GetRedrawMode() const override { return 0; }
    void OpenView (View*) override { ++opened; }
    void OpenViewOfKind (int32_t kind, int32_t) override { kinds.push_back (kind); }
    int32_t GetFrameNumber() const override { return 0; }
    // The three figures are chosen so that rounding to tens shows: 61 has to appear as 60.
    bool GetFrameStatistics (int32_t& first, int32_t& fps, int32_t& count) override
    {
        first = 300;
        fps = 61;
        count = 12;
        return true;
    }
    int opened = 0;
    std::vector<int32_t> kinds;
};

// Huge, negative and malformed (non-numeric) values go through the reading of both numbers (this also
// runs under the address and undefined-behaviour sanitizers).
TEST (PatchSettingsModule, LoadsTempoAndRowsClampedFromAnyText)
{
    // Tempo is held to 0..300 and rows to 0..8. Text that is not a whole number reads as 0 and not
    // as its leading digits, so "12abc" gives 0 and not 12. A number too large for an int also
    // gives 0, while 2147483647 still fits and is clamped to 300 and 8.
    struct Case
    {
        const char* text;
        int tempo;
        int rows;
    } const cases[] = {
        { "BPM : 120\nRows : 2", 120, 2 },
        { "BPM : abc\nRows : abc", 0, 0 },
        { "BPM : 400\nRows : 5", 300, 5 },
        { "BPM : -5\nRows : -3", 0, 0 },
        { "BPM : 99999999999999999999999\nRows : 99999999999999999999", 0, 0 },
        { "BPM : 2147483647\nRows : 2147483647", 300, 8 },
        { "BPM : 12abc\nRows : 1000", 0, 8 },
        { "BPM : 0.5\nRows : 3", 0, 3 },
    };
    for (const auto& c : cases)
    {
        // A new header for each case, so a value left by the case before cannot satisfy the
        // checks.
        Header header (c.text);
        EXPECT_EQ (header.engine().tempo, c.tempo) << c.text;
        EXPECT_EQ (header.module->GetTempoWheelValue(), c.tempo) << c.text;
        // The parameter holds the tempo as a fraction of 300, so 120 is stored as 0.4 and the
        // clamped 400 as 1.0. Engine, wheel and parameter must agree after loading.
        EXPECT_FLOAT_EQ ((float) header.row()[PatchSettingsModule::kBPM].Value(), c.tempo / 300.0f) << c.text;
        EXPECT_EQ (header.services().patch.rows, c.rows) << c.text;
    }
}

TEST (PatchSettingsModule, SavesTempoAndRowsAndACabledTempoRoundTrips)
{
    Header plain ("BPM : 96\nRows : 2");
    // The fake has one field for the tempo it was given and another for its transport's tempo.
    // Both are 96 here, so the saved line does not depend on a difference between them.
    plain.engine().transport.tempo = 96;
    EXPECT_EQ (test::savedText (*plain.module), "BPM : 96\nRows : 2\n");

    Header cabled;
    // The arguments are source host, source row, target host and target parameter: row 3 of host 5
    // drives the tempo.
    ASSERT_TRUE (cabled.host.host.api.Connect (5, 3, 34, PatchSettingsModule::kBPM));
    ASSERT_TRUE (cabled.host.host.api.Connect (5, 4, 34, PatchSettingsModule::kPatchDown));
    // The lambda builds the second module from the lines the first one saved, over the same host,
    // where the cables are still connected.
    const auto [first, again] = test::saveLoadSave (*cabled.module, [&] (const LoadData& load) {
        return std::make_unique<PatchSettingsModule> (cabled.host.api, load);
    });
    // A cabled tempo is saved as its cable in place of a number.
    EXPECT_NE (first.find ("BPM : Cable"), std::string::npos) << first;
    EXPECT_NE (first.find ("PatchDown : Cable"), std::string::npos) << first;
    EXPECT_EQ (first.find ("PatchUp"), std::string::npos) << "only cabled steps are saved";
    EXPECT_EQ (first, again);
}

TEST (PatchSettingsModule, ATempoCableSetsTheEngineTempo)
{
    Header header;
    ASSERT_TRUE (header.host.host.api.Connect (5, 3, 34, PatchSettingsModule::kBPM));
    // The tempo is the cable value times 300. The comparison is exact although 0.4f lies slightly
    // above 0.4 and the product in double is about 120.0000018, so the result has to come out
    // rounded. The last pair shows that a cable at zero sets tempo 0 and is not ignored.
    for (const auto& [value, tempo] : { std::pair { 0.4f, 120.0 }, std::pair { 1.0f, 300.0 }, std::pair { 0.0f, 0.0 } })
    {
        header.host.host.api.GetRenderModulations (5)[3].SetValue (value);
        header.process();
        EXPECT_EQ (header.engine().tempo, tempo) << value;
    }
}

TEST (PatchSettingsModule, ARisingPatchStepCableLoadsOncePerRise)
{
    Header header;
    ASSERT_TRUE (header.host.host.api.Connect (5, 4, 34, PatchSettingsModule::kPatchDown));
    ASSERT_TRUE (header.host.host.api.Connect (5, 5, 34, PatchSettingsModule::kPatchUp));
    // The other step cable is held low, so every request counted below comes from kPatchDown.
    header.host.host.api.GetRenderModulations (5)[5].SetValue (0.0f);
    // Two rises: the second value and the last. The repeated 1.0 is a held cable and must not step
    // again, and the return to 0.0 is what allows the next rise to count.
    for (const float v : { 0.0f, 1.0f, 1.0f, 0.0f, 1.0f })
    {
        header.host.host.api.GetRenderModulations (5)[4].SetValue (v);
        header.process();
    }
    EXPECT_TRUE (header.services().commands.empty()) << "the audio thread queues nothing itself";
    // Process only notes the steps. This call, made outside the processing step, turns them into
    // commands, so it has to run before the list is read.
    header.host.host.api.QueueRequestedPatchSteps();
    std::vector<std::string> loads;
    for (const auto& c : header.services().commands)
        loads.push_back (std::to_string (c.type) + " " + c.argument);
    // kPatchDown moves forward, +1. Two entries show that requests made before the queueing call
    // are counted and not merged into one.
    EXPECT_EQ (loads, (std::vector<std::string> { "3 +1", "3 +1" }));

    // A plain (uncabled) value above 0.5 steps nothing.
    Header plain;
    // Three blocks at a full value with no cable: only a cabled parameter can step the patch.
    plain.row()[PatchSettingsModule::kPatchUp].SetValue (1.0f);
    plain.process (3);
    plain.host.host.api.QueueRequestedPatchSteps();
    EXPECT_TRUE (plain.services().commands.empty());
}

TEST (PatchSettingsModule, PlayStartsAndStopsTheTransportAndSpaceTogglesIt)
{
    Header header;
    // The fake records the last transport command: 0 for none, 1 for start, 2 for stop.
    header.process();
    EXPECT_EQ (header.engine().transportCommand, 0) << "stopped and Play off: nothing";

    KeyState space;
    // The first field is the key code, 32 for space, and the second holds the modifiers, where 1
    // is Shift.
    space.presses.push_back ({ 32, 0, 0 });
    // The key acts in two stages: the draw flips the play parameter, and the next processed block
    // compares it with the transport and posts the command.
    header.draw ({}, space);
    EXPECT_GT (header.row()[PatchSettingsModule::kPlay].Value(), 0.5);
    header.process();
    EXPECT_EQ (header.engine().transportCommand, 1) << "start at the next block";

    // The fake does not start by itself on a command, so the test plays the engine's part. With
    // the transport running, switching Play off has something to stop.
    header.engine().transport.playing = true;
    KeyState shiftSpace;
    shiftSpace.presses.push_back ({ 32, 1, 0 });
    header.draw ({}, shiftSpace);
    EXPECT_GT (header.row()[PatchSettingsModule::kPlay].Value(), 0.5) << "Shift+Space is not the play key";
    header.draw ({}, space);
    EXPECT_LT (header.row()[PatchSettingsModule::kPlay].Value(), 0.5);
    header.process();
    EXPECT_EQ (header.engine().transportCommand, 2) << "stop at the next block";
}

TEST (PatchSettingsModule, ATransportStartedElsewhereKeepsRunningAndThePlaySwitchFollowsIt)
{
    Header header;
    header.process();
    // A recording on a function key starts the transport with Play off.
    header.engine().transport.playing = true;
    // Play is off while the transport runs. Taking that difference alone as a request to stop
    // would end the recording.
    header.process (3);
    EXPECT_EQ (header.engine().transportCommand, 0) << "the header must not stop a transport it did not start";
    // ObserveFrame picks up the transport state and the following draw moves the switch to it, so
    // the order matters.
    header.module->ObserveFrame (nullptr);
    header.draw();
    EXPECT_GT (header.row()[PatchSettingsModule::kPlay].Value(), 0.5) << "the switch shows the transport running";
    header.process (2);
    EXPECT_EQ (header.engine().transportCommand, 0) << "the moved switch matches the transport: nothing to post";

    // The switch still stops it.
    KeyState space;
    space.presses.push_back ({ 32, 0, 0 });
    header.draw ({}, space);
    header.process();
    EXPECT_EQ (header.engine().transportCommand, 2);
    // Brings transport and switch back to off together, so that the next part starts from
    // agreement.
    header.engine().transport.playing = false;
    header.module->ObserveFrame (nullptr);
    header.draw();

    // Started by the switch, then stopped elsewhere (the engine's stop): the switch goes off and
    // posts nothing.
    header.engine().transportCommand = 0;
    header.draw ({}, space);
    header.process();
    ASSERT_EQ (header.engine().transportCommand, 1);
    // Cleared after the start was seen, so the last check would notice any command posted later, a
    // repeated start included.
    header.engine().transportCommand = 0;
    header.engine().transport.playing = true;
    header.module->ObserveFrame (nullptr);
    header.draw();
    header.engine().transport.playing = false;
    header.module->ObserveFrame (nullptr);
    header.draw();
    EXPECT_LT (header.row()[PatchSettingsModule::kPlay].Value(), 0.5);
    // A switch that had stayed on would differ from the stopped transport here and could start it
    // again.
    header.process (2);
    EXPECT_EQ (header.engine().transportCommand, 0);
}

TEST (PatchSettingsModule, DisplayNames)
{
    // Only the path is used as a prefix. The patch files named below do not have to exist.
    const std::string patches = test::TempFolder().file().getChildFile ("Patches").getFullPathName().toStdString();
    struct Case
    {
        std::string text, shown;
    } const cases[] = {
        { "", "Select Patch" },
        { patches + "/Live/Set 1/Solo.patch", "Live/Set 1/Solo" },
        { "/x/Y.PATCH", "/x/Y" },
        { "INTRODUCTION", "INTRODUCTION" },
        { "Song.patch.txt", "Song.patch.txt" },
    };
    // The patches folder is cut from the front and the extension from the end, in either letter
    // case. A path outside the folder keeps its directories, and ".patch" in the middle of a name
    // stays.
    for (const auto& c : cases)
        EXPECT_EQ (PatchSettingsModule::DisplayName (c.text, patches), c.shown) << c.text;
}

TEST (PatchSettingsModule, TheNameLabelFollowsThePatchAndTheScan)
{
    Header header;
    header.services().patch.name = "";
    header.draw();
    EXPECT_EQ (header.module->GetNameLabel(), "Select Patch");
    EXPECT_TRUE (header.shows ("Select Patch"));

    header.services().patch.name = "/x/Y.PATCH";
    header.draw();
    EXPECT_TRUE (header.shows ("/x/Y"));
    EXPECT_FALSE (header.shows ("/x/Y.PATCH"));

    // The states build on each other: the patch still has its name here, so the prompt to scan
    // must win over it.
    header.services().knownPlugins = 0;
    header.draw();
    EXPECT_TRUE (header.shows ("Click here to scan for plugins"));

    // The count of known plugins is still 0, so the scan's progress must in turn win over the
    // prompt.
    header.services().scanning = "Scanning: Gain Echo";
    header.draw();
    EXPECT_TRUE (header.shows ("Scanning: Gain Echo"));
    EXPECT_TRUE (header.shows ("Please wait..."));
}

TEST (PatchSettingsModule, ButtonsShownByPatch)
{
    // noShare hides Share alone. The introduction hides Save as well and shows the note in their
    // place.
    struct Case
    {
        const char* name;
        bool noShare, save, share, note;
    } const cases[] = {
        { "/x/Song.patch", false, true, true, false },
        { "/x/Song.patch", true, true, false, false },
        { "INTRODUCTION", false, false, false, true },
    };
    for (const auto& c : cases)
    {
        Header header;
        header.module->RenderFace ("Patch Settings");
        header.services().patch.name = c.name;
        header.services().patch.noShare = c.noShare;
        header.draw();
        EXPECT_TRUE (header.shows ("New")) << c.name;
        EXPECT_EQ (header.shows ("Save"), c.save) << c.name << c.noShare;
        EXPECT_EQ (header.shows ("Share"), c.share) << c.name << c.noShare;
        EXPECT_EQ (header.shows ("...when you are ready to make a patch!"), c.note) << c.name;
    }
}

TEST (PatchSettingsModule, FrameRateReadout)
{
    // Each figure is rounded to the nearest ten, halves upwards: 61 gives 60, 12 gives 10, 4 gives
    // 0 and 5 gives 10. The long form puts the second figure before the first, so 4 and 5 read
    // "10/0".
    EXPECT_EQ (PatchSettingsModule::FrameRateText (300, 61, 12, false), "60 FPS");
    EXPECT_EQ (PatchSettingsModule::FrameRateText (300, 61, 12, true), "60/300FPS b:10");
    EXPECT_EQ (PatchSettingsModule::FrameRateText (4, 5, 14, true), "10/0FPS b:10");

    Header header;
    header.draw();
    EXPECT_EQ (header.module->GetFrameRateLabel(), "") << "no statistics, no readout";
    StatisticsRender render;
    header.draw ({}, {}, &render);
    EXPECT_EQ (header.module->GetFrameRateLabel(), "60 FPS");
    EXPECT_TRUE (header.shows ("60 FPS"));
}

// The header's arrows step to the previous or next patch only after the save question.
TEST (PatchSettingsModule, TheArrowsAskBeforeSteppingToAnotherPatch)
{
    struct KeepingRender : StatisticsRender
    {
        // Takes ownership of the opened view, so it can be examined after the draw and is freed
        // with this object.
        void OpenView (View* view) override { views.emplace_back (view); }
        std::vector<std::unique_ptr<View>> views;
    };
    const Sprite face (1000, 60);
    // Repeats the layout arithmetic of the face to find the arrows. If they move in the module,
    // these slices must follow or the clicks will miss.
    const Sprite arrows = face.SliceX (0.333f, 0.333f).SliceX (1.02f, 0.15f).SliceY (0.1f, 0.82f).FitAspectLeft (0.6f);
    for (const Sprite& arrow : { arrows.Top (0.5f), arrows.Bottom (0.5f) })
    {
        Header header;
        header.module->RenderFace ("Patch Settings");
        KeepingRender render;
        // A frame without a click first, so the click arrives on a face that has already been
        // drawn.
        header.draw ({}, {}, &render);
        MouseState click;
        click.mx = (int) (arrow.x + arrow.ww / 2);
        click.my = (int) (arrow.y + arrow.hh / 2);
        click.clicks = 1;
        header.draw (click, {}, &render);
        EXPECT_TRUE (header.services().commands.empty()) << "no patch loaded before the answer";
        // Must stop the test on failure, because front() below needs an element.
        ASSERT_EQ (render.views.size(), 1u);
        auto* question = dynamic_cast<SaveWarningView*> (render.views.front().get());
        ASSERT_NE (question, nullptr);
        EXPECT_STREQ (question->GetQuestion(), SaveWarningView::loadingQuestionText);
    }
}

TEST (PatchSettingsModule, TheTempoWheelFollowsTheEngine)
{
    Header header;
    header.engine().transport.tempo = 90;
    header.draw();
    EXPECT_EQ (header.module->GetTempoWheelValue(), 90);
    // Far above the wheel's range: the transport's figure is clamped for display, as a loaded one
    // is.
    header.engine().transport.tempo = 1000;
    header.draw();
    EXPECT_EQ (header.module->GetTempoWheelValue(), 300);
}

// The face reads the transport every frame while blocks publish it (ThreadSanitizer build).
TEST (PatchSettingsModule, TheFaceReadsTheTransportWhileBlocksRun)
{
    Header header;
    std::atomic<bool> running { true };
    // Stands in for the audio thread: it processes and observes without pause while the test
    // thread draws.
    std::thread audio ([&] {
        AudioBus bus;
        OstinelFrame frame;
        while (running.load())
        {
            header.module->Process (bus, &frame, nullptr);
            header.module->ObserveFrame (&frame);
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        header.draw();
        const TransportInfo t = header.module->GetObservedTransport();
        // Nothing changes the fake's tempo, so another value would be a torn or unset read. No
        // step waits for the audio thread, so this must hold even before its first block.
        EXPECT_EQ (t.tempo, 120);
    }
    // Has to come before the join, which would otherwise wait for a loop that never ends.
    running.store (false);
    audio.join();
}

// The header in a patch loaded and saved by the real player.
struct PatchSettingsPatchTest : test::PatchLoaderFixture
{
    void SetUp() override
    {
        PatchLoaderFixture::SetUp();
        // The processors are registered before any patch is loaded, so that the loader can create
        // the two hosts named in the patch text.
        RegisterChainProcessor();
        RegisterPatchSettingsProcessor();
        loader.LoadSettingsAndMidiControl();
    }
    // The header's lines are inserted as they stand, directly before the closing brace, so each
    // must end with a line break.
    static std::string Patch (const std::string& header)
    {
        return "\"Song\" : Patch\n{\n   host 34 : Patch Settings\n   {\n" + header + "   }\n   host 5 : Chain\n   {\n   }\n}\n";
    }
};

TEST_F (PatchSettingsPatchTest, HostThirtyFourIsTheHeaderAndItsBlockRoundTrips)
{
    Load (Patch ("      BPM : 120\n      Rows : 2\n"), "Song.patch");
    // Both casts are checked: the plugin manager must hold a module processor, and that processor
    // must hold this header.
    auto processor = std::dynamic_pointer_cast<ModuleHostProcessor> (player->GetPluginManager (34)->GetProcessor());
    ASSERT_NE (processor, nullptr);
    ASSERT_NE (dynamic_cast<PatchSettingsModule*> (processor->GetModule()), nullptr);
    EXPECT_EQ (services.patch.rows, 2);
    const std::string saved = SavedText ("Saved.patch");
    const auto start = saved.find ("host 34 : Patch Settings");
    ASSERT_NE (start, std::string::npos) << saved;
    // Cuts up to the first closing brace and leaves it out, which is why the expected words have
    // an opening brace only.
    const std::string block = saved.substr (start, saved.find ('}', start) - start);
    // The writer pads lines with trailing blanks: compare words.
    juce::StringArray words;
    words.addTokens (juce::String (block), " \n", "");
    words.removeEmptyStrings();
    EXPECT_EQ (words.joinIntoString (" "), "host 34 : Patch Settings { BPM : 120 Rows : 2") << saved;

    // Loaded over the first patch in the same player. The tempo limit applies on the real path
    // too: 400 becomes 300, while 5 rows are within range and stay.
    Load (Patch ("      BPM : 400\n      Rows : 5\n"), "Fast.patch");
    EXPECT_EQ (services.engine.tempo, 300.0);
    EXPECT_EQ (services.patch.rows, 5);
}
} // namespace
} // namespace strumvex
