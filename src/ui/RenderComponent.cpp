/*
 * Keeps the screen stack, passes key presses between threads and builds shader text for bitmap
 * effects. Requests to open or close a view only fill queues; the stack itself changes in
 * ProcessViewQueues, so a view may ask to close in the middle of its own framing and still have
 * its draw records read afterwards. Stack and queues hold plain pointers that this class owns and
 * gives up through Release. Keys travel through a ring buffer under a spin lock, while the frame
 * figures travel through atomics.
 */
#include "ui/RenderComponent.h"

#include "modules/framework/api/ModuleAPI.h"
#include "ui/View.h"

#include <algorithm>

namespace strumvex
{
namespace
{
bool contains (const std::vector<View*>& list, const View* view)
{
    return std::find (list.begin(), list.end(), view) != list.end();
}

// Only takes the pointer out of the list; releasing the view is left to the caller.
void removeAll (std::vector<View*>& list, const View* view)
{
    list.erase (std::remove (list.begin(), list.end(), view), list.end());
}
} // namespace

const char* const RenderComponent::effectPrelude = "#version 330\n"
                                                   "precision mediump float;\n"
                                                   "in vec2 uv;\n"
                                                   "uniform sampler2D bitmapTex;\n"
                                                   "uniform vec2 r;\n"
                                                   "uniform vec2 m;\n"
                                                   "uniform float t;\n"
                                                   "uniform vec4 p;\n"
                                                   "out vec4 o;\n"
                                                   "void main()\n"
                                                   "{\n";

// Bitmap pixels are stored with red and green swapped around blue (see the sprite rasteriser's
// Pixels operation), so the program reads green, blue, red back as red, green, blue.
const char* const RenderComponent::defaultBitmapSource = "#version 330\n"
                                                         "precision mediump float;\n"
                                                         "in vec2 uv;\n"
                                                         "uniform sampler2D bitmapTex;\n"
                                                         "out vec4 color;\n"
                                                         "void main()\n"
                                                         "{\n"
                                                         "    vec4 col = texture(bitmapTex, uv);\n"
                                                         "    color = vec4(col.g, col.b, col.r, 1.0) * col.a;\n"
                                                         "}\n";

RenderComponent::RenderComponent (ModuleAPI* moduleApi) : api (moduleApi)
{
    palette.fill (0xff000000u);
    scroller1.SetLimits (-10.0, 10.0);
    scroller2.SetLimits (-10.0, 10.0);
}

RenderComponent::~RenderComponent()
{
    // Every view handed over is ours, whether it reached the stack or still waits in a queue;
    // each is released once.
    std::vector<View*> owned = stack;
    for (auto* list : { &openQueue, &closeQueue })
        for (View* v : *list)
            if (! contains (owned, v))
                owned.push_back (v);
    for (View* v : owned)
        v->Release();
}

View* RenderComponent::GetView (int index)
{
    return index >= 0 && (size_t) index < stack.size() ? stack[(size_t) index] : nullptr;
}

const View* RenderComponent::GetView (int index) const
{
    return index >= 0 && (size_t) index < stack.size() ? stack[(size_t) index] : nullptr;
}

void RenderComponent::OpenView (View* view)
{
    if (view != nullptr && ! contains (openQueue, view))
        openQueue.push_back (view);
}

// OnClose runs at once, while the release waits for ProcessViewQueues. The queue check keeps a
// second request in the same frame from calling OnClose again. Since the view is queued only after
// OnClose returns, an OnClose that calls CloseView on its own view would recurse without end.
void RenderComponent::CloseView (View* view)
{
    if (view == nullptr)
        return;
    if (stack.empty() || stack.back() != view)
    {
        // Also reached for a view that is not on the stack at all; that view is not queued itself,
        // and with an empty stack nothing happens.
        CloseAllViews();
        return;
    }
    if (! contains (closeQueue, view))
    {
        view->OnClose();
        closeQueue.push_back (view);
    }
}

void RenderComponent::CloseAllViews()
{
    for (View* v : stack)
    {
        if (! contains (closeQueue, v))
        {
            v->OnClose();
            closeQueue.push_back (v);
        }
    }
}

void RenderComponent::ProcessViewQueues()
{
    // Closing comes first so that a closed view makes room: with a base and an overlay on the
    // stack, closing the overlay and opening another leaves 1 + 1 views, and nothing has to be
    // dropped below.
    for (View* v : closeQueue)
    {
        removeAll (stack, v);
        // A released view must not be pushed afterwards.
        removeAll (openQueue, v);
        v->Release();
    }
    closeQueue.clear();

    // A view already on screen stays where it is rather than being pushed a second time.
    openQueue.erase (std::remove_if (openQueue.begin(), openQueue.end(), [this] (View* v) { return contains (stack, v); }),
                     openQueue.end());
    if (openQueue.empty())
        return;

    // Makes room before pushing. With two views on the stack and one waiting, the sum is 3, so the
    // top is released and 1 + 1 remain. Once the stack is empty, the earliest waiting views go
    // instead: of three opened at once, the last two are kept.
    while (stack.size() + openQueue.size() >= 3)
    {
        if (! stack.empty())
        {
            View* top = stack.back();
            stack.pop_back();
            top->Release();
        }
        else
        {
            View* first = openQueue.front();
            openQueue.erase (openQueue.begin());
            first->Release();
        }
    }
    stack.insert (stack.end(), openQueue.begin(), openQueue.end());
    openQueue.clear();
}

// The default style is static, so every component that does not override this method shares it,
// and a change made through the reference stays.
Canvas2::Style& RenderComponent::GetStyle()
{
    static Canvas2::Style defaultStyle;
    return defaultStyle;
}

std::string RenderComponent::GetEffectShaderSource (int effectId, void** parameters)
{
    void* data = nullptr;
    const std::string body = api != nullptr ? api->GetShader (effectId, data) : std::string();
    if (parameters != nullptr)
        *parameters = data;
    // The default source is a complete program, so it gets neither the prelude nor the closing
    // brace. The parameter pointer has already been handed over by then, and is null without an
    // API.
    if (body.empty())
        return defaultBitmapSource;
    return effectPrelude + body + "}\n";
}

bool RenderComponent::QueueKey (const Keys::KeyPress& key)
{
    const juce::SpinLock::ScopedLockType guard (keyLock);
    // The FIFO keeps one slot empty to tell full from empty, so 100 slots hold 99 keys. Advancing
    // the read side is normally the reader's job, which is why both sides take the lock.
    if (keyFifo.getFreeSpace() < 1)
        keyFifo.finishedRead (1);
    // The write is committed when scope is destroyed, after the key has been stored and before the
    // lock is released. A single slot lies in one of the two blocks, the second when the first is
    // empty.
    const auto scope = keyFifo.write (1);
    keyBuffer[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = key;
    return true;
}

void RenderComponent::TakeQueuedKeys (KeyState& keys)
{
    const juce::SpinLock::ScopedLockType guard (keyLock);
    const auto scope = keyFifo.read (keyFifo.getNumReady());
    // Visits both blocks in order, so keys that wrapped past the end of the buffer still arrive
    // oldest first; the slots are freed when scope ends.
    scope.forEach ([&] (int index) { keys.presses.push_back (keyBuffer[(size_t) index]); });
}

std::vector<Sprite>& RenderComponent::FrameView (const Sprite& area, View* view, const KeyState& keys)
{
    if (! view->Frame (area, area, frameMouse, keys))
        CloseView (view);
    return view->GetDrawRecords();
}
void RenderComponent::PublishFrameStatistics (int32_t renderRate, int32_t framesPerSecond, int32_t drawCalls)
{
    statRenderRate.store (renderRate);
    statFramesPerSecond.store (framesPerSecond);
    statDrawCalls.store (drawCalls);
    // Set last, so a reader that finds the flag true gets published figures instead of the initial
    // zeros.
    hasFrameStatistics.store (true);
}

bool RenderComponent::GetFrameStatistics (int32_t& renderRate, int32_t& framesPerSecond, int32_t& drawCalls)
{
    if (! hasFrameStatistics.load())
        return false;
    renderRate = statRenderRate.load();
    framesPerSecond = statFramesPerSecond.load();
    drawCalls = statDrawCalls.load();
    return true;
}
} // namespace strumvex
