/*
 * Carries each frame from Frame through Draw to the subclass's _Draw, while the records gather in
 * viewApi. Frame empties that list first, so what GetDrawRecords returns describes one frame and
 * must be used before the next one starts.
 */
#include "ui/View.h"

#include "modules/framework/drawing/Texture.h"

namespace strumvex
{
View::View (ModuleAPI* api, int id_) : viewApi (api->CreateModuleAPI()), id (id_)
{
}

View::~View() = default;

void View::Release()
{
    delete this;
}

ModuleHostProcessor* View::GetProcessor()
{
    return nullptr;
}

ModuleAPI* View::GetAPI()
{
    return viewApi.get();
}

bool View::TakeRedrawFlag()
{
    const bool was = redraw;
    redraw = false;
    return was;
}

void View::OnClose()
{
}

void View::SetColor (CanvasColor colour)
{
    viewApi->SetColor (colour);
}

bool View::Frame (const Sprite& area, const Sprite& scratch, const MouseState& mouse, const KeyState& keys)
{
    // Cleared before the Escape test, so a closing view does not leave the previous frame's
    // records behind.
    viewApi->ClearDrawRecords();
    if (keys.HasPlainEscape())
        return false;
    return Draw (area, scratch, mouse, keys);
}

std::vector<Sprite>& View::GetDrawRecords()
{
    return viewApi->GetDrawRecords();
}

int View::GetId()
{
    return id;
}

bool View::CapturesMouse()
{
    return true;
}

bool View::Draw (const Sprite& area, const Sprite&, const MouseState& mouse, const KeyState& keys)
{
    return _Draw (area, mouse, keys);
}

Sprite View::DrawTexture (const Sprite& sprite, Texture* texture)
{
    Sprite copy = sprite;
    copy.texture = texture;
    // Only a sprite of kind 0 passes its ww and hh on as the texture's size; with other kinds the
    // texture keeps the size it had.
    if (copy.kind == 0 && texture != nullptr)
        texture->SetSize (copy.ww, copy.hh);
    viewApi->AddTintedRecord (copy);
    return copy;
}

Sprite View::DrawCurve (const Sprite& parent, int kind, const PointF* points, int count, float thickness,
                        float valueOffset, float valueScale)
{
    // The curve record is built without the parent, so the rectangle has to be recorded directly
    // before it.
    viewApi->AddTintedRecord (Sprite::Sub (parent, 0.0f, 0.0f, 1.0f, 1.0f));
    Sprite curve;
    Sprite::Curve (curve, (uint8_t) kind, points, count, thickness, valueOffset, valueScale);
    viewApi->AddTintedRecord (curve);
    return curve;
}
} // namespace strumvex
