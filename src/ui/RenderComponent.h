#pragma once
// The part of the interface's frame loop that every window shares: the screen stack of views with its
// open and close queues (a base view and at most one overlay), the frame counter, the mouse and key
// hand-over from the message thread, the palette, two scrollers, the activity countdown that keeps
// the OpenGL server alive, and the fragment sources of bitmap effects. The main component derives
// from it and supplies the root screens and the framing of each view.
//
// Threads: the lists, the frame counter and the frame mouse belong to the render thread. The message
// thread writes the key queue (one writer, one reader; a short lock, because a full queue drops its
// oldest key from the writer's side), the incoming mouse (a seqlock record,
// so the frame never sees half of an event) and the activity countdown (atomic).
#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/drawing/Canvas2Style.h"
#include "modules/framework/drawing/KeyState.h"
#include "modules/framework/drawing/MouseState.h"
#include "modules/framework/drawing/Sprite.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/modulation/SeqlockRecord.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace strumvex
{
class ModuleAPI;
class View;

class RenderComponent : public RenderComponentInterface
{
public:
    static constexpr int keyQueueSize = 100;
    static constexpr int32_t initialActivity = 1000;
    static constexpr int paletteSize = 13;

    // The opening of an effect program's fragment shader: its declarations and the start of main.
    // The effect's body follows and "}\n" closes it.
    static const char* const effectPrelude;
    // The fragment shader of plain bitmap sprites, used for effects without a body.
    static const char* const defaultBitmapSource;

    explicit RenderComponent (ModuleAPI* api);
    ~RenderComponent() override;
    RenderComponent (const RenderComponent&) = delete;
    RenderComponent& operator= (const RenderComponent&) = delete;

    // Screen stack, render thread.
    size_t GetViewCount() const { return stack.size(); }
    size_t GetOpenQueueCount() const { return openQueue.size(); }
    size_t GetCloseQueueCount() const { return closeQueue.size(); }
    // The view at a stack index (0 the bottom); null outside the stack.
    View* GetView (int index);
    const View* GetView (int index) const;
    // Queues the view to open at the end of the frame (once, however often it is asked); null is ignored.
    void OpenView (View* view) override;
    // Queues the top view to close at the end of the frame. Closing a view that is not on top closes
    // every view on the stack.
    virtual void CloseView (View* view);
    virtual void CloseAllViews();
    // Once per frame after every view has been framed: releases the closed views, then pushes the
    // opened ones, dropping from the top so that at most two views stay on the stack.
    void ProcessViewQueues();

    int32_t GetFrameNumber() const override { return frameCounter; }
    // The OpenGL server calls it after each frame.
    void AdvanceFrame() { ++frameCounter; }

    // The renderer tells after every frame whether its first atlas layer ran out of room.
    virtual void SetAtlasFull (bool full) {}
    // The renderer publishes its frame figures after each frame (any thread reads them).
    void PublishFrameStatistics (int32_t renderRate, int32_t framesPerSecond, int32_t drawCalls);
    bool GetFrameStatistics (int32_t& renderRate, int32_t& framesPerSecond, int32_t& drawCalls) override;

    virtual bool AcceptsInput() { return true; }
    // Per frame, before the views are framed; the main component rolls the mouse states here.
    virtual void Update (int physicalWidth, int physicalHeight, bool rollMouse, bool stable) {}
    virtual Canvas2::Style& GetStyle();
    virtual void SetStyle (const Canvas2::Style& style) {}

    // Frames one view of the stack in the given area with this frame's mouse and keys and answers its
    // draw records; a view that asks to close is queued to close.
    virtual std::vector<Sprite>& FrameView (const Sprite& area, View* view, const KeyState& keys);
    // The mouse as this frame sees it; the OpenGL server mutes it below a view that captures it.
    MouseState& GetFrameMouse() { return frameMouse; }

    // The fragment source of an effect id: prelude, the effect's body and "}\n", or the default
    // bitmap source when the effect has no body. The effect's parameter pointer goes to parameters.
    std::string GetEffectShaderSource (int effectId, void** parameters);

    // Message thread: queues a key press for the next frame; a full queue (99 keys waiting) drops its
    // oldest key to make room. Always true.
    bool QueueKey (const Keys::KeyPress& key);
    // Render thread: moves the queued key presses, oldest first, to the end of keys.
    void TakeQueuedKeys (KeyState& keys);

    // Message thread: the pointer as the window's latest event left it.
    void SetIncomingMouse (const MouseState& mouse) { incomingMouse.Store (mouse); }
    // Any thread: a whole copy of the incoming mouse.
    MouseState LoadIncomingMouse() const { return incomingMouse.Load(); }

    // Message thread: the editor's root component sets the countdown on mouse movement and counts it
    // down while the interface is idle; each answers the value before the change.
    int32_t ExchangeActivity (int32_t value) { return activityCountdown.exchange (value); }
    int32_t DecrementActivity() { return activityCountdown.fetch_sub (1); }
    int32_t GetActivity() const { return activityCountdown.load(); }

    std::array<uint32_t, paletteSize> palette;
    ModuleAPI* api;
    uint8_t idle = 0;
    OstinelModule::Scroller scroller1, scroller2;

protected:
    MouseState frameMouse;
    MouseState previousMouse;

private:
    std::vector<View*> stack, openQueue, closeQueue;
    int32_t frameCounter = 0;
    std::atomic<int32_t> activityCountdown { initialActivity };
    std::atomic<bool> hasFrameStatistics { false };
    std::atomic<int32_t> statRenderRate { 0 }, statFramesPerSecond { 0 }, statDrawCalls { 0 };
    SeqlockRecord<MouseState> incomingMouse;
    juce::SpinLock keyLock;
    juce::AbstractFifo keyFifo { keyQueueSize };
    std::array<Keys::KeyPress, keyQueueSize> keyBuffer {};
};
} // namespace strumvex
