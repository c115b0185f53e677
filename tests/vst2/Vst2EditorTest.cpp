// The VST 2 plug-in's editor in a host's X window: effEditOpen puts it into the window, effEditGetRect
// reports its size, effEditClose takes it out again.
#include "Vst2TestHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace strumvex::test
{
namespace
{
int childWindows (Display* display, Window window)
{
    XSync (display, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return -1;
    if (children != nullptr)
        XFree (children);
    return (int) count;
}

// Lets the plug-in's own message thread and the X server catch up, asking for the editor's idle time
// as hosts do.
void idle (vst2::AEffect* effect, int milliseconds)
{
    for (int i = 0; i < milliseconds / 10; ++i)
    {
        Vst2TestHost::dispatch (effect, vst2::effEditIdle);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}
} // namespace

TEST (Vst2Editor, OpensInTheHostWindowAt800x500AndCloses)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    // A bare virtual X server has no window manager, so the atoms one makes are missing and the
    // editor's window set-up gets X errors, which Xlib's default handler turns into an exit. Hosts
    // install their own handler; so does this one.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    const Window window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 700, 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);

    {
        Vst2TestHost host (STRUMVEX_VST2_BINARY);
        auto* effect = host.open();
        ASSERT_NE (effect, nullptr) << host.error();
        ASSERT_NE (effect->flags & vst2::effFlagsHasEditor, 0);
        EXPECT_EQ (childWindows (display, window), 0);

        EXPECT_NE (Vst2TestHost::dispatch (effect, vst2::effEditOpen, 0, 0, (void*) window), 0);
        idle (effect, 500);
        vst2::ERect* rect = nullptr;
        EXPECT_NE (Vst2TestHost::dispatch (effect, vst2::effEditGetRect, 0, 0, &rect), 0);
        ASSERT_NE (rect, nullptr);
        EXPECT_EQ (rect->right - rect->left, 800);
        EXPECT_EQ (rect->bottom - rect->top, 500);
        EXPECT_EQ (childWindows (display, window), 1) << "the editor sits in the host's window";

        Vst2TestHost::dispatch (effect, vst2::effEditClose);
        idle (effect, 300);
        EXPECT_EQ (childWindows (display, window), 0) << "closing takes the editor out";
        host.close (effect);
    }
    XDestroyWindow (display, window);
    XCloseDisplay (display);
}
} // namespace strumvex::test
