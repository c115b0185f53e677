// The MIDI Control module fed from input ports that call back on threads of their own: row outputs,
// the patch controllers with press, hold and release, program changes, learning, the digit and
// arrow keys, the device filters, the host's MIDI in the frame, and the wheels' choices.
#include "modules/midi/ControlTestKit.h"
#include "ui/platform/FakeMidiInputDevices.h"

#include <gtest/gtest.h>

#include <thread>

namespace strumvex
{
namespace
{
using test::ControlFixture;
using test::FakeMidiInputDevices;

// A single controller message; the channel counts from 1, as JUCE numbers them, and matters only
// to the tests that filter by channel.
juce::MidiMessage CC (int controller, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

TEST (MIDIControlModule, AControllerRowShapesItsControllerAndNothingClampsTheTop)
{
    struct Case
    {
        float floor, ceil;
        int value;
        double expected;
    };
    // The expected values follow floor + 2 * (ceil - floor) * value / 127, so ceil is the level at
    // half travel and not the top. With floor 0.2 and ceil 0.5, full travel gives 0.2 + 2 * 0.3 =
    // 0.8; with ceil 0.75 it gives 1.5, which must come out above 1.
    const Case cases[] = {
        { 0.0f, 0.5f, 0, 0.0 },
        { 0.0f, 0.5f, 64, 64.0 / 127.0 }, // floor 0, ceil 0.5: the controller unchanged
        { 0.0f, 0.5f, 127, 1.0 },
        { 0.0f, 0.75f, 64, 0.75 * 128.0 / 127.0 }, // about 0.75 at half travel
        { 0.0f, 0.75f, 127, 1.5 },
        { 0.2f, 0.5f, 0, 0.2 },
        { 0.2f, 0.5f, 127, 0.8 },
    };
    FakeMidiInputDevices ports ({ "Dev" });
    for (const auto& c : cases)
    {
        // A fresh fixture for each case keeps one row's shape and controller history out of the
        // next, while the fake ports stay the same.
        ControlFixture f;
        auto& m = f.Make();
        m.SelectDevice ("Dev");
        m.SetControllerRow (1, 1, false, c.floor, c.ceil, 0.0f);
        ASSERT_EQ (ports.Send ("Dev", { CC (1, c.value) }), 1);
        f.Block (0);
        EXPECT_NEAR (m.Row (1).Value(), c.expected, 1e-5) << c.floor << " " << c.ceil << " " << c.value;
    }
}

TEST (MIDIControlModule, ALatchedRowFlipsOnPressesOnly)
{
    FakeMidiInputDevices ports ({ "Dev" });
    ControlFixture f;
    auto& m = f.Make();
    m.SelectDevice ("Dev");
    m.SetControllerRow (0, 64, true, 0.0f, 0.5f, 0.0f);
    // A press is a rise past the middle: 100 / 127 is about 0.79, so the last value flips the row
    // although it is not full travel. The zeros between are releases, which leave the output where
    // the press put it.
    const int pedal[] = { 127, 0, 127, 0, 100 };
    const double expected[] = { 1.0, 1.0, 0.0, 0.0, 1.0 };
    for (size_t i = 0; i < std::size (pedal); ++i)
    {
        // Each value gets a block of its own, since a press and its release within one block would
        // not show as separate steps in the row's output.
        ports.Send ("Dev", { CC (64, pedal[i]) });
        f.Block ((int64_t) i * 10);
        EXPECT_EQ (m.Row (0).Value(), expected[i]) << i;
    }
}

// A controller's script: values at times (ms); blocks run every 10 ms up to the last event.
struct Step
{
    int64_t time;
    int value;
};

// Plays a script against an already selected "Dev" and returns the commands it queued. The script
// must not be empty and its times must rise, because sending stops at the first step that is not
// yet due. Times are relative to a clock that starts at 1000000 ms, so a step at 100 is sent just
// before the block at 1000100.
std::vector<std::string> RunPatchScript (ControlFixture& f, FakeMidiInputDevices& ports, int controller, const std::vector<Step>& script,
                                         std::vector<int>* heldSteps = nullptr)
{
    size_t next = 0;
    for (int64_t t = 1000000; next < script.size(); t += 10)
    {
        while (next < script.size() && 1000000 + script[next].time <= t)
            ports.Send ("Dev", { CC (controller, script[next++].value) });
        f.Block (t);
        // Taken after each block, the one with the last event included, so the final entry shows
        // the step once the controller has been released.
        if (heldSteps != nullptr)
            heldSteps->push_back (f.engine.GetPatchStep());
    }
    // One more block after the last event, so a step still being repeated after the release would
    // show up in the returned commands; it is not added to heldSteps.
    f.Block (1000000 + script.back().time + 10);
    return f.Commands();
}

TEST (MIDIControlModule, PatchControllersStepOnPressRepeatWhileHeldAndLoadOnRelease)
{
    struct Case
    {
        const char* name;
        int previous, next, controller;
        std::vector<Step> script;
        std::vector<std::string> commands;
    };
    // The counts fit one step at the press and one more for each full second held: 3.5 s gives 1 +
    // 3 = 4, and 1.5 s gives 1 + 1 = 2. A hold ends in one command with the whole sum, while
    // separate presses give a command each. With both directions on one controller the steps
    // cancel and nothing is loaded.
    const Case cases[] = {
        { "next three times", 14, 15, 15, { { 0, 127 }, { 100, 0 }, { 200, 127 }, { 300, 0 }, { 400, 127 }, { 500, 0 } }, { "+1", "+1", "+1" } },
        { "previous once", 14, 15, 14, { { 0, 127 }, { 50, 0 } }, { "-1" } },
        { "next held 3.5 s", 14, 15, 15, { { 0, 127 }, { 3500, 0 } }, { "+4" } },
        { "previous held 1.5 s", 14, 15, 14, { { 0, 127 }, { 1500, 0 } }, { "-2" } },
        { "one controller for both", 20, 20, 20, { { 0, 127 }, { 100, 0 }, { 200, 127 }, { 1500, 0 } }, {} },
        { "another controller", 14, 15, 16, { { 0, 127 }, { 100, 0 } }, {} },
    };
    FakeMidiInputDevices ports ({ "Dev" });
    for (const auto& c : cases)
    {
        ControlFixture f;
        auto& m = f.Make();
        m.SelectDevice ("Dev");
        // On the patch wheels a controller sits at its number plus 3, so controller 14 is item 17.
        m.GetWheel (0).DoAction (c.previous + 3);
        m.GetWheel (1).DoAction (c.next + 3);
        EXPECT_EQ (RunPatchScript (f, ports, c.controller, c.script), c.commands) << c.name;
        // The release must also clear the gathered step, or the next press would start from it.
        EXPECT_EQ (f.engine.GetPatchStep(), 0) << c.name;
    }
}

// No wheel is touched here, so the test also relies on controller 15 stepping to the next patch in
// a newly built module. Held for 2.5 s, the step goes from 1 at the press to 3, then back to 0 in
// the block of the release.
TEST (MIDIControlModule, TheRackSeesTheGatheredStepWhileTheControllerIsHeld)
{
    FakeMidiInputDevices ports ({ "Dev" });
    ControlFixture f;
    f.Make().SelectDevice ("Dev");
    std::vector<int> steps;
    RunPatchScript (f, ports, 15, { { 0, 127 }, { 2500, 0 } }, &steps);
    EXPECT_EQ (steps.front(), 1);
    EXPECT_EQ (*std::max_element (steps.begin(), steps.end()), 3);
    EXPECT_EQ (steps.back(), 0);
}

TEST (MIDIControlModule, ProgramChangesLoadTheLastOfABlockFromPermittedDevicesOnly)
{
    struct Case
    {
        const char* name;
        bool permitted;
        std::vector<int> programs;
        std::vector<std::string> commands;
    };
    // A program change loads by plain number, without the sign that marks a relative step. Program
    // 0 is a real choice and must not be taken for "none", and of 5 and 9 in one block only 9 is
    // loaded.
    const Case cases[] = {
        { "program 0", true, { 0 }, { "0" } },
        { "two in a block", true, { 5, 9 }, { "9" } },
        { "not permitted", false, { 5 }, {} },
    };
    FakeMidiInputDevices ports ({ "Dev" });
    for (const auto& c : cases)
    {
        ControlFixture f;
        auto& m = f.Make();
        m.SelectDevice ("Dev");
        m.SetProgramChangeEnabled ("Dev", c.permitted);
        std::vector<juce::MidiMessage> messages;
        for (int p : c.programs)
            messages.push_back (juce::MidiMessage::programChange (1, p));
        ports.Send ("Dev", messages);
        f.Block (0);
        EXPECT_EQ (f.Commands(), c.commands) << c.name;
    }
}

TEST (MIDIControlModule, AWaitingRowReadsOneUntilItLearnsTheLastControllerOfTheBlock)
{
    FakeMidiInputDevices ports ({ "Dev" });
    ControlFixture f;
    auto& m = f.Make();
    m.SelectDevice ("Dev");
    // The wheels of the rows follow the two patch wheels, so row r has wheel r + 2; item 0 makes
    // the row wait for a controller.
    m.GetWheel (5).DoAction (0); // row 3 learns
    m.GetWheel (6).DoAction (0); // row 4 learns
    EXPECT_EQ (m.GetWheel (5).SelectedIndex(), 0);
    f.Block (0);
    f.Block (10);
    EXPECT_EQ (m.Row (3).Value(), 1.0);
    EXPECT_EQ (m.Row (3).kind, ModulationDesc::ZERO);

    // Controller 9 is learned because it comes last, even though its value is 0. Only row 3 takes
    // it: one block teaches one row, and row 4 goes on waiting for the next.
    ports.Send ("Dev", { CC (7, 127), CC (9, 0) });
    f.Block (20);
    EXPECT_EQ (m.Row (3).kind, ModulationDesc::CONTROLLER);
    // In a controller row dataCount holds the controller's number, and the wheel shows it at that
    // number plus 3, here 12.
    EXPECT_EQ (m.Row (3).dataCount, 9);
    EXPECT_EQ (m.GetWheel (5).SelectedIndex(), 12);
    EXPECT_EQ (m.Row (4).kind, ModulationDesc::ZERO);
    EXPECT_EQ (f.host.services.player.parameterTypes[test::kControlHost][3], 2);

    ports.Send ("Dev", { CC (11, 127) });
    f.Block (30);
    // A waiting row and a learned one at full travel both read 1, so the controller number is what
    // proves that row 4 has learned.
    EXPECT_EQ (m.Row (4).dataCount, 11);
    EXPECT_EQ (m.Row (4).Value(), 1.0); // the learned controller at full travel
}

TEST (MIDIControlModule, DigitKeysToggleControllersAndArrowsChangePatchesInPatchChangeMode)
{
    struct Case
    {
        const char* mode;
        std::vector<int> keys;
        std::vector<std::string> commands;
    };
    // Up and down in the same frame do not add up to zero: the later key decides, which gives
    // "+1". In the navigation mode the arrows must queue nothing. The commands come from drawing
    // alone, as no block is run here.
    const Case cases[] = {
        { "patchchange", { juce::KeyPress::upKey }, { "-1" } },
        { "patchchange", { juce::KeyPress::downKey }, { "+1" } },
        { "patchchange", { juce::KeyPress::upKey, juce::KeyPress::downKey }, { "+1" } },
        { "navigation", { juce::KeyPress::upKey, juce::KeyPress::downKey }, {} },
    };
    for (const auto& c : cases)
    {
        ControlFixture f;
        auto& m = f.Make();
        f.moduleApi.GetStyle().arrowKeys = c.mode;
        KeyState keys;
        for (int k : c.keys)
            keys.presses.push_back ({ k, 0, 0 });
        MouseState mouse;
        m.DrawWithKeys (Sprite (400, 200), mouse, keys, nullptr);
        EXPECT_EQ (f.Commands(), c.commands) << c.mode << " " << c.keys.size();
    }

    ControlFixture f;
    auto& m = f.Make();
    MouseState mouse;
    KeyState one;
    one.presses.push_back ({ '1', 0, 0 });
    const double expected[] = { 1.0, 0.0, 1.0 };
    for (int press = 0; press < 3; ++press)
    {
        // The same key state is drawn three times and each draw counts as a new press. The block
        // after it carries the toggled value into the history, whose newest entry is at 63.
        m.DrawWithKeys (Sprite (400, 200), mouse, one, nullptr);
        f.Block (press * 10);
        EXPECT_EQ (m.GetProcessor().History (1)[63], expected[press]) << press;
    }
}

TEST (MIDIControlModule, ADevicesChannelFilterDropsOtherChannels)
{
    FakeMidiInputDevices ports ({ "Dev", "Keys" });
    ControlFixture f;
    auto& m = f.Make();
    m.SelectDevice (AbstractMIDIInputModule::kAnyController);
    // The number in brackets is the channel that "Dev" is narrowed to, so its controller 20 on
    // channel 1 is dropped and 21 on channel 3 arrives. "Keys" has no such filter and is still
    // heard on channel 1.
    m.OpenDeviceByName ("Dev (3)");
    ports.Send ("Dev", { CC (20, 127, 1), CC (21, 127, 3) });
    ports.Send ("Keys", { CC (22, 127, 1), juce::MidiMessage::noteOn (1, 60, 1.0f) });
    f.Block (0);
    const auto& p = m.GetProcessor();
    EXPECT_EQ (p.History (20)[63], 0.0f);
    EXPECT_EQ (p.History (21)[63], 1.0f);
    EXPECT_EQ (p.History (22)[63], 1.0f);
}

TEST (MIDIControlModule, TheHostsMidiComesInTheFrameAndADeviceInTheSameBlockWins)
{
    FakeMidiInputDevices ports ({ "Dev" });
    ControlFixture f (juce::AudioProcessor::wrapperType_VST3);
    auto& m = f.Make();
    // Controller 128 lies beyond the MIDI range of 0 to 127, and 0 is its lowest number; the block
    // has to get past both and still deliver 7 and 8.
    f.frame.controllers = { { 7, 127 }, { 8, 127 }, { 0, 127 }, { 128, 127 } };
    f.frame.programChange = 4;
    f.Block (0); // the host's MIDI is not chosen yet
    EXPECT_EQ (m.GetProcessor().History (7)[63], 0.0f);
    EXPECT_TRUE (f.Commands().empty());

    m.SelectDevice (AbstractMIDIInputModule::kAnyController);
    // The frame still holds 127 for controller 7, so a 0 in the history can only come from the
    // device. Controller 8 reading 1 shows that the host's MIDI did arrive in this block.
    ports.Send ("Dev", { CC (7, 0) });
    f.Block (10);
    EXPECT_EQ (m.GetProcessor().History (7)[63], 0.0f);
    EXPECT_EQ (m.GetProcessor().History (8)[63], 1.0f);
    EXPECT_EQ (f.Commands(), (std::vector<std::string> { "4" }));
}

TEST (MIDIControlModule, WheelChoicesSetPatchControllersAndRows)
{
    ControlFixture f;
    auto& m = f.Make();
    struct PatchCase
    {
        int wheel, item, controller;
    };
    // Items 0 to 3 have no controller of their own on a patch wheel and fall back to controller 1;
    // above them the controller is the item less 3, so 5 gives 2 and 130 gives 127. The selected
    // item is then read back from the controller, which is why choosing item 0 shows item 4.
    const PatchCase patchCases[] = { { 0, 1, 1 }, { 0, 4, 1 }, { 0, 5, 2 }, { 1, 130, 127 }, { 1, 0, 1 } };
    for (const auto& c : patchCases)
    {
        m.GetWheel (c.wheel).DoAction (c.item);
        const auto& p = m.GetProcessor();
        EXPECT_EQ ((c.wheel == 0 ? p.previousPatchController : p.nextPatchController).load(), c.controller) << c.item;
        EXPECT_EQ (m.GetWheel (c.wheel).SelectedIndex(), c.controller + 3);
    }

    // The shape starts away from its defaults, so that the reset to 0 and 0.5 can be seen when the
    // wheel picks another controller. The latch is kept, and the row then reads the latched
    // history of controller 7 instead of the plain one.
    m.SetControllerRow (2, 30, true, 0.3f, 0.9f, 0.4f);
    m.GetWheel (4).DoAction (10); // CC 7: stays latched, shape reset
    EXPECT_EQ (m.Row (2).dataCount, 7);
    EXPECT_EQ (m.Row (2).mode, 2);
    EXPECT_EQ (m.Row (2).data, m.GetProcessor().LatchedHistory (7));
    EXPECT_EQ (m.Row (2).low, 0.0f);
    EXPECT_EQ (m.Row (2).high, 0.5f);
    m.GetWheel (4).DoAction (2);
    EXPECT_EQ (m.Row (2).kind, ModulationDesc::PRESSURE);
    EXPECT_EQ (f.host.services.player.parameterTypes[test::kControlHost][2], 5);
    // The latch does not survive a change to a voice source: coming from pressure, the row takes
    // the plain history of controller 8.
    m.GetWheel (4).DoAction (11); // from a voice row: plain
    EXPECT_EQ (m.Row (2).mode, 0);
    EXPECT_EQ (m.Row (2).data, m.GetProcessor().History (8));
    EXPECT_EQ (m.GetWheel (4).GetItemName (130), "CC 127");
}

// Blocks, device changes and three senders overlap, so only values that do not depend on the
// timing are checked. Controller 1 changes all the time and is left out, while controller 2 is
// sent as 5 by every sender. Port "A" is neither closed nor filtered during the run, which is why
// it carries the last message.
TEST (MIDIControlModule, ThreeInputsCallBackAtOnceWhileBlocksRunAndTheDevicesChange)
{
    FakeMidiInputDevices ports ({ "A", "B", "C" });
    ControlFixture f;
    auto& m = f.Make();
    m.SelectDevice (AbstractMIDIInputModule::kAnyController);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        for (int64_t t = 0; running.load(); t += 3)
            f.Block (t);
    });
    std::thread interface ([&] {
        for (int i = 0; i < 30; ++i)
        {
            m.CloseDeviceByName ("B");
            m.OpenDeviceByName ("B");
            m.SetDeviceChannel ("C", i % 2);
        }
    });
    std::vector<std::thread> senders;
    for (const char* name : { "A", "B", "C" })
        senders.emplace_back ([&ports, name] {
            for (int i = 0; i < 200; ++i)
                ports.Send (name, { CC (1, i % 128), CC (2, 5) });
        });
    for (auto& s : senders)
        s.join();
    interface.join();
    // A full ring refuses what comes: the last message goes once the blocks have caught up.
    for (int i = 0; i < 500 && m.GetProcessor().GetNumWaiting() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ports.Send ("A", { CC (3, 127) });
    // Time for the audio thread to take in the last message before it is stopped. The closing
    // block runs on this thread only after the join, so that two threads are never inside Block at
    // once.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    running.store (false);
    audio.join();
    f.Block (0);
    EXPECT_EQ (m.GetProcessor().History (2)[63], 5.0f / 127.0f);
    EXPECT_EQ (m.GetProcessor().History (3)[63], 1.0f);
}
} // namespace
} // namespace strumvex
