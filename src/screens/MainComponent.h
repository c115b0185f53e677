#pragma once
// The render loop the OpenGL server draws: the screen stack of the render component, fed with the
// window's mouse and keys, and the choice of the root screen whenever the stack is empty: a warning
// when the data folder cannot be written, the terms screen until this version's terms are accepted
// (the factory patches are unpacked then), else the patch rack. It reaches the window and the
// interface through an abstract host, so the screens never see the application layer above them.
//
// Threads: the window's mouse events (MouseMoved .. MouseWheel) and key presses arrive on the
// message thread; the render thread rolls the mouse once per frame (Update), chooses the root view
// and frames the views. The input mouse, the held key and the per-frame consumption of the input
// share one lock (writers: the message thread; reader and consumer: the render thread), so an event
// never lands between the snapshot and the consumption of the events it holds.
#include "ui/RenderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <mutex>
#include <string>

namespace strumvex
{
class OstinelPlayer;
class SettingsHost;
struct DisplayInfo;
class View;

class MainComponentHost
{
public:
    virtual ~MainComponentHost() = default;
    // The window's command-key shortcuts; true when the key was one.
    virtual bool HandleShortcutKey (const juce::KeyPress& key) = 0;
    // Render thread: the oldest text typed into the window's text field.
    virtual bool ReadTypedText (juce::String& text) = 0;
    // Render thread: the player whose slots the screens show; null when there is none.
    virtual OstinelPlayer* GetPlayer() = 0;
    // Render thread: false while a command (the start-up patch, say) waits or runs.
    virtual bool IsCommandQueueIdle() = 0;
    // Message thread: the OpenGL server's pixels per logical unit, 1 without a server.
    virtual float GetServerScale() = 0;
    // What the settings screens need of the interface; null where there is none (no settings screens).
    virtual SettingsHost* GetSettingsHost() { return nullptr; }
    // Any thread: quits the standalone program (posted to the message thread); nothing in a plug-in.
    virtual void QuitProgram() {}
    // Any thread: puts the text in the window's text field for editing (the typed texts before are
    // dropped); from another thread it waits for the message thread to have done it.
    virtual void ShowKeyboard (const std::string& text) {}
    // Render thread: the OpenGL server's screenshot of its next frame, and whether it has drawn a
    // frame; false without a server.
    virtual bool RequestScreenshot() { return false; }
    virtual bool HasRenderedFrame() { return false; }
    // The window's record (canvas size, pixels per inch, frames per second); null without a window.
    virtual DisplayInfo* GetWindowMetrics() { return nullptr; }
};

class MainComponent : public RenderComponent
{
public:
    // The product with its version names the terms folder; the version names the marker file.
    static constexpr const char* productWithVersion = "Strumvex 3";
    static constexpr const char* termsFolder = "EULA/Strumvex 3";
    static constexpr const char* versionText = "3.0.68";

    MainComponent (ModuleAPI* api, MainComponentHost* host);

    int GetRedrawMode() const override { return 0; }

    // Message thread: offers the key to the window's shortcuts, queues it for the views whatever the
    // shortcut did (dropping the oldest when the queue is full) and remembers it as the held key.
    // Always true.
    bool KeyPressed (const juce::KeyPress& key);
    // Message thread: true, and the held key forgotten, when the key is the held one (the same
    // modifiers and code, and the same character when both have one). A key of code 0 without
    // modifiers never matches.
    bool ReleaseHeldKey (const juce::KeyPress& key);
    Keys::KeyPress GetHeldKey();
    // Pointer coordinates of window events are multiplied by this: the server's scale, 1 without one.
    float GetScale();

    // Message thread: the window's pointer events, in pixels of the frame (already scaled).
    void MouseMoved (int x, int y);
    void MousePressed (bool rightButton);
    // The offset from the press while the pointer moves with a button held.
    void MouseDragged (int dx, int dy);
    void MouseReleased (bool rightButton);
    void MouseWheel (float dx, float dy);
    // Any thread: a copy of the live input mouse (not the frame's snapshot).
    MouseState GetInputMouseState();

    // Message thread: changes the input mouse under the hand-over lock.
    template <typename Edit>
    void EditInputMouse (Edit&& edit)
    {
        const std::lock_guard<std::mutex> guard (inputLock);
        edit (inputMouse);
        SetIncomingMouse (inputMouse);
    }

    // Render thread, once per frame. With rollMouse the frame's mouse is taken from the input mouse
    // and the one-shot events it delivers are consumed there (a click, a drag's end, the wheel
    // movement taken); movement and hold counters are derived. In a stable frame with an empty stack
    // the root view is chosen (CreateRootView, waiting for an idle command queue) and opened.
    void Update (int physicalWidth, int physicalHeight, bool rollMouse, bool stable) override;
    // Render thread: clears the focused parameter and the idle flag, frames the view with this
    // frame's mouse, closes it when it asks to, and lets the player publish its modulation table.
    std::vector<Sprite>& FrameView (const Sprite& area, View* view, const KeyState& keys) override;

    // Render thread: the screen the stack starts from. Null while waitForIdleQueue is set and a
    // command is pending. The warning when the terms folder of the data folder cannot be made or
    // written; the terms screen (after unpacking the factory patches) while this version's marker
    // file is missing there; else the rack.
    View* CreateRootView (bool waitForIdleQueue);
    // The screens by kind: 1 the preferences menu, 3 the face of host slot argument, 4 the audio
    // devices dialog (in the mode of the mounted dedicated input); null for kinds without a view here
    // (and for 1 and 4 without a settings host). The caller owns it.
    virtual View* CreateView (int kind, int argument);
    // Render thread: makes the view of a kind and opens it on top.
    void OpenViewOfKind (int32_t kind, int32_t argument) override;
    // The face of a host slot: a module host's own face (when it lets one be opened), knobs for any
    // other processor; null for an empty slot or a slot number of 0 or below. The caller owns it.
    View* CreatePluginView (int slot);

    // Render thread: a chain asks to fill or empty its child childIndex: the plug-in selector opens
    // on top of the stack for that slot.
    void OpenPluginSelector (ModuleAPI& api, PatchGraphNode* group, int childIndex) override;

    Canvas2::Style& GetStyle() override;
    void SetStyle (const Canvas2::Style& style) override;

    MainComponentHost* GetHost() const { return host; }

    // The window's text field: ShowKeyboard puts a text there for editing (nothing without a host);
    // TakeTypedText takes the oldest text typed since, false when none or without a host.
    void ShowKeyboard (const std::string& text) override;
    bool TakeTypedText (std::string& out) override;
    // The OpenGL server's next frame goes to a screenshot file; false without a server.
    bool RequestScreenshot();
    // True once the OpenGL server has drawn a frame; false without a server.
    bool HasRenderedFrame();
    // The interface's window record; null without a host.
    DisplayInfo* GetWindowMetrics();

    // Any thread: the user asked to quit. The next frame asks whether to save the patch first when a
    // rack is showing, and quits at once otherwise.
    void AskBeforeQuitting() { quitAsked.store (true); }
    // Any thread: a quit was asked and no frame has taken it up yet.
    bool IsQuitPending() const { return quitAsked.load(); }

    // Whether an atlas layer of the OpenGL server is full (only layer 0 is watched); the server
    // publishes it after every frame.
    bool IsAtlasFull (int layer) const { return layer == 0 && atlasFull.load(); }
    void SetAtlasFull (bool full) override { atlasFull.store (full); }

    // The rack shows the graph view instead of the modules view while this is set (Tab toggles it).
    bool showGraph = false;

private:
    MainComponentHost* host;
    std::mutex inputLock;
    MouseState inputMouse;
    Keys::KeyPress heldKey;
    std::atomic<bool> atlasFull { false };
    std::atomic<bool> quitAsked { false };
};
} // namespace strumvex
