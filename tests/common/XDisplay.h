#pragma once
// Window tests under a virtual X server.
#include <juce_core/juce_core.h>

#include <dlfcn.h>

namespace strumvex::test
{
inline bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// A bare virtual X server has no window manager, so atoms that a window manager makes (such as
// WM_PROTOCOLS) are missing and JUCE's window set-up gets X errors that Xlib's default handler turns
// into an exit. A plug-in's host installs its own handler; so do the window tests.
inline void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}
} // namespace strumvex::test
