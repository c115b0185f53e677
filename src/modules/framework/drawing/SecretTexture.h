/*
 * Gives the abstract texture its storage, so that a widget can be recorded once and the pool and
 * atlas packer can manage the result. Callers that know just the base class work through the
 * overrides; pool code needs this class itself, because the setters for kind, effect, pixel size
 * and cell are not virtual. The private layers() ties the lists into the bundle that the
 * WidgetRoutines functions draw into. The inline answers about changes and contained text come
 * from the colour list alone.
 */
#pragma once
// The one implementation of Texture: three draw lists, its size, kind, scale divisors and the
// atlas cell the back end gives it. Render thread only, except construction (see the id).
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/drawing/WidgetRoutines.h"

namespace strumvex
{
// The accessors added for the pool are not virtual, so they take no place in the operation table
// whose order Texture fixes. Keep further additions non-virtual for the same reason.
class SecretTexture : public Texture
{
public:
    // Unscoped with an int32_t base, so the values go into kind and through SetKind without a
    // cast.
    enum : int32_t
    {
        layered = 1,
        bitmap = 2
    };

    SecretTexture();
    ~SecretTexture() override;

    int32_t GetId() const override { return id; }
    void ResetAtlasSize() override;
    Bounds GetAtlasRect() const override;
    int32_t GetAtlasWidth() const override { return atlasW; }
    int32_t GetAtlasHeight() const override { return atlasH; }
    int GetScaleDivisorX() const override { return scaleDivisorX; }
    int GetScaleDivisorY() const override { return scaleDivisorY; }
    void SetScaleDivisor (int x, int y) override;
    // Hands out a writable list, so a caller can record commands that have no Draw operation of
    // their own; the overload below serves holders of a const texture.
    DrawList& GetLayer (int layer) override;
    const DrawList& GetLayer (int layer) const override;
    void Clear() override;
    void CopySizeFrom (const Texture& other) override;
    void SetSize (float w, float h) override;
    bool IsEmpty() const override;
    // An edit confined to the height or light list does not show in this answer.
    bool IsChanged() const override { return colour.IsChanged(); }
    bool FitsAtlasCell() const override;

    void DrawRecess (float x, float y, float w, float h) override;
    void DrawCircleButton (const char* text, const Canvas2::Style& style) override;
    void DrawButton (const char* text, bool highlighted, const Canvas2::Style& style, int alignment, int font) override;
    void DrawInsetFrame (float x, float y, float w, float h, const Canvas2::Style& style) override;
    void DrawDisplayPanel (const Canvas2::Style& style, bool pressed) override;
    void DrawLabelBox (const char* text, float grey, int alignment, const Canvas2::Style& style, bool filled, float textHeight) override;
    void DrawLabelBoxNarrow (const char* text, float grey, int count, const Canvas2::Style& style, bool filled, bool selected,
                             bool dark, float textHeight) override;
    void DrawPlainLabel (const char* text) override;
    void DrawHeader (const char* text, const Canvas2::Style& style) override;
    void DrawHeaderDefault (const char* text, const Canvas2::Style& style) override;
    void DrawKnobFace (bool lit, const Canvas2::Style& style, const char* label) override;
    void DrawRingKnob (float notUsed, float low, float high, bool dome, bool hideRange) override;
    void DrawTwoLabelKey (bool active, const Canvas2::Style& style, const char* label, const char* alternativeLabel) override;
    void DrawKnob (float value, bool showValue, const Canvas2::Style& style, const char* label, const char* valueText, int steps) override;
    void DrawSmallKnob (bool lit, const Canvas2::Style& style) override;
    void DrawSwitch (char label, bool pressed, bool enabled, const Canvas2::Style& style) override;
    void DrawSlotPanel (bool selected, const Canvas2::Style& style) override;
    void DrawFlatPanel() override;
    bool DrawTabIfEmpty (const char* text) override;
    void DrawSvg (const char* path, float x, float y, float w, float h) override;
    void DrawInstrumentLogo (int kind, float x, float y, float w, float h, float grey) override;
    void DrawArrowButton (float x, float y, float w, float h, float inset, float apex, bool flat) override;
    void DrawTitle (const char* text) override;
    void DrawColorWheel (float hue, float saturationMark, float valueMark) override;
    void DrawRectangle (const Bounds& bounds, float corner, float thickness, float grey) override;
    void DrawLightRectangle (const Bounds& bounds, float level) override;
    void DrawEllipse (const Bounds& bounds, float thickness, float grey, bool lit) override;
    // Text recorded in the height or light list is not found. LabelBox and PlainLabel put the same
    // question to the colour list to decide whether they must record again.
    bool ContainsText (const char* text) const override { return colour.ContainsText (text); }
    void DrawTextWithFont (const char* text, const Bounds& bounds, float grey, int alignment, const char* fontName) override;
    void DrawText (const char* text, const Bounds& bounds, float grey, int alignment, int font) override;
    void DrawText (const std::string& text, const Bounds& bounds, float grey, int alignment, int font) override;
    void DrawLightText (const char* text, const Bounds& bounds, float level, int alignment, int font) override;
    void DrawLine (float x1, float y1, float x2, float y2, float thickness, float grey) override;
    void DrawPolyline (std::span<const PointF> points, float thickness, float grey) override;
    void DrawHeightRectangle (const Bounds& bounds, float corner, float sx, float sy, float l0, float l1) override;
    void DrawHeightMetalBrush (const Bounds& bounds, float p, float level) override;
    void DrawCaption (const char* text, float x, float y, float w, float h, float grey) override;
    void DrawTwoColumns (const char* left, const char* right, float y, float margin) override;
    void DrawThreeColumns (const char* t1, const char* t2, const char* t3, float y, float margin) override;

    // Used by the texture pool and the atlas packer.
    int32_t GetKind() const { return kind; }
    // Stores the number unchecked, so a value other than layered or bitmap is kept as given.
    void SetKind (int32_t newKind) { kind = newKind; }
    // The effect program a bitmap texture is drawn with (0 the plain bitmap program).
    int32_t GetEffectId() const { return effectId; }
    // The parameter hides the member of the same name: this changes the effect and leaves the
    // texture's own id alone.
    void SetEffectId (int32_t id) { effectId = id; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // Changes the two sides and nothing else; the lists, the divisors and the atlas cell keep
    // their values until their own setters are called.
    void SetPixelSize (int32_t w, int32_t h)
    {
        width = w;
        height = h;
    }
    void SetAtlasRect (int32_t x, int32_t y, int32_t w, int32_t h);

private:
    // The order colour, height, light matters: the lists share one type, so a swap would still
    // compile and record relief as paint.
    TextureLayers layers() { return { colour, heightList, light }; }

    int32_t width = 0, height = 0;
    int32_t kind = layered;
    int32_t effectId = 0;
    DrawList colour, heightList, light;
    // One byte each, so a stored divisor lies between 0 and 255 although the setter takes int.
    // Starting at 1 leaves the size undivided.
    uint8_t scaleDivisorX = 1, scaleDivisorY = 1;
    // Unlike its neighbours it has no default here, so every constructor has to set it.
    int32_t id;
    // Whole numbers, while GetAtlasRect answers in the floats of Bounds. Before a cell is given,
    // the width and height read 0.
    int32_t atlasX = 0, atlasY = 0, atlasW = 0, atlasH = 0;
};
} // namespace strumvex
