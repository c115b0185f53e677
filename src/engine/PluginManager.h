#pragma once
// One host slot of the player: owns the slot's host processor, loads a new one through the processor
// factory, hands the replaced one to the engine (which destroys it on the message thread), restores
// the processor's saved state, runs it on the audio thread and shows an external plug-in's editor in
// a window of its own.
//
// Threads: Process and the three stage flags run on the audio thread; they take a counted reference
// to the processor (AtomicSharedPtr: held for the copy only) and neither allocate nor block.
// LoadPlugin, SetProcessor and LoadPluginState run on the loading threads or the message thread and
// swap the processor through the same reference, so a block that runs meanwhile keeps the old
// processor alive until it ends, and the engine's retired list keeps it until the message thread
// frees it (a slot without an engine keeps it itself, and lets it go at a later replacement or with
// the slot). Windows (ShowPluginWindow,
// ClosePluginWindow, destruction) belong to the message thread.
#include "engine/ProcessorFactory.h"
#include "modules/framework/hosting/AtomicSharedPtr.h"
#include "modules/framework/api/LoadData.h"
#include "modules/framework/modulation/PluginHostID.h"
#include "modules/framework/hosting/VSTHostProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace strumvex
{
class AudioBus;
class ModuleAPI;
class OstinelEngine;
class OstinelFrame;

class PluginManager
{
public:
    class VSTPluginWindow;

    PluginManager();
    // Stops the processor and lets it go (message thread, after the audio thread has stopped).
    ~PluginManager();
    PluginManager (const PluginManager&) = delete;
    PluginManager& operator= (const PluginManager&) = delete;

    void SetEngine (OstinelEngine* engine);
    OstinelEngine* GetEngine() const { return engine.load(); }

    // The message text of a failure, empty on success. The slot keeps its processor on failure.
    // Hosts outside 0..99 are refused.
    juce::String LoadPlugin (ModuleAPI& api, OstinelEngine& engine, const juce::PluginDescription& description,
                             const LoadData& loadData, PluginHostID host,
                             ResourceOrigin origin = ResourceOrigin::patchText);
    // Retires the current processor to the engine, installs the given one (empty empties the slot)
    // and returns a copy of it.
    std::shared_ptr<VSTHostProcessor> SetProcessor (std::shared_ptr<VSTHostProcessor> newProcessor);
    // "", "No plugin for loading state" or "Could not load plugin state".
    juce::String LoadPluginState (const LoadData& state);

    // Audio thread: one block of the slot. Null for an empty slot. A processor is prepared when it is
    // installed (the engine's rate known) or when the engine prepares; only one installed before the
    // engine ever had a rate and never prepared since is prepared on its first block.
    OstinelFrame* Process (AudioBus& bus, int blockIndex, int sampleRate, OstinelFrame* frame, const uint8_t* context);
    bool NeedsStringAudio (int host);
    bool AcceptsStringAudio (int host);
    bool AcceptsDeepBuffer (int host);

    // Message thread: shows the processor's editor; scale > 0 docks it at the bottom of the display.
    void ShowPluginWindow (float scale, bool flagA, bool flagB);
    void ClosePluginWindow();
    juce::Component* GetWindow() const { return window; }
    juce::Point<int> GetWindowPosition() const { return windowPosition; }

    // A counted reference to the current processor (any thread).
    std::shared_ptr<VSTHostProcessor> GetProcessor() const { return processor.load(); }
    bool IsLoading() const { return loading.load() != 0; }

    // The docked window's bounds on a display user area of the given size (origin not added).
    static juce::Rectangle<int> DockedWindowBounds (int displayWidth, int displayHeight, float scale, bool flagA, bool flagB);

private:
    friend class VSTPluginWindow;
    std::shared_ptr<VSTHostProcessor> install (std::shared_ptr<VSTHostProcessor> newProcessor, OstinelEngine* retireTo);
    void keepStopped (std::shared_ptr<VSTHostProcessor> old);

    // Loading threads exchange, the audio thread loads.
    AtomicSharedPtr<VSTHostProcessor> processor;
    std::atomic<OstinelEngine*> engine { nullptr };
    juce::Component* window = nullptr; // owned; message thread only
    juce::Point<int> windowPosition { 100, 100 };
    std::atomic<uint8_t> loading { 0 };
    // Processors replaced while no engine was set, until nothing else holds them (loading threads).
    std::mutex stoppedLock;
    std::vector<std::shared_ptr<VSTHostProcessor>> stopped;
};

// The desktop window of a slot's plug-in editor. It keeps the processor whose editor it shows alive
// while it is open.
class PluginManager::VSTPluginWindow : public juce::DocumentWindow
{
public:
    // Docked form: no title bar, sized from the display and the scale, at the bottom of the display.
    VSTPluginWindow (PluginManager* manager, const juce::String& title, float scale, bool flagA, bool flagB);
    // Positioned form: a native title bar with a close button, the editor's size, top-left at (x, y).
    VSTPluginWindow (int x, int y, PluginManager* manager, const juce::String& title);
    ~VSTPluginWindow() override;

    void closeButtonPressed() override;
    float getDesktopScaleFactor() const override { return 1.0f; }
    void moved() override {}
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }

    VSTHostProcessor* GetShownProcessor() const { return shown.get(); }

private:
    PluginManager* manager;
    std::shared_ptr<VSTHostProcessor> shown;
};
} // namespace strumvex
