/*
 * Defines what may be asked of a recorded picture without saying how it is stored: the class has
 * no data and its operations other than the destructor are pure virtual. Recording goes through
 * the Draw operations or directly into a list from GetLayer, and queries such as IsEmpty and
 * ContainsText help a caller decide whether to record again. Sprites supply the pixel size through
 * SetSize, while drawing coordinates are fractions of the texture, so one recording serves
 * different sizes.
 */
#pragma once
// A piece of a module's face, recorded once into draw-command lists (colour, height and light
// layers) and shown every frame through a sprite. User code modules call textures through this
// table of virtual operations, so their order is fixed: add new operations only at the end.
// Used on the render thread only.
#include "modules/framework/drawing/Canvas2Style.h"
#include "modules/framework/drawing/Sprite.h"
#include "modules/framework/drawing/drawlist/DrawList.h"

#include <span>
#include <string>

namespace strumvex
{
// The trailing numbers follow the declaration order, and each overload has its own, as with
// GetLayer at 9 and 10. Changing a parameter list is as harmful as moving an entry, since a module
// built earlier would still call with the old arguments.
class Texture
{
public:
    // Virtual, so that deleting through a Texture pointer also runs the destructor of the class
    // that holds the lists.
    virtual ~Texture() = default;                           // 0
    virtual int32_t GetId() const = 0;                      // 1
    virtual void ResetAtlasSize() = 0;                      // 2
    virtual Bounds GetAtlasRect() const = 0;                // 3
    virtual int32_t GetAtlasWidth() const = 0;              // 4
    virtual int32_t GetAtlasHeight() const = 0;             // 5
    // Plain int at this level, though SecretTexture keeps the divisors in one byte each.
    virtual int GetScaleDivisorX() const = 0;               // 6
    virtual int GetScaleDivisorY() const = 0;               // 7
    virtual void SetScaleDivisor (int x, int y) = 0;        // 8
    // Numbers other than 1 and 2 are no error and mean colour, so 0 and 7 name the same list.
    virtual DrawList& GetLayer (int layer) = 0;             // 9: 2 light, 1 height, else colour
    virtual const DrawList& GetLayer (int layer) const = 0; // 10
    virtual void Clear() = 0;                               // 11
    virtual void CopySizeFrom (const Texture& other) = 0;   // 12
    // Sprite::TexturedAt and WithTextureSize call this each time they place a texture, so an
    // implementation has to cope with the same size arriving again and again.
    virtual void SetSize (float w, float h) = 0;            // 13
    virtual bool IsEmpty() const = 0;                       // 14
    virtual bool IsChanged() const = 0;                     // 15
    virtual bool FitsAtlasCell() const = 0;                 // 16

    // Widget drawing.
    // clang-format off
    virtual void DrawRecess (float x, float y, float w, float h) = 0;                                        // 17
    virtual void DrawCircleButton (const char* text, const Canvas2::Style& style) = 0;                       // 18
    virtual void DrawButton (const char* text, bool highlighted, const Canvas2::Style& style, int alignment, int font) = 0; // 19
    virtual void DrawInsetFrame (float x, float y, float w, float h, const Canvas2::Style& style) = 0;        // 20
    virtual void DrawDisplayPanel (const Canvas2::Style& style, bool pressed) = 0;                           // 21
    // clang-format on
    virtual void DrawLabelBox (const char* text, float grey, int alignment, const Canvas2::Style& style, bool filled, float textHeight) = 0; // 22
    virtual void DrawLabelBoxNarrow (const char* text, float grey, int count, const Canvas2::Style& style, bool filled,
                                     // clang-format off
                                     bool selected, bool dark, float textHeight) = 0;                        // 23
    virtual void DrawPlainLabel (const char* text) = 0;                                                      // 24
    virtual void DrawHeader (const char* text, const Canvas2::Style& style) = 0;                             // 25
    virtual void DrawHeaderDefault (const char* text, const Canvas2::Style& style) = 0;                      // 26
    virtual void DrawKnobFace (bool lit, const Canvas2::Style& style, const char* label) = 0;                // 27
    virtual void DrawRingKnob (float notUsed, float low, float high, bool dome, bool hideRange) = 0;         // 28
        // clang-format on
    virtual void DrawTwoLabelKey (bool active, const Canvas2::Style& style, const char* label, const char* alternativeLabel) = 0; // 29
    virtual void DrawKnob (float value, bool showValue, const Canvas2::Style& style, const char* label,
                           // clang-format off
                           const char* valueText, int steps) = 0;                                            // 30
    virtual void DrawSmallKnob (bool lit, const Canvas2::Style& style) = 0;                                  // 31
    // The label chooses the drawing as well as the letter: in WidgetRoutines::Switch a space or
    // '4' gives the round switch, and other characters a push button.
    virtual void DrawSwitch (char label, bool pressed, bool enabled, const Canvas2::Style& style) = 0;       // 32
    virtual void DrawSlotPanel (bool selected, const Canvas2::Style& style) = 0;                             // 33
    virtual void DrawFlatPanel() = 0;                                                                        // 34
    // The one Draw operation with a result. WidgetRoutines::TabIfEmpty answers true when it has
    // just recorded the tab, which tells the caller that this is the moment to add further
    // content.
    virtual bool DrawTabIfEmpty (const char* text) = 0;                                                      // 35
    virtual void DrawSvg (const char* path, float x, float y, float w, float h) = 0;                         // 36
    virtual void DrawInstrumentLogo (int kind, float x, float y, float w, float h, float grey) = 0;          // 37
    virtual void DrawArrowButton (float x, float y, float w, float h, float inset, float apex, bool flat) = 0; // 38
    virtual void DrawTitle (const char* text) = 0;                                                           // 39
    // ColorWheelPick calls this after a press has moved the hue or a mark, so the wheel is
    // recorded anew while the mouse works on it.
    virtual void DrawColorWheel (float hue, float saturationMark, float valueMark) = 0;                      // 40
    virtual void DrawRectangle (const Bounds& bounds, float corner, float thickness, float grey) = 0;         // 41
    virtual void DrawLightRectangle (const Bounds& bounds, float level) = 0;                                 // 42
    virtual void DrawEllipse (const Bounds& bounds, float thickness, float grey, bool lit) = 0;              // 43
    // Lets a label skip recording when its text is already there; a changed colour or style does
    // not show in the answer.
    virtual bool ContainsText (const char* text) const = 0;                                                  // 44
        // clang-format on
    virtual void DrawTextWithFont (const char* text, const Bounds& bounds, float grey, int alignment, const char* fontName) = 0; // 45
    // clang-format off
    virtual void DrawText (const char* text, const Bounds& bounds, float grey, int alignment, int font) = 0; // 46
    // A string literal picks the const char* overload above, because that needs no conversion to
    // std::string. Here the string object itself crosses the interface, so caller and
    // implementation must agree on its layout.
    virtual void DrawText (const std::string& text, const Bounds& bounds, float grey, int alignment, int font) = 0; // 47
    virtual void DrawLightText (const char* text, const Bounds& bounds, float level, int alignment, int font) = 0; // 48
    virtual void DrawLine (float x1, float y1, float x2, float y2, float thickness, float grey) = 0;         // 49
    // The span does not own its points; the caller keeps them alive for the length of the call.
    virtual void DrawPolyline (std::span<const PointF> points, float thickness, float grey) = 0;             // 50
    virtual void DrawHeightRectangle (const Bounds& bounds, float corner, float sx, float sy, float l0, float l1) = 0; // 51
    virtual void DrawHeightMetalBrush (const Bounds& bounds, float p, float level) = 0;                      // 52
    // In WidgetRoutines::Caption a width of 0 means up to the right edge and a height of 0 means
    // 0.05.
    virtual void DrawCaption (const char* text, float x, float y, float w, float h, float grey) = 0;         // 53
    virtual void DrawTwoColumns (const char* left, const char* right, float y, float margin) = 0;            // 54
    virtual void DrawThreeColumns (const char* t1, const char* t2, const char* t3, float y, float margin) = 0; // 55
    // clang-format on
};
} // namespace strumvex
