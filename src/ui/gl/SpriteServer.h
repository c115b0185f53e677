#pragma once
// The drawing service the main component forwards to; the OpenGL server is its one implementation.
#include <juce_gui_basics/juce_gui_basics.h>

namespace strumvex
{
class SpriteServer
{
public:
    virtual ~SpriteServer() = default;
    virtual void AttachTo (juce::Component& component) = 0;
    virtual void Detach() = 0;
    // Message thread: the component's logical size and the native window's client area.
    virtual void SetSize (int width, int height, int clientWidth, int clientHeight) = 0;
    virtual float GetRenderScale() = 0;
    virtual bool IsAtlasFull (int atlas) = 0;
    virtual bool WasAtlasUploaded() = 0;
    virtual bool GetFrameStats (int* renderRate, int* frameRate, int* drawCalls) = 0;
    virtual bool RequestScreenshot() = 0;
};
} // namespace strumvex
