#pragma once
// What module drawing needs of the render component that runs the frame. The UI layer implements it;
// module faces receive it with every draw call. Render thread only.
namespace strumvex
{
class ModuleAPI;
struct PatchGraphNode;

class RenderComponentInterface
{
public:
    virtual ~RenderComponentInterface() = default;
    // 0 normally; 1 asks every module face to re-render all its parameter textures this frame.
    virtual int GetRedrawMode() const = 0;
    // Opens the plug-in selector that replaces or removes the module at child childIndex of a chain
    // group. The screens' render loop implements it; nothing opens without one.
    virtual void OpenPluginSelector (ModuleAPI& api, PatchGraphNode* group, int childIndex) {}
};
} // namespace strumvex
