#pragma once
// What module drawing needs of the render component that runs the frame. The UI layer implements it;
// module faces receive it with every draw call. Render thread only.
namespace strumvex
{
class RenderComponentInterface
{
public:
    virtual ~RenderComponentInterface() = default;
    // 0 normally; 1 asks every module face to re-render all its parameter textures this frame.
    virtual int GetRedrawMode() const = 0;
};
} // namespace strumvex
