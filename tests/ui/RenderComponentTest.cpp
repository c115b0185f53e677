/*
 * Drives a render component through its view queues, effect sources, key queue and mouse
 * hand-over, with no window involved. Views append to a shared log when they are closed or
 * released, so a test can compare both the stack and the exact order of those calls. OpenView and
 * CloseView only queue a view; the stack changes when ProcessViewQueues runs at the end of a
 * frame. The last test puts a writer thread against the frame loop to show that events cross
 * between threads whole and in order.
 */
#include "ui/RenderComponent.h"

#include "ui/View.h"

#include "UiTestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
// Writes what happens to it into a shared log: "close A", "release A".
class LoggedView : public View
{
public:
    // Keeps a reference to the log, so the log must outlive every view that writes to it.
    LoggedView (ModuleAPI* api, std::string name, std::vector<std::string>& log) : View (api, 1), name (std::move (name)), log (log) {}
    void OnClose() override { log.push_back ("close " + name); }
    void Release() override
    {
        // The entry is written first because View::Release destroys the view, and name and log
        // with it.
        log.push_back ("release " + name);
        View::Release();
    }
    bool _Draw (const Sprite&, const MouseState&, const KeyState&) override { return true; }

private:
    std::string name;
    std::vector<std::string>& log;
};

class TestRender : public RenderComponent
{
public:
    using RenderComponent::RenderComponent;
    int GetRedrawMode() const override { return 0; }
};

struct RenderFixture : ::testing::Test
{
    // The caller gets a bare pointer that nobody owns until it is passed to OpenView; from then on
    // the component releases it. A view that is made but never opened would leak.
    View* make (const char* name) { return new LoggedView (&host.api, name, log); }
    // One frame's end with these views asked to open.
    void openAtFrameEnd (std::initializer_list<View*> views)
    {
        // All views of one call form a single batch, which matters: opening b and c together gives
        // a different stack than opening them in two frames.
        for (View* v : views)
            render.OpenView (v);
        render.ProcessViewQueues();
    }
    std::vector<View*> stackOf() const
    {
        // The const overload of GetView returns pointers to const, so the cast is needed to
        // compare them with what make returned. The views themselves are not changed.
        std::vector<View*> views;
        for (int i = 0; i < (int) render.GetViewCount(); ++i)
            views.push_back (const_cast<View*> (render.GetView (i)));
        return views;
    }

    // The order of these members matters. The component takes the address of host.api, and its
    // destructor releases the remaining views, which write to the log, so host and log must be
    // built before it and destroyed after it.
    test::UiHost host;
    std::vector<std::string> log;
    TestRender render { &host.api };
};

using Log = std::vector<std::string>;

TEST_F (RenderFixture, StartsEmptyWithFullActivityAndBlackPalette)
{
    EXPECT_EQ (render.GetViewCount(), 0u);
    EXPECT_EQ (render.GetFrameNumber(), 0);
    EXPECT_EQ (render.GetActivity(), 1000);
    for (uint32_t colour : render.palette)
        EXPECT_EQ (colour, 0xff000000u);
    render.AdvanceFrame();
    EXPECT_EQ (render.GetFrameNumber(), 1);
}

TEST_F (RenderFixture, SameViewOpenedTwiceIsQueuedOnce)
{
    View* a = make ("A");
    render.OpenView (a);
    render.OpenView (a);
    // Null is ignored: after three calls the queue still holds one view.
    render.OpenView (nullptr);
    EXPECT_EQ (render.GetOpenQueueCount(), 1u);
    EXPECT_EQ (render.GetViewCount(), 0u) << "a view waits for the end of the frame";
    render.ProcessViewQueues();
    EXPECT_EQ (stackOf(), (std::vector<View*> { a }));
    EXPECT_EQ (render.GetOpenQueueCount(), 0u);
}

TEST_F (RenderFixture, ThirdViewReplacesTheTop)
{
    View* a = make ("A");
    View* b = make ("B");
    View* c = make ("C");
    openAtFrameEnd ({ a });
    openAtFrameEnd ({ b });
    // With a and b on the stack, c takes the place of b and the base stays, so [a, b] becomes [a,
    // c].
    openAtFrameEnd ({ c });
    EXPECT_EQ (stackOf(), (std::vector<View*> { a, c }));
    // A replaced view is released without OnClose, so there is no "close B" entry.
    EXPECT_EQ (log, (Log { "release B" }));
}

TEST_F (RenderFixture, TwoViewsOpenedOntoOneDropTheStacksView)
{
    View* a = make ("A");
    View* b = make ("B");
    View* c = make ("C");
    openAtFrameEnd ({ a });
    // Two views arriving together fill the whole stack, so the old base a goes as well. In the
    // test above, a single newcomer left it in place.
    openAtFrameEnd ({ b, c });
    EXPECT_EQ (stackOf(), (std::vector<View*> { b, c }));
    EXPECT_EQ (log, (Log { "release A" }));
}

TEST_F (RenderFixture, ClosingTheBaseUnderAnOverlayClosesBoth)
{
    View* a = make ("A");
    View* b = make ("B");
    openAtFrameEnd ({ a, b });
    ASSERT_EQ (render.GetViewCount(), 2u);

    // Closing the base also queues the overlay above it, which is why the next call finds b
    // already there.
    render.CloseView (a);
    render.CloseView (b); // already queued: no second OnClose
    EXPECT_EQ (render.GetCloseQueueCount(), 2u);
    EXPECT_EQ (render.GetViewCount(), 2u) << "closed views are still drawn in this frame";
    render.ProcessViewQueues();
    EXPECT_EQ (render.GetViewCount(), 0u);
    // Both views are told to close before either of them is released.
    EXPECT_EQ (log, (Log { "close A", "close B", "release A", "release B" }));
}

TEST_F (RenderFixture, ClosingTheTopLeavesTheBase)
{
    View* a = make ("A");
    View* b = make ("B");
    openAtFrameEnd ({ a, b });
    render.CloseView (b);
    render.ProcessViewQueues();
    EXPECT_EQ (stackOf(), (std::vector<View*> { a }));
    EXPECT_EQ (log, (Log { "close B", "release B" }));
}

TEST_F (RenderFixture, GetViewOutsideTheStackIsNull)
{
    render.OpenView (make ("A"));
    render.ProcessViewQueues();
    // The const reference selects the const overload of GetView, so both overloads get the same
    // bounds check.
    const RenderComponent& constRender = render;
    // With one view only index 0 is valid; 1 is the first index past the end.
    for (int index : { -1, 1, 100 })
    {
        EXPECT_EQ (render.GetView (index), nullptr) << index;
        EXPECT_EQ (constRender.GetView (index), nullptr) << index;
    }
    EXPECT_NE (render.GetView (0), nullptr);
}

// A view opened again while it is on screen or about to close is never pushed a second time or
// released twice.
TEST_F (RenderFixture, ReopeningAViewOnScreenOrClosingKeepsOneOwner)
{
    struct Case
    {
        const char* name;
        bool closeFirst;
        // Also the number of releases expected from the destructor, since each view left on the
        // stack is released once.
        size_t expectedStack;
        Log expectedLog;
    };
    const Case cases[] = {
        { "reopened on the stack", false, 2, {} },
        { "reopened while closing", true, 1, { "close B", "release B" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.clear();
        {
            // A component of its own in an inner scope, so that its destructor has run before the
            // log size is checked below.
            TestRender r { &host.api };
            View* a = make ("A");
            View* b = make ("B");
            r.OpenView (a);
            r.OpenView (b);
            r.ProcessViewQueues();
            if (c.closeFirst)
                r.CloseView (b);
            // If b is already closing, this request is dropped: b still leaves the stack and is
            // released once, leaving only a.
            r.OpenView (b);
            r.ProcessViewQueues();
            EXPECT_EQ (r.GetViewCount(), c.expectedStack);
            EXPECT_EQ (r.GetView (0), a);
            EXPECT_EQ (log, c.expectedLog);
            // Drops the entries checked so far, so that what follows counts the destructor's
            // releases alone.
            log.clear();
        }
        // The destructor releases what is left, each view once.
        EXPECT_EQ (log.size(), c.expectedStack);
    }
}

TEST_F (RenderFixture, DestructorReleasesStackAndQueuedViewsOnce)
{
    {
        TestRender r { &host.api };
        r.OpenView (make ("A"));
        r.ProcessViewQueues();
        // B stays in the open queue because the queues are not processed again, so the destructor
        // has to release queued views too.
        r.OpenView (make ("B"));
    }
    // Sorted because the order in which the destructor releases views is not part of the test.
    std::sort (log.begin(), log.end());
    EXPECT_EQ (log, (Log { "release A", "release B" }));
}

TEST_F (RenderFixture, EffectSourceWrapsTheBodyOrFallsBackToTheBitmapSource)
{
    int parameters[4] {};
    const int empty = host.api.RegisterShader ({ "", nullptr });
    const int filled = host.api.RegisterShader ({ "o = vec4(1.0);\n", parameters });

    // Starts as a non-null pointer, so that finding null afterwards proves the call wrote to it.
    void* out = &log;
    EXPECT_EQ (render.GetEffectShaderSource (empty, &out), RenderComponent::defaultBitmapSource);
    EXPECT_EQ (out, nullptr);
    // The closing brace added after the body ends the block that the prelude leaves open.
    EXPECT_EQ (render.GetEffectShaderSource (filled, &out), std::string (RenderComponent::effectPrelude) + "o = vec4(1.0);\n}\n");
    EXPECT_EQ (out, parameters);
    EXPECT_EQ (render.GetEffectShaderSource (filled + 100, &out), RenderComponent::defaultBitmapSource) << "unknown effect";
}

TEST_F (RenderFixture, AFullKeyQueueDropsItsOldestKeys)
{
    // QueueKey reports success even when it has to drop an old key. The modifiers carry i as a
    // serial number, because the key codes repeat after 26 keys; 150 keys with room for 99 leave
    // numbers 51 to 149.
    for (int i = 0; i < 150; ++i)
        EXPECT_TRUE (render.QueueKey ({ 'a' + i % 26, i, i }));
    KeyState keys;
    render.TakeQueuedKeys (keys);
    ASSERT_EQ (keys.presses.size(), 99u);
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ (keys.presses[(size_t) i].modifiers, 51 + i) << "the newest 99, oldest first";
    // Taking keys appends to the list, so a second take from an empty queue leaves the 99 as they
    // were.
    render.TakeQueuedKeys (keys);
    EXPECT_EQ (keys.presses.size(), 99u) << "taken keys are gone";
    EXPECT_TRUE (render.QueueKey ({ 27, 0, 0 }));
}

// The message thread writes keys and mouse events while the render thread frames; every mouse state
// the frame sees is one whole event, and keys arrive at most once, in order, the newest never lost
// (a full queue drops its oldest keys while the reader takes them).
TEST_F (RenderFixture, KeysAndMouseCrossThreadsWhole)
{
    constexpr int events = 20000;
    std::atomic<bool> done { false };
    std::thread messageThread ([&] {
        for (int i = 1; i <= events; ++i)
        {
            MouseState m;
            // Every field carries the same number, so a state mixed from two events would show as
            // fields that differ. Floats hold whole numbers up to 20000 exactly, so wx and wy can
            // be compared with ==.
            m.mx = m.my = m.dx = m.dy = m.timeHeld = i;
            m.wx = m.wy = (float) i;
            render.SetIncomingMouse (m);
            render.QueueKey ({ i, 0, 0 });
            render.ExchangeActivity (600);
        }
        done = true;
    });

    KeyState keys;
    int frames = 0, lastMouse = 0;
    bool whole = true, monotonic = true;
    // Waits for the last key as well as for the flag, since keys can still be queued when the
    // writer finishes.
    while (! done.load() || keys.presses.empty() || keys.presses.back().keyCode != events)
    {
        const MouseState m = render.LoadIncomingMouse();
        // Results are gathered in flags and checked after the join: an ASSERT that returned early
        // would destroy a joinable thread, which ends the program.
        whole = whole && m.my == m.mx && m.dx == m.mx && m.dy == m.mx && m.timeHeld == m.mx && m.wx == (float) m.mx
                && m.wy == (float) m.mx;
        monotonic = monotonic && m.mx >= lastMouse;
        lastMouse = m.mx;
        render.TakeQueuedKeys (keys);
        render.AdvanceFrame();
        ++frames;
    }
    messageThread.join();

    EXPECT_TRUE (whole);
    EXPECT_TRUE (monotonic);
    EXPECT_EQ (render.LoadIncomingMouse().mx, events);
    ASSERT_FALSE (keys.presses.empty());
    EXPECT_EQ (keys.presses.back().keyCode, events);
    // Gaps are allowed because a full queue drops keys; strictly rising codes rule out repeats and
    // swaps.
    for (size_t i = 1; i < keys.presses.size(); ++i)
        ASSERT_LT (keys.presses[i - 1].keyCode, keys.presses[i].keyCode) << "a key taken twice or out of order";
    EXPECT_EQ (render.GetActivity(), 600);
    EXPECT_EQ (render.GetFrameNumber(), frames);
}
} // namespace
} // namespace strumvex
