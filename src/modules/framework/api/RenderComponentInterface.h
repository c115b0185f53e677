#pragma once
// What module drawing needs of the render component that runs the frame. The UI layer implements it;
// module faces receive it with every draw call. Render thread only.
#include <cstdint>
#include <string>

namespace strumvex
{
class ModuleAPI;
struct PatchGraphNode;
class View;

class RenderComponentInterface
{
public:
    virtual ~RenderComponentInterface() = default;
    // 0 normally; 1 asks every module face to re-render all its parameter textures this frame.
    virtual int GetRedrawMode() const = 0;
    // Opens the plug-in selector that replaces or removes the module at child childIndex of a chain
    // group. The screens' render loop implements it; nothing opens without one.
    virtual void OpenPluginSelector (ModuleAPI& api, PatchGraphNode* group, int childIndex) {}
    // Queues a view to open on top of the screen stack at the end of the frame; the render component
    // owns it from here on. A face opens its pop-up lists through this.
    virtual void OpenView (View* view) = 0;
    // Makes the render loop's own view of a kind for a host slot and queues it like OpenView (kind 4:
    // the audio device settings). A render loop without such a view opens nothing.
    virtual void OpenViewOfKind (int32_t kind, int32_t host) {}
    // Frames rendered so far.
    virtual int32_t GetFrameNumber() const = 0;
    // The renderer's figures for the frame-rate readout: the render rate (frames the renderer could
    // draw per second), the frames per second and the draw calls of the last frame. False until a
    // renderer has published them.
    virtual bool GetFrameStatistics (int32_t& renderRate, int32_t& framesPerSecond, int32_t& drawCalls)
    {
        return false;
    }
    // Opens the window's text entry with a text to edit; what the user types then arrives, one text per
    // change (a confirmed one ends with a newline), through TakeTypedText. Nothing without a window.
    virtual void ShowKeyboard (const std::string& text) {}
    // The oldest typed text not yet taken; false when there is none.
    virtual bool TakeTypedText (std::string& out) { return false; }
};
} // namespace strumvex
