#pragma once
// The base of every screen, panel and pop-up list. Views are immediate-mode: each frame the screen
// stack hands a view its area, the mouse and the keys, and the view appends draw records to a module
// API of its own, so its records, colour and textures never mix with another view's or a module's.
// Render thread only.
#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/drawing/KeyState.h"
#include "modules/framework/drawing/MouseState.h"
#include "modules/framework/drawing/Sprite.h"

#include <memory>
#include <vector>

namespace strumvex
{
class ModuleHostProcessor;

// The interface the screen stack holds views by; it has no behaviour of its own.
class AbstractView
{
public:
    virtual ~AbstractView() = default;
};

class View : public AbstractView
{
public:
    // api is any module API of the program: the view asks it for a fresh per-view side (host 0).
    // id is the level of the screen stack the view is made for: 0 for root screens, else 1.
    View (ModuleAPI* api, int id);
    ~View() override;
    View (const View&) = delete;
    View& operator= (const View&) = delete;

    // Destroys the view; the screen stack calls it when it drops a closed view.
    virtual void Release();
    // The host processor whose controls the view shows; null for views of no processor.
    virtual ModuleHostProcessor* GetProcessor();
    virtual ModuleAPI* GetAPI();
    // True once after construction (and after anyone sets the flag again): the renderer then
    // refreshes every texture the view's records use.
    virtual bool TakeRedrawFlag();
    // Called once by the screen stack when it queues the view for closing, before Release.
    virtual void OnClose();
    // The colour the view's later draw records carry.
    virtual void SetColor (CanvasColor colour);
    // The per-frame entry: starts the view's record list, closes on Escape without modifiers
    // (drawing nothing), else draws. False means: close this view.
    virtual bool Frame (const Sprite& area, const Sprite& scratch, const MouseState& mouse, const KeyState& keys);
    // The records appended since the last Frame began.
    virtual std::vector<Sprite>& GetDrawRecords();
    virtual int GetId();
    // True when views beneath this one should see the mouse muted.
    virtual bool CapturesMouse();
    virtual bool Draw (const Sprite& area, const Sprite& scratch, const MouseState& mouse, const KeyState& keys);
    virtual bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) = 0;

    // Records a copy of the sprite showing the texture (null for none) and returns the copy.
    Sprite DrawTexture (const Sprite& sprite, Texture* texture);
    // Records the parent's rectangle and then a curve through count (x, y) points drawn in it, a
    // point's value y placed at y * valueScale + valueOffset down the rectangle; returns the curve
    // record (the offset in its x, the scale in its y). The points stay the caller's and must stay
    // valid until the frame's records have been drawn.
    Sprite DrawCurve (const Sprite& parent, int kind, const PointF* points, int count, float thickness,
                      float valueOffset, float valueScale);

protected:
    bool redraw = true;

private:
    std::unique_ptr<ModuleAPI> viewApi;
    int id;
};
} // namespace strumvex
