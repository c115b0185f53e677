// The rack as the root view of the main component over the real player: the status text of the audio
// path, alerts turned into dialogs (or more rows), the patch stepper holding alerts back, the atlas
// line in the log, and the rack's keys.
#include "screens/rack/Rack.h"

#include "screens/FaceFakes.h"
#include "screens/ScreenTestHost.h"
#include "screens/patches/DownloadPluginWarningView.h"
#include "screens/patches/PatchStepperView.h"
#include "screens/patches/WarningView.h"
#include "screens/rack/GraphView.h"
#include "screens/rack/ModulesView.h"
#include "screens/settings/AudioDevicesView.h"
#include "screens/settings/SettingsFakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace strumvex
{
namespace
{
// StatusText depends on its arguments alone, so no rack is needed. Each row breaks one condition
// and leaves the others healthy. The limits are tested from both sides: a block of 256 passes and
// 257 does not, and a plugin spread of 100 passes while 50 does not.
TEST (Rack, StatusTexts)
{
    // A block of 0 means different things by host. Standalone it reads as an interface that is not
    // running. In a DAW the latency decides: 200 means a variable buffer, 0 means no audio is
    // being sent.
    struct Case
    {
        bool standalone;
        int32_t rate, block, latency, spread;
        std::string text;
    } const cases[] = {
        { true, 0, 128, 0, 500, "Error: Not receiving any audio from the audio interface..." },
        { true, 22050, 128, 0, 500, "Error: Your interface runs an unsupported samplerate (22050 Hz)." },
        { true, 48000, 0, 0, 500, "Error: Your audio interface isn't running..." },
        { true, 48000, 257, 0, 500, "Error: Buffer size is too high for real time usage (257). Setup your audio interface in preferences." },
        { true, 48000, 256, 0, 500, "" },
        { true, 44100, 128, 200, 500,
          "Error: Your audio interface runs at a unsupported buffer size. (128). Setup your audio interface in preferences." },
        { true, 96000, 128, 0, 99, "Error: Your audio system has hickups. Check your DPC latency for better performance." },
        { false, 0, 128, 0, 500, "Error: Your DAW runs an unsupported samplerate (0 Hz)." },
        { false, 48000, 257, 0, 500,
          "Error: Your DAW runs with too much latency (257). Setup your DAW to run at small buffer sizes (128)." },
        { false, 48000, 0, 200, 500,
          "Error: Your DAW runs at a variable buffer size and causes latency (200). Set your DAW to run fixed buffers (128)." },
        { false, 88200, 0, 0, 500,
          "Your DAW isn't sending audio into Strumvex. Enable the guitar input for the track or press play in the DAW." },
        { false, 48000, 128, 0, 50, "Error: Your DAW runs at large buffer sizes and causes latency (128). Change audio settings in the DAW." },
        { false, 48000, 256, 0, 100, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Rack::StatusText (c.standalone, c.rate, c.block, c.latency, c.spread), c.text)
            << c.standalone << " " << c.rate << " " << c.block << " " << c.latency << " " << c.spread;
}

struct RackTest : ::testing::Test
{
    // The wrapper type selects the family of texts: the default 6 gives the standalone ones, and
    // the derived fixture passes 2 for those of a DAW.
    explicit RackTest (int wrapperType = 6) : host (wrapperType)
    {
        // Until the terms are accepted, the terms screen is the root view and rack() would return
        // null.
        host.AcceptTerms();
        test::AddStartPatchModules (host.api, *host.player);
        host.player->GetPatchGraphRoot() = test::StartPatchGraph();
        host.services.patch.rows = 2;
        // Together with the block counter this forms a healthy audio path, so a status text
        // appears only when a test disturbs one of these values.
        engine().hostBlockSize = 128;
        engine().bufferingEstimate = 0;
        engine().transport.blockCounter = 1000;
    }
    test::FakeEngine& engine() { return host.services.engine; }
    // Looked up on each call because the rack can be closed and built again. It is null while
    // another view is the root.
    Rack* rack() { return dynamic_cast<Rack*> (host.main.GetView (0)); }
    // The view directly above the rack, or null when nothing is open.
    View* top() { return host.main.GetView (1); }
    void frames (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Blocks keep arriving between frames, so the audio path looks alive to the rack.
            engine().transport.blockCounter += 3;
            host.driver.Frame();
        }
    }
    // The text shown in the bar: the info text of the last frame while no parameter has the focus.
    std::string shownText()
    {
        // Clears the focus in the fake and leaves it cleared, so a test that needs a focused
        // parameter must set it afterwards.
        host.services.focusHost = 0;
        host.services.focusParameter = -1;
        return host.api.GetModuleLabel();
    }

    test::ScreenHost host;
};

TEST_F (RackTest, AStandaloneEngineThatIsNotRunningReceivesNoAudio)
{
    frames (2);
    ASSERT_NE (rack(), nullptr);
    EXPECT_EQ (shownText(), "") << "a healthy path shows nothing";
    // The engine's state must count here and not the rate alone: the text is the one StatusText
    // gives for a rate of 0.
    engine().prepared = false; // the rate field still holds 48000
    frames (1);
    EXPECT_EQ (shownText(), std::string ("Error: Not receiving any audio from the audio interface...") + Rack::audioDevicesLead);
}

// Without audio the standalone status leads to the audio devices screen: a click on it opens that
// screen above the rack, and the click reaches nothing below.
TEST_F (RackTest, AClickOnTheStandaloneStatusOpensTheAudioDevices)
{
    test::FakeSettingsHost settings { host.services, host.engine };
    host.window.settings = &settings;
    frames (2);
    engine().prepared = false;
    frames (1);
    // The rack adds the lead to the status, and both are drawn as one text, so the search and the
    // click need the whole string.
    const std::string shown = std::string ("Error: Not receiving any audio from the audio interface...") + Rack::audioDevicesLead;
    EXPECT_EQ (shownText(), shown);
    ASSERT_NE (host.driver.FindText (shown), nullptr);
    EXPECT_EQ (top(), nullptr);
    EXPECT_TRUE (host.driver.ClickText (shown));
    // The view is looked for one frame after the click and not directly after it.
    frames (1);
    EXPECT_NE (dynamic_cast<AudioDevicesView*> (top()), nullptr);
    EXPECT_NE (host.driver.FindText ("Input Device"), nullptr);
}

TEST_F (RackTest, GraphicsMemoryAlertsRaiseTheRowsChoiceFrom1To3)
{
    frames (2);
    // The fixture starts with a rows value of 2, so this alert has a step left to take and raises
    // it to 3.
    host.api.PostAlert ("Error: Not enough graphics memory allocated!");
    frames (1);
    EXPECT_EQ (host.services.patch.rows, 3);
    EXPECT_EQ (top(), nullptr) << "no dialog";
    // Applying the new value closes the rack; these frames give it time to return.
    frames (2);
    ASSERT_NE (rack(), nullptr) << "the rack is built again";

    host.services.patch.rows = 0;
    frames (2);
    // Taken after the frames above have settled the new rows value. The same pointer later shows
    // that the rack was not rebuilt.
    Rack* before = rack();
    host.api.PostAlert ("Error: Not enough graphics memory allocated!");
    frames (1);
    EXPECT_EQ (host.services.patch.rows, 0);
    EXPECT_EQ (rack(), before) << "nothing closed";
}

TEST_F (RackTest, AlertsBecomeDialogsAndWaitWhileOneIsOpen)
{
    frames (2);
    // An alert that names a known plugin as missing becomes a download dialog; other text, such as
    // "first" below, becomes a plain warning.
    host.api.PostAlert ("Surge XT is missing");
    frames (2);
    auto* download = dynamic_cast<DownloadPluginWarningView*> (top());
    ASSERT_NE (download, nullptr);
    EXPECT_EQ (download->GetAddress(), DownloadPages::surgeAddress);
    // The dialog has to go before the next alert is posted, since an open one holds later alerts
    // back.
    host.driver.Escape();
    frames (2);
    ASSERT_EQ (top(), nullptr);

    // The page's address is a preference.
    host.services.preferences[DownloadPages::podolskiAddressKey] = "https://example.org/podolski";
    host.api.PostAlert ("Podolski is missing");
    frames (2);
    download = dynamic_cast<DownloadPluginWarningView*> (top());
    ASSERT_NE (download, nullptr);
    EXPECT_EQ (download->GetAddress(), "https://example.org/podolski");
    host.driver.Escape();
    frames (2);
    ASSERT_EQ (top(), nullptr);

    host.api.PostAlert ("first");
    frames (2);
    auto* first = dynamic_cast<WarningView*> (top());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->GetMessage(), "first");
    // Posted while the first dialog is open, so it has to stay queued until that one closes,
    // neither replacing it nor getting lost.
    host.api.PostAlert ("second");
    frames (3);
    EXPECT_EQ (top(), first) << "the second waits";
    host.driver.Escape();
    frames (3);
    auto* second = dynamic_cast<WarningView*> (top());
    ASSERT_NE (second, nullptr) << "shown once the first has closed";
    EXPECT_EQ (second->GetMessage(), "second");
}

TEST_F (RackTest, APendingPatchStepOpensOneStepperAndHoldsAlerts)
{
    frames (2);
    // The step stays pending through the frames below, so a rack that opened a stepper on each
    // frame would show here.
    engine().patchStep = 1;
    host.api.PostAlert ("waiting");
    frames (4);
    EXPECT_NE (dynamic_cast<PatchStepperView*> (top()), nullptr);
    // The rack and one stepper.
    EXPECT_EQ (host.main.GetViewCount(), 2u) << "one stepper";
    EXPECT_EQ (host.api.TakeAlert(), "waiting") << "not taken while the step is pending";
}

TEST_F (RackTest, TheFullAtlasIsLoggedWhenItFills)
{
    frames (2);
    // Reading takes the lines out of the log, so this discards those written before the atlas
    // fills.
    test::readLogLines (host.api);
    // Counts only the lines since the last reading, which is why the second check expects 1 and
    // not 2.
    const auto count = [&] {
        const auto lines = test::readLogLines (host.api);
        return std::count (lines.begin(), lines.end(), std::string (Rack::atlasFullLine));
    };
    host.main.SetAtlasFull (true);
    // Full for five frames but logged once: the line belongs to the change from room to full, not
    // to the state.
    frames (5);
    EXPECT_EQ (count(), 1);
    host.main.SetAtlasFull (false);
    frames (2);
    host.main.SetAtlasFull (true);
    frames (3);
    EXPECT_EQ (count(), 1) << "once more after it had room again";
}

TEST_F (RackTest, TabSwitchesToTheGraphViewAndShiftedKeysDoNothing)
{
    frames (2);
    ASSERT_NE (rack(), nullptr);
    Rack* first = rack();
    // The fields are key code, modifiers and character; 9 is Tab, 13 is Return and a modifier of 1
    // is Shift. False means the key was not handled.
    EXPECT_FALSE (first->Key ({ 9, 1, 0 })) << "Shift+Tab";
    EXPECT_FALSE (first->Key ({ 13, 1, 0 })) << "Shift+Return";
    frames (1);
    EXPECT_EQ (rack(), first);
    EXPECT_EQ (top(), nullptr);

    host.driver.Key (juce::KeyPress (juce::KeyPress::tabKey));
    frames (3);
    ASSERT_NE (rack(), nullptr);
    // Asks for the rack again instead of using the earlier pointer, which may not outlive the
    // switch.
    EXPECT_NE (dynamic_cast<GraphView*> (rack()->GetSubView()), nullptr);
    host.driver.Key (juce::KeyPress (juce::KeyPress::tabKey));
    frames (3);
    ASSERT_NE (rack(), nullptr);
    EXPECT_NE (dynamic_cast<ModulesView*> (rack()->GetSubView()), nullptr);
}

TEST_F (RackTest, TheSecondPInAFrameIsNotHandled)
{
    frames (2);
    Rack* r = rack();
    ASSERT_NE (r, nullptr);
    // The key only stores an action for the next frame. While one is pending a second press is
    // refused, so two presses within a frame cannot both act.
    EXPECT_TRUE (r->Key ({ 'p', 0, 'p' }));
    EXPECT_FALSE (r->Key ({ 'p', 0, 'p' }));
    EXPECT_TRUE (r->HasPendingAction());
    frames (1);
    EXPECT_FALSE (r->HasPendingAction()) << "run at the start of the next frame";
}

TEST_F (RackTest, BackspaceTakesTheCableOffTheFocusedParameter)
{
    frames (2);
    // Row 0 of host 1 drives parameter 1 of host 6, which is then given the focus.
    ASSERT_TRUE (host.api.Connect (1, 0, 6, 1));
    ASSERT_EQ (host.api.GetRenderModulations (6)[1].kind, ModulationDesc::SOURCED);
    host.services.focusHost = 6;
    host.services.focusParameter = 1;
    // Key code 8 is Backspace. The cable is gone when the call returns, without a frame in
    // between.
    EXPECT_TRUE (rack()->Key ({ 8, 0, 0 }));
    EXPECT_NE (host.api.GetRenderModulations (6)[1].kind, ModulationDesc::SOURCED);
}

// Clicks on the rows or on a box of the graph view, with either button, leave the page where it is;
// 't' slides it.
TEST_F (RackTest, AClickOnTheRowsLeavesThePageWhereItIs)
{
    frames (2);
    ASSERT_NE (rack(), nullptr);
    OstinelModule::Scroller& page = host.main.scroller1;
    // The rows come first and the graph view second. The order matters, because the check after
    // the loop needs the graph view to be showing.
    for (const bool graph : { false, true })
    {
        if (graph)
        {
            host.driver.Key (juce::KeyPress (juce::KeyPress::tabKey));
            frames (3);
            ASSERT_NE (dynamic_cast<GraphView*> (rack()->GetSubView()), nullptr);
        }
        // In the graph view, the box of the tracker (row 1 and column 1 of the diagram's grid).
        const int x = graph ? 107 : 500, y = graph ? 111 : 350;
        for (const bool right : { false, true })
        {
            // Back to the start for each click, so a slide caused by one cannot hide in the next.
            page.SetPosition (0.0);
            host.driver.MoveTo (x, y);
            host.driver.Press (right);
            frames (1);
            host.driver.Release (right);
            // Long enough for a slide to show: the 't' key below moves the page past 0.5 in the
            // same 30 frames.
            frames (30);
            EXPECT_DOUBLE_EQ (page.GetPosition(), 0.0) << (graph ? "graph view, " : "") << (right ? "right" : "left") << " click";
        }
    }
    // Proves that the clicks landed on a box, so the page did not stay still merely because they
    // missed.
    EXPECT_EQ (dynamic_cast<GraphView*> (rack()->GetSubView())->GetSelectedHost(), 1) << "the click chose the tracker's box";

    page.SetPosition (0.0);
    host.driver.Key (juce::KeyPress ('t', 0, 't'));
    frames (30);
    EXPECT_GT (page.GetPosition(), 0.5) << "'t' slides it";
}

struct PluginRackTest : RackTest
{
    // Type 2 makes the rack report as a plugin in a DAW, with everything else as in the base
    // fixture.
    PluginRackTest() : RackTest (2) {}
};

TEST_F (PluginRackTest, AVariableBufferIsReportedWithItsLatency)
{
    // No fixed block size but an estimated buffering of 200: the rack must hand both to the status
    // text, which then names the latency.
    engine().hostBlockSize = 0;
    engine().bufferingEstimate = 200;
    frames (3);
    ASSERT_NE (rack(), nullptr);
    // The whole text, without the lead to the audio devices that the standalone status carries.
    EXPECT_EQ (shownText(), "Error: Your DAW runs at a variable buffer size and causes latency (200). Set your DAW to run fixed buffers (128).");
}
} // namespace
} // namespace strumvex
