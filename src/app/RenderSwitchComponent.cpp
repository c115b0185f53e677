/*
 * Switches the window between live drawing and a power-saving text, and passes input on to the
 * MainComponent. A 100 ms timer drives it: while the activity count is above zero and the window
 * shows, a GLServer exists; once the count runs out, the server is deleted and paint shows the
 * text. The message thread owns the server, and liveServer is the atomic copy of its pointer for
 * other callers, so it is set after the server is ready and cleared before the server goes. Typed
 * text goes from the hidden editor through a fifo, which ReadTypedText empties.
 */
#include "app/RenderSwitchComponent.h"

#include "screens/patches/WarningView.h"
#include "screens/selector/DiscoverResourcesThread.h"
#include "screens/selector/PluginBrowserView.h"
#include "screens/settings/DirectoriesView.h"
#include "screens/settings/SettingsNotice.h"

#include "app/PatchCommands.h"
#include "app/PluginCommands.h"
#include "app/SetupDedicatedAudioCommand.h"
#include "app/StrumvexInterface.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/OstinelEngine.h"
#include "settings/AppDataFolder.h"
#include "settings/PatchGraphNode.h"
#include "settings/TextConversion.h"

namespace strumvex
{
// No server is made here; that waits for a timer tick with the window showing. The timer starts
// last because its callback uses main without a null test.
RenderSwitchComponent::RenderSwitchComponent (StrumvexInterface& strumvexInterface) : ui (strumvexInterface)
{
    addAndMakeVisible (textEditor); // never given a size: it only receives typed text
    textEditor.setMultiLine (false);
    textEditor.addListener (this);
    // An opaque component must cover its whole area, which paint does by filling it with black
    // first.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    main = std::make_unique<MainComponent> (&ui.GetModuleAPI(), this);
    wireSettingsScreens();
    startTimer (100);
}

void RenderSwitchComponent::wireSettingsScreens()
{
    // The settings screens reach the one resource discovery worker, the plug-in browser and the
    // common warning dialog through these.
    MotherModuleAPI* api = &ui.GetModuleAPI();
    // The run number is unsigned in the worker and signed in the host; discoveryDone casts it
    // back, so the same number returns to the worker.
    settingsHost.requestDiscovery = [api] { return (int64_t) DiscoverResourcesThread::Shared().Start (*api); };
    settingsHost.discoveryDone = [] (int64_t run) { return DiscoverResourcesThread::Shared().IsRunFinished ((uint64_t) run); };
    // The maker is process-wide: the newest window's engine serves it, and a closed window's none.
    OstinelEngine* engine = &ui.GetEngine().GetOstinelEngine();
    // Expires together with this component, so the maker below can tell that its engine pointer
    // must no longer be used.
    std::weak_ptr<bool> open = alive;
    // clang-format off
    DirectoriesView::SetPluginBrowserMaker ([engine, open] (ModuleAPI* moduleApi, RenderComponentInterface*) -> View*
                                           { return open.expired() ? nullptr : new PluginBrowserView (moduleApi, *engine); });
    // Captures nothing of this window, so it stays usable after the window has closed.
    SetNoticeMaker ([] (ModuleAPI* moduleApi, RenderComponentInterface* loop, const std::string& text) -> View*
                    { return new WarningView (moduleApi, loop, text); });
    // clang-format on
}

// The order matters. The timer stops first so that no new server is made, and liveServer is
// cleared so that a screenshot request finds none. The server was given a pointer to main, so it
// is detached before main is destroyed, yet the object itself lives until main is gone. Moving it
// into a local makes the member null meanwhile, so GetServerScale answers 1 if it is called during
// that time.
RenderSwitchComponent::~RenderSwitchComponent()
{
    stopTimer();
    liveServer.store (nullptr);
    auto going = std::move (server);
    if (going != nullptr)
        going->Detach();
    main.reset();
    going.reset();
    textEditor.removeListener (this);
}

// Deletes the server without touching the activity count, so the next tick with activity left and
// the window showing makes a new one.
void RenderSwitchComponent::DropServer()
{
    liveServer.store (nullptr);
    server.reset();
}

void RenderSwitchComponent::timerCallback()
{
    // A plug-in's host may still be restoring its state: the first tick waits a second.
    if (firstTick && ui.GetWrapperType() != juce::AudioProcessor::wrapperType_Standalone
        && juce::Time::currentTimeMillis() - ui.GetStartTime() < 1000)
        return;
    // Comes before the visibility tests, so the time limit of the quit question also runs while
    // the window is hidden.
    watchQuit();
    if (main->idle != 0)
        main->DecrementActivity();
    // The first tick that finds the window showing only queues the start-up patch; the server is
    // made on a later tick at the earliest. Until the window shows, firstTick stays set.
    if (firstTick)
    {
        if (! isShowing())
            return;
        firstTick = false;
        queueStartupPatch();
        return;
    }
    if (! isShowing())
        return;
    restoreKeyboardFocus();
    if (main->GetActivity() > 0 && server == nullptr)
    {
        server = std::make_unique<GLServer> (&ui.GetModuleAPI(), main.get(), this, &ui.displayInfo);
        server->SetSize (getWidth(), getHeight(), getWidth(), getHeight());
        server->AttachTo (*this);
        // Published after the size is set and the server is attached, so RequestScreenshot cannot
        // reach one that is half set up.
        liveServer.store (server.get());
        juce::Desktop::setScreenSaverEnabled (false);
        grabKeyboardFocus();
        return;
    }
    if (main->GetActivity() <= 0 && server != nullptr)
    {
        // Cleared first, so that a request arriving now gets false instead of a pointer to a
        // deleted server.
        liveServer.store (nullptr);
        server.reset();
        // With the server gone, paint has to run once to put up the power-saving text.
        repaint();
    }
}

// The test with true also counts child components, so the hidden text editor keeps the focus while
// text is being typed.
void RenderSwitchComponent::restoreKeyboardFocus()
{
    // A dialog that closed leaves its window active with the focus on the window itself (or nowhere),
    // so the keys would stop reaching the screens until the window is clicked.
    if (hasKeyboardFocus (true) || isCurrentlyBlockedByAnotherModalComponent())
        return;
    // When another program's window is active, the focus is left there.
    auto* peer = getPeer();
    if (peer == nullptr || ! peer->isFocused())
        return;
    // A component inside the window that holds the focus keeps it; only the window itself or no
    // component at all counts as lost focus.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || focused == getTopLevelComponent())
        grabKeyboardFocus();
}

// The timer calls this once, on the first visible tick, so a start-up patch that is kept away then
// is not tried again by later ticks.
void RenderSwitchComponent::queueStartupPatch()
{
    // A patch restored by the host, or commands still waiting, keep the start-up patch away. The
    // queue is asked first: while it is idle no loading thread writes the patch name.
    if (! startupPending || ! ui.IsCommandQueueIdle() || ! ui.currentPatch.name.empty())
        return;
    // Queued ahead of the patch, and only when the engine has no dedicated input device yet.
    if (ui.GetEngine().GetDedicatedInputDeviceName().isEmpty())
        ui.QueueCommand (new SetupDedicatedAudioCommand());
    ui.QueueCommand (new LoadPatchCommand ("STARTUP"));
    startupPending = false;
}

void RenderSwitchComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    // The text belongs to the state without activity; before the first server exists the area is
    // plain black. main can be null while the destructor runs.
    if (main != nullptr && main->GetActivity() <= 0)
    {
        g.setColour (juce::Colour (0xff808080));
        g.drawText ("Power saving... FARVANE sending notes...", getLocalBounds(), juce::Justification::centred, true);
    }
}

void RenderSwitchComponent::resized()
{
    // A server made later takes the component's size when it is created, so nothing has to be
    // remembered here.
    if (server == nullptr)
        return;
    // Both stay 0 while the component is not on a window.
    int w = 0, h = 0;
    if (auto* peer = getPeer())
    {
        // The second pair is the window's size in physical pixels: a width of 800 at a scale of
        // 1.5 gives 1200.
        const double scale = peer->getPlatformScaleFactor();
        w = juce::roundToInt (peer->getBounds().getWidth() * scale);
        h = juce::roundToInt (peer->getBounds().getHeight() * scale);
    }
    server->SetSize (getWidth(), getHeight(), w, h);
    server->Wake();
}

void RenderSwitchComponent::wakeServer()
{
    // Input shows at the full frame pace, however long the window was idle before.
    if (server != nullptr)
        server->Wake();
}

void RenderSwitchComponent::mouseMove (const juce::MouseEvent& e)
{
    wakeServer();
    // Done before the input test, so moving the mouse ends power saving even while main refuses
    // input. Of the mouse handlers, this one alone raises the activity count.
    main->ExchangeActivity (600);
    if (! main->AcceptsInput())
        return;
    // Positions are scaled to main's units and cut to whole numbers: 10.6 at a scale of 1.5 is
    // 15.9 and arrives as 15.
    const float scale = main->GetScale();
    main->MouseMoved ((int32_t) (e.position.x * scale), (int32_t) (e.position.y * scale));
}

// Only the button is passed on; the position reached main with the preceding mouseMove.
void RenderSwitchComponent::mouseDown (const juce::MouseEvent& e)
{
    wakeServer();
    if (main->AcceptsInput())
        main->MousePressed (e.mods.isRightButtonDown());
}

void RenderSwitchComponent::mouseDrag (const juce::MouseEvent& e)
{
    wakeServer();
    // JUCE reports a drag for the slightest movement while a button is down; this test keeps the
    // tremble of a plain click from counting as one.
    if (! main->AcceptsInput() || ! e.mouseWasDraggedSinceMouseDown())
        return;
    const float scale = main->GetScale();
    // The distance is measured from the point of the press, not from the last event: 10 to the
    // right at a scale of 2 arrives as 20, however many events came between.
    const auto offset = e.getOffsetFromDragStart();
    main->MouseDragged ((int32_t) ((float) offset.x * scale), (int32_t) ((float) offset.y * scale));
}

void RenderSwitchComponent::mouseUp (const juce::MouseEvent& e)
{
    wakeServer();
    // JUCE still lists the released button in the event's modifiers, so the right button can be
    // recognised here.
    if (main->AcceptsInput())
        main->MouseReleased (e.mods.isRightButtonDown());
}

void RenderSwitchComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    wakeServer();
    if (main->AcceptsInput())
        main->MouseWheel (wheel.deltaX, wheel.deltaY);
}

// Keys go to main without the AcceptsInput test of the mouse handlers. The result tells JUCE
// whether the key was used; false offers it to the parent components.
bool RenderSwitchComponent::keyPressed (const juce::KeyPress& key)
{
    wakeServer();
    return main->KeyPressed (key);
}

bool RenderSwitchComponent::HandleShortcutKey (const juce::KeyPress& key)
{
    // The modifiers must match exactly, so command with shift and S is no shortcut; a mouse button
    // held down makes no difference.
    if (key.getModifiers().withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::commandModifier))
    {
        switch (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()))
        {
            case ',':
                // Opened later on the message thread; only the standalone program has the dialog.
                if (ui.audioSettingsOpener != nullptr)
                    juce::MessageManager::callAsync (ui.audioSettingsOpener);
                // The key counts as used even when there is no dialog to open.
                return true;
            case 'L': ui.QueueCommand (new LoadPatchCommand ({})); return true;
            case 'N': ui.QueueCommand (new ClearPatchCommand()); return true;
            case 'Q': RequestQuit(); return true;
            case 'S': ui.QueueCommand (new SavePatchCommand ({})); return true;
            default: break;
        }
    }
    // F1 gives 0 and F12 gives 11, the index into the list of recordings. Modifiers are not looked
    // at, and the key is used up even when no recording has that index.
    const int functionKey = key.getKeyCode() - juce::KeyPress::F1Key;
    if (functionKey >= 0 && key.getKeyCode() <= juce::KeyPress::F12Key)
    {
        playRecording (functionKey);
        return true;
    }
    return false;
}

void RenderSwitchComponent::RequestQuit()
{
    if (ui.GetWrapperType() != juce::AudioProcessor::wrapperType_Standalone)
        return;
    // The question is drawn by the server, so without one, or with the window hidden, nobody could
    // answer it and the program quits directly.
    if (server != nullptr && isShowing())
    {
        main->AskBeforeQuitting();
        quitWatched = true;
        quitAskedAt = juce::Time::getMillisecondCounter();
    }
    else
        QuitProgram();
}

// Ends the watch once the question is no longer pending; one left unanswered for
// quitQuestionWaitMs counts as a yes.
void RenderSwitchComponent::watchQuit()
{
    if (! quitWatched)
        return;
    if (! main->IsQuitPending())
        quitWatched = false;
    else if (juce::Time::getMillisecondCounter() - quitAskedAt >= (juce::uint32) quitQuestionWaitMs)
    {
        quitWatched = false;
        QuitProgram();
    }
}

void RenderSwitchComponent::QuitProgram()
{
    if (ui.GetWrapperType() != juce::AudioProcessor::wrapperType_Standalone)
        return;
    // Posted rather than called, so the key press or timer tick that asked for it returns before
    // the shutdown begins.
    juce::MessageManager::callAsync ([] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}

// The order decides which function key plays what: wav files come first, then mp3, then aif. With
// two wav files and one mp3, F3 plays the mp3. Subfolders are not searched.
juce::Array<juce::File> RenderSwitchComponent::ListRecordings (const juce::File& folder)
{
    juce::Array<juce::File> files;
    for (const char* pattern : { "*.wav", "*.mp3", "*.aif" })
        files.addArray (folder.findChildFiles (juce::File::findFiles, false, pattern));
    return files;
}

void RenderSwitchComponent::playRecording (int index)
{
    const std::string folder = GetAppDataPath ("Recordings");
    if (folder.empty())
        return;
    const auto files = ListRecordings (juce::File (ToJuceString (folder)));
    // A function key beyond the last recording does nothing, without a message.
    if (index >= files.size())
        return;
    auto& engine = ui.GetEngine();
    auto& ostinel = engine.GetOstinelEngine();
    const auto& file = files[index];
    auto& input = ui.GetExternalAudioSystem();
    const bool playing = input.SetInputFile (file);
    // The transport starts after the file is set, and it starts even when the file could not be
    // played.
    ostinel.StartTransport();
    // A file that cannot be played says why in the log and on screen, where it is named without its folder.
    if (! playing)
    {
        ui.GetModuleAPI().PostAlert (ToUtf8 (input.GetLastError().replace (file.getFullPathName(), file.getFileName())));
        return;
    }
    // The log says which recording plays (the play switch and the tracker show it), and why it may not be heard.
    ostinel.BroadcastMessage (0, "Playing recording " + file.getFileName() + " as the input");
    if (engine.GetSampleRate() <= 0)
        ostinel.BroadcastMessage (1, "No audio device is running: the recording is heard once one is (AUDIO DEVICES)");
    else if (const auto device = engine.GetDedicatedInputDeviceName(); device.isNotEmpty())
        ostinel.BroadcastMessage (1, "The tracker listens to the dedicated input device " + device + ", not to the recording");
}

// One suitable file is enough to accept the whole drag, so filesDropped can also receive files
// that would not pass here alone.
bool RenderSwitchComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
    {
        const auto extension = juce::File (path).getFileExtension().toLowerCase();
        if (extension == ".patch" || extension == ".opatch" || extension == ".lua" || extension == ".zip")
            return true;
        if (ui.GetModuleAPI().IsImportableFile (path.toStdString()))
            return true;
    }
    return false;
}

// Files are handled one by one: patches replace what is loaded, and the others are queued for the
// plug-in place given by dropSlot and dropChild.
void RenderSwitchComponent::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        const juce::File file (path);
        const auto extension = file.getFileExtension().toLowerCase();
        if (extension == ".patch" || extension == ".opatch")
        {
            // Dropped by the user, so it may lie outside the patches folder like a chosen file.
            ui.QueueCommand (new LoadPatchCommand (file.getFullPathName().toStdString(), PatchNameSource::pickedByUser));
            continue;
        }
        auto& api = ui.GetModuleAPI();
        // Stays null when the slot has no record or its parent is not in the graph; the file is
        // then passed over.
        PatchGraphNode* child = nullptr;
        {
            // The graph is the player's: patch loading changes it under the same lock.
            juce::CriticalSection none;
            juce::CriticalSection* lock = api.GetPlayerLock();
            // The guard needs a lock object in either case, so the local one, which no other
            // thread knows, takes the place of a missing player lock.
            const juce::ScopedLock guard (lock != nullptr ? *lock : none);
            const PluginSlotRecord* slot = api.GetPluginSlot (dropSlot);
            PatchGraphNode* chain = slot != nullptr ? PatchGraphNode::FindParent (api.GetPatchGraph(), slot->instanceId.load())
                                                    : nullptr;
            if (chain != nullptr)
            {
                // With dropChild at 2, fewer than three children means the place must be created
                // before it can be indexed.
                if (chain->children.size() < (size_t) dropChild + 1)
                    chain->EnsureChild (dropChild);
                child = &chain->children[(size_t) dropChild];
            }
        }
        if (child != nullptr)
            ui.QueueCommand (new LoadPluginCommand (child, file.getFullPathName(), true));
    }
}

void RenderSwitchComponent::showKeyboardHere (const juce::String& text)
{
    // Set without a change notice, so textEditorTextChanged does not queue this text as if it had
    // been typed.
    textEditor.setText (text, false);
    textEditor.grabKeyboardFocus();
    juce::String dropped[typedTextCapacity];
    // Empties the fifo of text from an earlier entry, so the first text read afterwards is the new
    // starting text.
    while (typedText.pop (dropped, typedTextCapacity) > 0)
    {
    }
    typedText.pushDroppingOldest (text);
}

void RenderSwitchComponent::ShowKeyboard (const std::string& text)
{
    const juce::String shown = ToJuceString (text);
    // The message thread does the work directly; waiting here for its own posted call would block
    // until the time limit.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        showKeyboardHere (shown);
        return;
    }
    // Shared with the posted call, because this function may give up waiting and return before
    // that call signals the event.
    auto done = std::make_shared<juce::WaitableEvent>();
    // The component goes on the message thread, where the posted call runs.
    std::weak_ptr<bool> open = alive;
    juce::MessageManager::callAsync ([this, open, shown, done] {
        if (! open.expired())
            showKeyboardHere (shown);
        done->signal();
    });
    // The wait has a limit, so this thread gets free again even if the message thread is itself
    // waiting for it.
    done->wait (showKeyboardWaitMs);
}

bool RenderSwitchComponent::RequestScreenshot()
{
    // Read once into a local, so the null test and the call use the same pointer.
    GLServer* live = liveServer.load();
    return live != nullptr && live->RequestScreenshot();
}

bool RenderSwitchComponent::HasRenderedFrame()
{
    // The three numbers are thrown away; what counts is whether main has statistics to give.
    int32_t rate = 0, fps = 0, calls = 0;
    return liveServer.load() != nullptr && main->GetFrameStatistics (rate, fps, calls);
}

DisplayInfo* RenderSwitchComponent::GetWindowMetrics()
{
    return &ui.displayInfo;
}

bool RenderSwitchComponent::ReadTypedText (juce::String& text)
{
    // Takes one entry per call and gives false when none waits. An entry is the editor's whole
    // text after a change, not a single letter, so losing the oldest ones in a full fifo still
    // leaves the newest text.
    return typedText.pop (&text, 1) == 1;
}

OstinelPlayer* RenderSwitchComponent::GetPlayer()
{
    return ui.GetPlayer();
}

bool RenderSwitchComponent::IsCommandQueueIdle()
{
    return ui.IsCommandQueueIdle();
}

float RenderSwitchComponent::GetServerScale()
{
    return server != nullptr ? server->GetRenderScale() : 1.0f;
}

void RenderSwitchComponent::textEditorTextChanged (juce::TextEditor& editor)
{
    wakeServer();
    typedText.pushDroppingOldest (editor.getText());
}

void RenderSwitchComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    wakeServer();
    // The line break at the end tells the reader that the entry was finished with return.
    typedText.pushDroppingOldest (editor.getText() + "\n");
    editor.clear();
    // Takes the focus back from the editor, so that the following keys reach keyPressed again.
    grabKeyboardFocus();
}
} // namespace strumvex
