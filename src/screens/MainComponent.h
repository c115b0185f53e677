#pragma once
// The render loop the OpenGL server draws: the screen stack of the render component, fed with the
// window's mouse and keys. It reaches the window and the interface through an abstract host, so the
// screens never see the application layer above them. Until the patch rack comes, its root view shows
// the module faces of the player's occupied slots in a grid.
//
// Threads: the message thread writes the input mouse (EditInputMouse) and queues keys; the render
// thread rolls the mouse once per frame (Update) and frames the views. The input mouse and its
// per-frame consumption share one lock, so an event never lands between the snapshot and the
// consumption of the events it holds.
#include "ui/RenderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

namespace strumvex
{
class OstinelPlayer;

class MainComponentHost
{
public:
    virtual ~MainComponentHost() = default;
    // The window's command-key shortcuts; true when the key was one.
    virtual bool HandleShortcutKey (const juce::KeyPress& key) = 0;
    // Render thread: the oldest text typed into the window's text field.
    virtual bool ReadTypedText (juce::String& text) = 0;
    // Render thread: the player whose slots the root view shows; null when there is none.
    virtual OstinelPlayer* GetPlayer() = 0;
    // Render thread: false while a command (the start-up patch, say) waits or runs.
    virtual bool IsCommandQueueIdle() = 0;
    // Message thread: the OpenGL server's pixels per logical unit, 1 without a server.
    virtual float GetServerScale() = 0;
};

class MainComponent : public RenderComponent
{
public:
    MainComponent (ModuleAPI* api, MainComponentHost* host);

    int GetRedrawMode() const override { return 0; }

    // Message thread: offers the key to the window's shortcuts, then queues it for the views
    // whatever the shortcut did. Always true.
    bool HandleKey (const juce::KeyPress& key);
    // Pointer coordinates of window events are multiplied by this: the server's scale, 1 without one.
    float GetScale();

    // Message thread: changes the input mouse under the hand-over lock.
    template <typename Edit>
    void EditInputMouse (Edit&& edit)
    {
        const std::lock_guard<std::mutex> guard (mouseLock);
        edit (inputMouse);
        SetIncomingMouse (inputMouse);
    }

    // Render thread, once per frame. With rollMouse the frame's mouse is taken from the input mouse
    // and the one-shot events it delivers are consumed there (a click, a drag's end, the wheel
    // movement taken); movement and hold counters are derived. In a stable frame with an empty stack
    // the root view is opened once the command queue is idle.
    void Update (int physicalWidth, int physicalHeight, bool rollMouse, bool stable) override;
    // Render thread: clears the focused parameter and the idle flag, frames the view with this
    // frame's mouse, closes it when it asks to, and lets the player publish its modulation table.
    std::vector<Sprite>& FrameView (const Sprite& area, View* view, const KeyState& keys) override;

    MainComponentHost* GetHost() const { return host; }

private:
    MainComponentHost* host;
    std::mutex mouseLock;
    MouseState inputMouse;
};
} // namespace strumvex
