/*
 * Drives the window component with made-up mouse, wheel, key, file-drop and typing events and
 * checks what comes out the other side: the main component's mouse state, the interface's command
 * queue and log, the recording fed to the engine, and the queue of typed texts. Most tests need no
 * display, because they call the event handlers directly on a component that is never shown. The
 * last two open a real window and are skipped without an X server. JUCE has to be initialised
 * first, then the interface is built, then the component on top of it, so they are destroyed in
 * the reverse order. Posted messages and timers run only while a test runs the dispatch loop.
 */
#include "AppTestSupport.h"
#include "CommandTestSupport.h"
#include "app/RenderSwitchComponent.h"
#include "app/StrumvexInterface.h"
#include "common/XDisplay.h"
#include "modules/common/ModuleHostFakes.h"
#include "engine/OstinelEngine.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/platform/FakeAudioDeviceType.h"
#include "settings/PatchGraphNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
// JUCE must already be initialised when this is called. Callers keep the result in a variable
// declared before the component built on it, so the component goes first at the end of the scope.
std::unique_ptr<StrumvexInterface> makeRenderInterface()
{
    return std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_Standalone, "", 0, "");
}

// Empties the queue of typed texts, oldest first, until ReadTypedText returns false. The texts are
// consumed, so a second call straight away returns an empty list.
std::vector<juce::String> readAll (RenderSwitchComponent& root)
{
    std::vector<juce::String> texts;
    juce::String text;
    while (root.ReadTypedText (text))
        texts.push_back (text);
    return texts;
}

// JUCE's text editor reports edits and the Return key through posted messages, so a typed key has
// no visible effect until this has run. It must be called on the message thread and takes about 50
// ms each time.
void dispatchMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// The dragged argument becomes the event's moved-since-press flag. It is independent of the two
// positions, so a test can send a drag event that JUCE would not count as movement. The same time
// is used for the press and the event, and the click count is 1.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {},
                          juce::Point<float> pressedAt = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, pressedAt, now, 1, dragged);
}
} // namespace

// Each gesture runs move, press, drag, second move and release on a new component, so nothing
// accumulated by one case reaches the next. In every case the release ends as either a click or a
// drag, not both.
TEST (RenderSwitchComponent, ButtonsDragsAndWheelReachTheMainComponent)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto ui = makeRenderInterface();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier), right (juce::ModifierKeys::rightButtonModifier);
    const juce::Point<float> press { 10.0f, 20.0f };
    struct Case
    {
        const char* gesture;
        juce::ModifierKeys button;
        juce::Point<float> dragTo; // the press point: no drag
        bool movedSincePress;
        // The state expected after the release. The distance is measured from the press at (10,
        // 20): a drag to (40, 15) gives dx 30 and dy -5. A finished drag reports dragging and
        // dragRelease together.
        int clicks, clickWasRight, dragging, dragRelease, dx, dy;
    };
    const Case cases[] = {
        { "left click", left, press, false, 1, 0, 0, 0, 0, 0 },
        { "right click", right, press, false, 1, 1, 0, 0, 0, 0 },
        { "left drag", left, { 40.0f, 15.0f }, true, 0, 0, 1, 1, 30, -5 },
        { "right drag", right, { 10.0f, 90.0f }, true, 0, 0, 1, 1, 0, 70 },
        { "drag event without movement", left, press, false, 1, 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);
        RenderSwitchComponent root (*ui);
        auto& main = root.GetMainComponent();
        root.mouseMove (mouseAt (root, press));
        root.mouseDown (mouseAt (root, press, c.button, press));
        const MouseState down = main.LoadIncomingMouse();
        EXPECT_EQ (down.pressed, 1);
        EXPECT_EQ (down.justPressed, 1);
        EXPECT_EQ (down.rightButton, c.button.isRightButtonDown() ? 1 : 0);
        // This is sent even in the click cases, with the moved flag false. It must not turn the
        // click into a drag, which is what the last case is named for.
        root.mouseDrag (mouseAt (root, c.dragTo, c.button, press, c.movedSincePress));
        // While dragging the pointer position stays the press point.
        root.mouseMove (mouseAt (root, c.dragTo + juce::Point<float> (3.0f, 3.0f)));
        // JUCE's release event still carries the button that was held, so the modifiers match the
        // press. The state's rightButton is already 0 afterwards, and clickReleaseWasRight is what
        // tells a right click from a left one.
        root.mouseUp (mouseAt (root, c.dragTo, c.button, press, c.movedSincePress));
        const MouseState up = main.LoadIncomingMouse();
        EXPECT_EQ (up.pressed, 0);
        EXPECT_EQ (up.rightButton, 0);
        EXPECT_EQ (up.clicks, c.clicks);
        EXPECT_EQ (up.clickReleaseWasRight ? 1 : 0, c.clickWasRight);
        EXPECT_EQ (up.dragging, c.dragging);
        EXPECT_EQ (up.dragRelease, c.dragRelease);
        EXPECT_EQ (up.dx, c.dx);
        EXPECT_EQ (up.dy, c.dy);
        // For the left drag the stray move went to (43, 18), yet mx and my must still be (10, 20).
        // Click cases are left out because the pointer may follow the mouse there.
        if (c.dragging != 0)
            EXPECT_EQ (juce::Point<int> (up.mx, up.my), press.toInt());
    }

    RenderSwitchComponent root (*ui);
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = 0.5f;
    wheel.deltaY = -0.25f;
    root.mouseWheelMove (mouseAt (root, press), wheel);
    // Wheel movement adds up until it is used: two events of 0.5 and -0.25 give 1.0 and -0.5.
    root.mouseWheelMove (mouseAt (root, press), wheel);
    EXPECT_FLOAT_EQ (root.GetMainComponent().LoadIncomingMouse().wx, 1.0f);
    // This is a second load, and it still sees the full total, so loading the mouse state does not
    // clear the wheel.
    EXPECT_FLOAT_EQ (root.GetMainComponent().LoadIncomingMouse().wy, -0.5f);
}

// Covers how a key number picks an entry of the recordings list, and that the key counts as
// handled even when there is nothing to play or the file cannot be read.
TEST (RenderSwitchComponent, FunctionKeysPlayTheRecordingOfTheirNumber)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedDataFolder data;
    // Two wave files, then one mp3 file: F1 and F2 play the wave files, F3 the mp3 file.
    const auto recordings = data.file ("Recordings");
    recordings.createDirectory();
    for (const char* name : { "b.wav", "a.wav" })
    {
        juce::AudioBuffer<float> silence (1, 4410);
        silence.clear();
        auto stream = recordings.getChildFile (name).createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.release(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer is destroyed at the end of each round, which completes the wave file before
        // the folder is listed.
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    // Listing goes by extension and not by content: this text file is listed as an mp3 and fails
    // only when it is played, while d.txt is left out.
    data.write ("Recordings/c.mp3", "not a sound");
    data.write ("Recordings/d.txt", "not a recording");
    const auto listed = RenderSwitchComponent::ListRecordings (recordings);
    ASSERT_EQ (listed.size(), 3);
    // Only the extensions are checked here, so the test does not depend on the order of the two
    // wave files between themselves.
    EXPECT_EQ (listed[0].getFileExtension(), ".wav");
    EXPECT_EQ (listed[1].getFileExtension(), ".wav");
    EXPECT_EQ (listed[2].getFileName(), "c.mp3");

    auto ui = makeRenderInterface();
    RenderSwitchComponent root (*ui);
    auto& files = ui->GetExternalAudioSystem();
    // F5: nothing to play, still taken.
    EXPECT_TRUE (root.HandleShortcutKey (juce::KeyPress (juce::KeyPress::F5Key)));
    // Three recordings are listed and F5 asks for the fifth, so no file is set and the transport
    // stays stopped.
    EXPECT_FALSE (files.HasInputFile());
    EXPECT_FALSE (ui->GetEngine().GetOstinelEngine().IsPlaying());
    // F3 tries the mp3 file (which this one is not).
    EXPECT_TRUE (root.HandleShortcutKey (juce::KeyPress (juce::KeyPress::F3Key)));
    EXPECT_TRUE (files.GetLastError().contains ("c.mp3")) << files.GetLastError();
    // F2 with a modifier plays the second wave file and starts the transport.
    EXPECT_TRUE (root.HandleShortcutKey (juce::KeyPress (juce::KeyPress::F2Key, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (files.HasInputFile());
    // The failed F3 left an error naming c.mp3, so an empty error here shows that a successful
    // load clears the earlier one.
    EXPECT_TRUE (files.GetLastError().isEmpty()) << files.GetLastError();
    EXPECT_TRUE (ui->GetEngine().GetOstinelEngine().IsPlaying());
    files.SetInputFile ({});
}

TEST (RenderSwitchComponent, AFunctionKeyFeedsItsRecordingToTheEngineAndTheLogSaysSo)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedDataFolder data;
    const auto recordings = data.file ("Recordings");
    recordings.createDirectory();
    {
        // The inner block ends the writer's life, so the wave file is complete before a key tries
        // to play it.
        juce::AudioBuffer<float> tone (1, 4410);
        for (int s = 0; s < tone.getNumSamples(); ++s)
            tone.setSample (0, s, 0.25f);
        auto stream = recordings.getChildFile ("tone.wav").createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.release(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    auto ui = makeRenderInterface();
    RenderSwitchComponent root (*ui);
    auto& files = ui->GetExternalAudioSystem();
    // Counts all matching notes logged so far and removes none. A repeated message therefore goes
    // from 1 to 2, and a count that stays at 1 means nothing new was said. Kind 0 carries the
    // playing notes here and kind 1 the warnings.
    const auto said = [&ui] (int kind, const juce::String& start) {
        int count = 0;
        for (const auto& note : ui->GetNotifications())
            count += note.kind == kind && note.text.startsWith (start) ? 1 : 0;
        return count;
    };

    // No audio runs yet (no device): the key is taken and the log says the recording waits for one.
    EXPECT_TRUE (root.keyPressed (juce::KeyPress (juce::KeyPress::F1Key)));
    EXPECT_EQ (said (0, "Playing recording tone.wav"), 1);
    EXPECT_EQ (said (1, "No audio device is running"), 1);

    // With audio running the same key feeds the file to the engine, with no warning.
    ui->GetEngine().PrepareExternalAudio (44100);
    EXPECT_TRUE (root.keyPressed (juce::KeyPress (juce::KeyPress::F1Key)));
    EXPECT_EQ (said (0, "Playing recording tone.wav"), 2);
    EXPECT_EQ (said (1, "No audio device is running"), 1);
    juce::AudioBuffer<float> silence (1, AudioEngine::blockSize);
    silence.clear();
    StereoBlock out;
    out.count = AudioEngine::blockSize;
    juce::MidiBuffer midi;
    ui->GetEngine().ProcessExternalBlock (silence, out, midi, nullptr);
    // The file and the engine both run at 44100, so one processed block moves the read position by
    // exactly one block from the start of the file.
    EXPECT_EQ (files.GetFileReadPosition(), AudioEngine::blockSize);

    // A dedicated input device feeds the tracker instead of the recording: the log says so.
    ui->GetEngine().GetOstinelEngine().SetDedicatedInputDeviceTypes ([] {
        // The engine is given a function that builds the device list, not the list itself, so each
        // call makes fresh device types. It has to be set before the mount below, which looks for
        // Box by name.
        DeviceTypeList types;
        FakeDeviceSpec box;
        box.name = "Box";
        types.push_back (std::make_unique<FakeAudioDeviceType> (std::vector<FakeDeviceSpec> { box }, std::make_shared<FakeDeviceRegistry>()));
        return types;
    });
    // The number 1 has only bit 0 set, which selects the first input channel.
    ASSERT_TRUE (ui->GetEngine().MountDedicatedInputDevice ("Box", juce::BigInteger (1)));
    EXPECT_TRUE (root.keyPressed (juce::KeyPress (juce::KeyPress::F1Key)));
    EXPECT_EQ (said (1, "The tracker listens to the dedicated input device Box"), 1);
    ui->GetEngine().UnMountDedicatedInputDevice();

    // An unreadable file is refused and the log says why; the playing one stays.
    data.write ("Recordings/broken.mp3", "not a sound");
    // Sorted by name alone, broken.mp3 would come before tone.wav and be F1. It is F2 because wave
    // files are listed ahead of mp3 files.
    EXPECT_TRUE (root.keyPressed (juce::KeyPress (juce::KeyPress::F2Key)));
    EXPECT_EQ (said (1, "Cannot play"), 1);
    const std::string shown = ui->GetModuleAPI().TakeAlert();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the alert begins with this text.
    EXPECT_EQ (shown.rfind ("Cannot play broken.mp3: ", 0), 0u) << "the screen names the file and why: " << shown;
    EXPECT_EQ (said (0, "Playing recording broken.mp3"), 0);
    EXPECT_TRUE (files.HasInputFile());
    ui->GetEngine().ReleaseExternalAudio();
    files.SetInputFile ({});
}

TEST (RenderSwitchComponent, DroppedPatchesLoadAndOtherFilesGoIntoTheChainOfSlotFive)
{
    test::CommandRig rig;
    RenderSwitchComponent root (*rig.iface);
    struct Interest
    {
        juce::StringArray files;
        bool wanted;
    };
    // The extension is compared without regard to case, and one wanted file is enough for the
    // whole drag: the list with notes.txt and piano.SFZ is accepted, while notes.txt alone is not.
    const Interest interests[] = {
        { { "/x/song.PATCH" }, true },
        { { "/x/old.opatch" }, true },
        { { "/x/script.Lua" }, true },
        { { "/x/pack.zip" }, true },
        { { "/x/notes.txt", "/x/piano.SFZ" }, true },
        { { "/x/notes.txt" }, false },
        { { "/x/noextension" }, false },
    };
    for (const auto& c : interests)
    {
        SCOPED_TRACE (c.files.joinIntoString (" "));
        EXPECT_EQ (root.isInterestedInFileDrag (c.files), c.wanted);
    }

    // No chain holds slot 5 yet: the patch still loads (dropped by the user, it may lie anywhere),
    // the resource is skipped.
    root.filesDropped ({ "/elsewhere/song.PATCH", "/x/pack.zip" }, 0, 0);
    ASSERT_TRUE (rig.runCommands());
    EXPECT_EQ (rig.targets.calls(), (std::vector<std::string> { "load picked /elsewhere/song.PATCH" }));

    // A chain of two holds slot 5's module: it gets children up to index 4, and the resource loads there.
    rig.player.slots[5].instanceId.store (77);
    // The chain is found through ids: slot 5 has instance id 77, and the chain is the node with a
    // child whose hostId is 77. Its other child, 12, is only there to take up index 0.
    PatchGraphNode& chain = *rig.player.graph.AppendChild();
    chain.AppendChild()->hostId = 12;
    chain.AppendChild()->hostId = 77;
    root.filesDropped ({ "/x/pack.zip" }, 0, 0);
    ASSERT_TRUE (rig.runCommands());
    const auto calls = rig.targets.calls();
    // The recorded calls cover both drops, so entry 0 is still the patch load from above and entry
    // 1 belongs to this one.
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_TRUE (juce::String (calls[1]).startsWith ("plugin ")) << calls[1];
    EXPECT_TRUE (juce::String (calls[1]).contains (" /x/pack.zip")) << calls[1];
    // The chain had two children and the target index is 4, so three are added to make five.
    // Existing children keep their places.
    ASSERT_EQ (chain.children.size(), 5u);
    EXPECT_EQ (chain.children[1].hostId, 77) << "the chain's modules stay";
    EXPECT_NE (chain.children[4].hostId, 0) << "the loaded module sits in child 4";
}

TEST (RenderSwitchComponent, CommandKeyShortcutsQueueOneCommandEach)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto ui = makeRenderInterface();
    RenderSwitchComponent root (*ui);
    const auto ctrl = juce::ModifierKeys::commandModifier;
    struct Case
    {
        juce::KeyPress key;
        bool handled;
        // How many more commands wait after the key. No message loop runs in this test, so nothing
        // takes commands off the queue between the two counts.
        int queued;
    };
    // Letters work in either case, but the command modifier must be the only one held: adding
    // shift, or leaving the modifier out, makes the key unhandled and queues nothing.
    const Case cases[] = {
        { juce::KeyPress ('L', ctrl, 0), true, 1 },
        { juce::KeyPress ('N', ctrl, 0), true, 1 },
        { juce::KeyPress ('S', ctrl, 0), true, 1 },
        { juce::KeyPress ('s', ctrl, 0), true, 1 },
        { juce::KeyPress ('L', ctrl | juce::ModifierKeys::shiftModifier, 0), false, 0 },
        { juce::KeyPress ('L', 0, 'l'), false, 0 },
        { juce::KeyPress ('X', ctrl, 0), false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        const int before = ui->GetWaitingCommandCount();
        EXPECT_EQ (root.HandleShortcutKey (c.key), c.handled);
        EXPECT_EQ (ui->GetWaitingCommandCount() - before, c.queued);
    }
}

TEST (RenderSwitchComponent, TypedTextReachesTheScreensInOrder)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto ui = makeRenderInterface();
    RenderSwitchComponent root (*ui);
    auto& editor = root.GetTextEditor();
    editor.keyPressed (juce::KeyPress ('a', 0, 'a'));
    dispatchMessages();
    editor.keyPressed (juce::KeyPress ('b', 0, 'b'));
    dispatchMessages();
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dispatchMessages();
    // Each edit sends the whole text so far, not just the new character. Return sends it once more
    // with a newline and then empties the editor, and that emptying adds no text of its own.
    EXPECT_EQ (readAll (root), (std::vector<juce::String> { "a", "ab", "ab\n" }));
    EXPECT_TRUE (editor.getText().isEmpty());

    // Showing the keyboard drops what was typed before and starts from its text.
    editor.keyPressed (juce::KeyPress ('c', 0, 'c'));
    dispatchMessages();
    root.ShowKeyboard ("name");
    EXPECT_EQ (readAll (root), (std::vector<juce::String> { "name" }));
    EXPECT_EQ (editor.getText(), "name");

    // Nine texts fit; a tenth pushes out the oldest.
    for (int i = 0; i < 10; ++i)
    {
        // Passing false keeps the editor from announcing the change, so each round queues one
        // text, from the Return key alone. The ten rounds make "0\n" to "9\n", and "0\n" is the
        // one lost.
        editor.setText (juce::String (i), false);
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        dispatchMessages();
    }
    const auto texts = readAll (root);
    ASSERT_EQ (texts.size(), 9u);
    EXPECT_EQ (texts.front(), "1\n");
    EXPECT_EQ (texts.back(), "9\n");
}

// The screens open the text field from the render thread: the call waits until the message thread
// has put the text there.
TEST (RenderSwitchComponent, TheKeyboardShownFromAnotherThreadWaitsForTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto ui = makeRenderInterface();
    RenderSwitchComponent root (*ui);
    std::atomic<bool> returned { false };
    std::thread renderThread ([&] {
        root.ShowKeyboard ("typed");
        returned = true;
    });
    // The test thread is the message thread, and sleeping does not run its loop, so the request
    // stays pending and the other thread must still be blocked.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (returned.load()) << "returned before the message thread ran it";
    EXPECT_TRUE (root.GetTextEditor().getText().isEmpty());
    // The messages have to be dispatched before the join. Joining first would block the message
    // thread while the other thread waits for it, and neither could go on.
    for (int i = 0; i < 40 && ! returned.load(); ++i)
        dispatchMessages();
    renderThread.join();
    EXPECT_EQ (root.GetTextEditor().getText(), "typed");
    std::string taken;
    EXPECT_TRUE (root.GetMainComponent().TakeTypedText (taken));
    EXPECT_EQ (taken, "typed");
    EXPECT_FALSE (root.GetMainComponent().HasRenderedFrame()) << "no OpenGL server yet";
    DisplayInfo* metrics = root.GetMainComponent().GetWindowMetrics();
    // The metrics are the interface's own display record and not a copy. This test never sets a
    // size, so 1000 by 700 are the starting values.
    ASSERT_EQ (metrics, &ui->displayInfo);
    EXPECT_EQ (metrics->width.load(), 1000);
    EXPECT_EQ (metrics->height.load(), 700);
}
} // namespace strumvex

namespace strumvex
{
TEST (RenderSwitchComponent, RendersWhileShowingAndSavesPowerWhenIdle)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    juce::ScopedJuceInitialiser_GUI gui;
    test::ignoreXErrors();
    auto ui = makeRenderInterface();
    {
        RenderSwitchComponent root (*ui);
        root.setSize (320, 200);
        // Having a size is not enough: rendering starts only after the component is on the desktop
        // and visible, and then from a later tick, hence the wait below.
        EXPECT_FALSE (root.IsRendering());
        root.addToDesktop (0);
        root.setVisible (true);
        const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
        for (int i = 0; i < 50 && ! root.IsRendering(); ++i)
            pump (20);
        ASSERT_TRUE (root.IsRendering());
        bool created = false;
        for (int i = 0; i < 200 && ! created; ++i)
        {
            pump (20);
            // The context is created some time after rendering is reported, so the log is read
            // again each round for up to about four seconds. Once the line has been seen, created
            // stays true whatever later lines say.
            for (const auto& line : test::readLogLines (ui->GetModuleAPI()))
                created = created || line == "Created OPENGL context";
        }
        EXPECT_TRUE (created);

        // With the power-saving flag set the countdown runs out and the server goes; the next mouse
        // move brings it back. Every framed view clears the flag, so it is set again between ticks.
        auto& main = root.GetMainComponent();
        // A mouse move sets this countdown to 600, as checked below. Starting it at 2 lets it run
        // out within the loop's two seconds or so.
        main.ExchangeActivity (2);
        for (int i = 0; i < 100 && root.IsRendering(); ++i)
        {
            main.idle = 1;
            pump (20);
        }
        EXPECT_FALSE (root.IsRendering());
        root.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 0.0f, 0.0f,
                                          0.0f, 0.0f, 0.0f, &root, &root, juce::Time::getCurrentTime(), { 5.0f, 5.0f },
                                          juce::Time::getCurrentTime(), 0, false));
        // Checked before the loop is pumped again, because the following ticks would already have
        // started counting down.
        EXPECT_EQ (main.GetActivity(), 600);
        for (int i = 0; i < 50 && ! root.IsRendering(); ++i)
            pump (20);
        EXPECT_TRUE (root.IsRendering());
        root.removeFromDesktop();
    }
}
} // namespace strumvex

namespace strumvex
{
TEST (RenderSwitchComponent, ShowingLoadsTheStartupPatchUnlessTheHostRestoredOne)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    juce::ScopedJuceInitialiser_GUI gui;
    test::ignoreXErrors();
    struct Case
    {
        const char* restored; // the patch name a host's state left, "" for none
        bool startupLoaded;
    };
    for (const Case c : { Case { "", true }, Case { "Restored", false } })
    {
        SCOPED_TRACE (c.restored);
        auto ui = makeRenderInterface();
        // The name is set before the component exists, as when a host restores its state before
        // opening the window. A name that is not empty is what holds the start-up patch back.
        ui->currentPatch.name = c.restored;
        RenderSwitchComponent root (*ui);
        root.setSize (200, 120);
        const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
        pump (300);
        EXPECT_EQ (ui->currentPatch.name, c.restored) << "nothing is queued before the window shows";
        root.addToDesktop (0);
        root.setVisible (true);
        // The first showing tick queues the start-up patch; the next one starts rendering. Then the
        // queue runs dry once the patch has loaded.
        for (int i = 0; i < 500 && ! root.IsRendering(); ++i)
            pump (20);
        ASSERT_TRUE (root.IsRendering());
        // Idleness is checked only after rendering has begun. The queue is also idle before the
        // first showing tick, so testing it earlier would pass before the start-up patch had been
        // queued at all.
        for (int i = 0; i < 1000 && ! ui->IsCommandQueueIdle(); ++i)
            pump (20);
        ASSERT_TRUE (ui->IsCommandQueueIdle());
        if (c.startupLoaded)
            EXPECT_EQ (ui->currentPatch.name, "INTRODUCTION");
        else
            EXPECT_EQ (ui->currentPatch.name, c.restored);
        root.removeFromDesktop();
    }
}
} // namespace strumvex
