#pragma once
// The render loop the OpenGL server draws: the screen stack of the render component, fed with the
// window's keys. It reaches the window through an abstract host, so the screens never see the
// application layer above them. Until the root screens come, the stack stays empty and the server
// draws the clear background.
#include "ui/RenderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace strumvex
{
class MainComponentHost
{
public:
    virtual ~MainComponentHost() = default;
    // The window's command-key shortcuts; true when the key was one.
    virtual bool HandleShortcutKey (const juce::KeyPress& key) = 0;
    // Render thread: the oldest text typed into the window's text field.
    virtual bool ReadTypedText (juce::String& text) = 0;
};

class MainComponent : public RenderComponent
{
public:
    MainComponent (ModuleAPI* api, MainComponentHost* host);

    int GetRedrawMode() const override { return 0; }

    // Message thread: offers the key to the window's shortcuts, then queues it for the views
    // whatever the shortcut did. Always true.
    bool HandleKey (const juce::KeyPress& key);

private:
    MainComponentHost* host;
};
} // namespace strumvex
