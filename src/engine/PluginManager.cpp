/*
 * Swaps, runs and shows the processor of one host slot. A load first builds the new processor
 * through CreateVST; only when that has succeeded does install prepare it and exchange it into the
 * atomic pointer, so a failed load leaves the slot as it was. Audio calls and state loads work on
 * a counted reference of their own. The replaced processor goes to an engine's retired list, or to
 * the slot's stopped list when no engine is known. A window holds the processor it was built for,
 * which ShowPluginWindow compares with the current one.
 */
#include "engine/PluginManager.h"

#include "engine/OstinelEngine.h"
#include "modules/framework/hosting/JUCEVSTHostProcessor.h"

#include <algorithm>

namespace strumvex
{
PluginManager::PluginManager() = default;

PluginManager::~PluginManager()
{
    // The window goes first: its destructor writes into this manager, and its editor should be
    // gone before the processor stops.
    ClosePluginWindow();
    if (auto current = processor.exchange (nullptr))
        current->Stop();
}

void PluginManager::SetEngine (OstinelEngine* e)
{
    engine.store (e);
}

std::shared_ptr<VSTHostProcessor> PluginManager::install (std::shared_ptr<VSTHostProcessor> newProcessor,
                                                          OstinelEngine* retireTo)
{
    // Prepared here, on the loading thread, when the engine's rate is known: the audio thread then
    // only runs it.
    if (newProcessor != nullptr && retireTo != nullptr)
        PrepareHostProcessor (*newProcessor, retireTo->GetSampleRate(), OstinelEngine::blockSize);
    // Blocks that start after this exchange get the new processor; one already running finishes on
    // the old.
    auto old = processor.exchange (std::move (newProcessor));
    if (old != nullptr)
    {
        // Null only when SetProcessor runs on a slot without an engine; LoadPlugin puts its owner
        // in that place.
        if (retireTo != nullptr)
            retireTo->RetireProcessor (std::move (old));
        else
            keepStopped (std::move (old));
    }
    // Read afresh, so when two installs overlap this may be the other one's processor.
    return processor.load();
}

void PluginManager::keepStopped (std::shared_ptr<VSTHostProcessor> old)
{
    // No engine to hand it to: stopped and kept, so that a block still running it does not hold the
    // last reference; let go here once only this list holds it (no block can take it again).
    old->Stop();
    const std::lock_guard<std::mutex> held (stoppedLock);
    // The sweep runs before the push, so the processor stopped just now is not freed in this call.
    // An entry that a block or a window still holds counts 2 and stays; once they let go it counts
    // 1 and the next replacement drops it.
    stopped.erase (std::remove_if (stopped.begin(), stopped.end(), [] (const auto& p) { return p.use_count() == 1; }),
                   stopped.end());
    stopped.push_back (std::move (old));
}

std::shared_ptr<VSTHostProcessor> PluginManager::SetProcessor (std::shared_ptr<VSTHostProcessor> newProcessor)
{
    return install (std::move (newProcessor), engine.load());
}

juce::String PluginManager::LoadPlugin (ModuleAPI& api, OstinelEngine& owner, const juce::PluginDescription& description,
                                        const LoadData& loadData, PluginHostID host, ResourceOrigin origin)
{
    if (! IsValidPluginHost (host))
        return "Host " + juce::String (host) + " does not exist";
    // Cleared on the returns below and when CreateVST throws; otherwise IsLoading would go on
    // reporting a load.
    loading.exchange (1);
    juce::String error;
    std::shared_ptr<VSTHostProcessor> created;
    try
    {
        created = CreateVST (api, owner, description, loadData, host, error, origin);
    }
    catch (...)
    {
        loading.exchange (0);
        throw;
    }

    if (error.isNotEmpty())
    {
        // A processor that came back all the same may hold an external instance: it goes to the
        // message thread with the other retired processors instead of dying on this thread.
        if (created != nullptr)
            owner.RetireProcessor (std::move (created));
        loading.exchange (0);
        return error;
    }
    if (created != nullptr)
    {
        // Before SetEngine has been called the owner serves, so the new processor can still be
        // prepared and the old one retired.
        OstinelEngine* retireTo = engine.load();
        install (std::move (created), retireTo != nullptr ? retireTo : &owner);
        loading.exchange (0);
        return {};
    }
    // Null without a message, as CreateVST returns for a "Nam:" file that does not exist.
    loading.exchange (0);
    if (description.fileOrIdentifier.isNotEmpty())
        return "Plugin " + description.fileOrIdentifier + " could not be loaded";
    if (description.name.isNotEmpty())
        return "Plugin " + description.name + " could not be loaded";
    return "Plugin could not be loaded";
}

juce::String PluginManager::LoadPluginState (const LoadData& state)
{
    const auto current = processor.load();
    if (current == nullptr)
        return "No plugin for loading state";
    // The local reference keeps the processor alive through Load, even if another thread replaces
    // it meanwhile; the state then goes to the replaced one.
    return current->Load (state) ? juce::String() : juce::String ("Could not load plugin state");
}

OstinelFrame* PluginManager::Process (AudioBus& bus, int, int sampleRate, OstinelFrame* frame, const uint8_t* context)
{
    const auto current = processor.load();
    if (current == nullptr)
        return nullptr;
    return ProcessHostBlock (*current, bus, frame, context, sampleRate);
}

bool PluginManager::NeedsStringAudio (int)
{
    const auto current = processor.load();
    return current != nullptr && current->NeedsStringAudio();
}

bool PluginManager::AcceptsStringAudio (int)
{
    const auto current = processor.load();
    return current != nullptr && current->AcceptsStringAudio();
}

bool PluginManager::AcceptsDeepBuffer (int)
{
    const auto current = processor.load();
    return current != nullptr && current->AcceptsDeepBuffer();
}

juce::Rectangle<int> PluginManager::DockedWindowBounds (int displayWidth, int displayHeight, float scale, bool flagA, bool flagB)
{
    // flagB wins when both flags are set.
    const float share = flagB ? 0.87f : (flagA ? 0.915f : 0.5f);
    const int h = (int) (share * (float) displayHeight);
    const int scaledWidth = (int) ((float) h * scale);
    int width = scaledWidth, height = h;
    // scale is width over height. On 1920 x 1080 with scale 2 and no flags, h is 540 and the width
    // 1080, placed at (420, 540). On 1000 x 1000 with scale 4 the wanted 2000 does not fit, so the
    // width becomes 1000, the height 250 and the position (0, 750).
    if (! ((float) displayWidth > (float) h * scale))
    {
        width = displayWidth;
        height = (int) ((float) displayWidth / scale);
    }
    return { (displayWidth - width) / 2, displayHeight - height, width, height };
}

void PluginManager::ShowPluginWindow (float scale, bool flagA, bool flagB)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto current = processor.load();
    if (current == nullptr)
        return;
    if (window != nullptr)
    {
        auto* existing = static_cast<VSTPluginWindow*> (window);
        // A window still showing the editor of a replaced processor makes way for the new one.
        if (existing->GetShownProcessor() == current.get())
        {
            // The open window keeps the scale and flags it was made with; new ones count only
            // after it has been closed.
            if (window->isShowing())
                window->toFront (true);
            return;
        }
        ClosePluginWindow();
    }
    if (! current->HasEditor())
        return;
    if (scale > 0.0f)
    {
        window = new VSTPluginWindow (this, {}, scale, flagA, flagB);
        window->setVisible (true);
        window->setAlwaysOnTop (true);
    }
    else
        window = new VSTPluginWindow (windowPosition.x, windowPosition.y, this, {});
}

void PluginManager::ClosePluginWindow()
{
    delete window; // its destructor clears the pointer
    window = nullptr;
}

PluginManager::VSTPluginWindow::VSTPluginWindow (PluginManager* owner, const juce::String& title, float scale, bool flagA,
                                                 bool flagB)
    : juce::DocumentWindow (title, juce::Colours::white, 0, true), manager (owner), shown (owner->processor.load())
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    int width = 400, height = 300;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        width = display->userArea.getWidth();
        height = display->userArea.getHeight();
    }
    setBounds (DockedWindowBounds (width, height, scale, flagA, flagB));
    // The false keeps the docked bounds: the editor is fitted to the window, not the window to the
    // editor.
    if (auto* hosted = dynamic_cast<JUCEVSTHostProcessor*> (shown.get()))
        if (auto* editor = hosted->CreateEditor())
            setContentOwned (editor, false);
}

PluginManager::VSTPluginWindow::VSTPluginWindow (int x, int y, PluginManager* owner, const juce::String& title)
    : juce::DocumentWindow (title, juce::Colours::white, juce::DocumentWindow::closeButton, true),
      manager (owner),
      shown (owner->processor.load())
{
    auto* hosted = dynamic_cast<JUCEVSTHostProcessor*> (shown.get());
    auto* editor = hosted != nullptr ? hosted->CreateEditor() : nullptr;
    // Without an editor the window stays empty and is not made visible.
    if (editor == nullptr)
        return;
    setUsingNativeTitleBar (true);
    const bool resizable = editor->isResizable();
    setContentOwned (editor, true);
    setResizable (resizable, false);
    setTopLeftPosition (x, y);
    setVisible (true);
}

PluginManager::VSTPluginWindow::~VSTPluginWindow()
{
    manager->windowPosition = getPosition();
    // Deletes the editor while shown still holds its processor; members are released only after
    // this body.
    clearContentComponent();
    if (manager->window == this)
        manager->window = nullptr;
}

void PluginManager::VSTPluginWindow::closeButtonPressed()
{
    // The destructor clears the manager's pointer, so nothing may touch this object afterwards.
    delete this;
}
} // namespace strumvex
