#pragma once
// A texture layer's drawing, recorded as compact byte code: one opcode byte followed by its
// arguments without padding. f32 and int32 are little-endian; the Region, Dot and Polyline-count
// fields are 16-bit big-endian. Positions and sizes are fractions of the region the list is
// rasterised into, so a texture can be shown at any size without re-encoding.
//
// Written by module drawing and read by the atlas packer, both on the render thread; no lock.
#include "modules/framework/drawing/drawlist/CanvasColor.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace strumvex
{
struct PointF
{
    float x = 0.0f, y = 0.0f;
};

namespace DrawOp
{
enum : uint8_t
{
    Region = 1,
    SetColor = 5,
    SetGradient = 6,
    Rectangle = 11,
    Dot = 12,
    Line = 13,
    Ellipse = 14,
    Text = 15,
    RoundedRectangle = 16,
    SvgPath = 17,
    Plot = 18,
    PieSegment = 19,
    DimpledDome = 22,
    TextWithFont = 29,
    Polyline = 30,
    FilterCurve = 31,
    ValueArc = 32,
    HeatMap = 42,
    Pixels = 43,
    PushRotation = 70,
    ColorWheel = 76,
    Keyboard = 77,
    PopState = 80,
    HeightRectangle = 116,
    HeightMetalBrush = 117,
    HeightRoundedBox = 118,
    LayeredPointer = 119,
    Pointer = 120,
    PointerAlternate = 121,
    LightRing = 122,
    LightRectangle = 123,
    LightEllipse = 124,
    CylinderShade = 125,
    FramedLevelRectangle = 126,
};
}

// The argument of SetGradient: up to three colour stops from point 1 to point 2.
struct Gradient
{
    int32_t stopCount = 1; // 1 to 3
    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
    uint8_t radial = 0; // 0 linear, else radial from point 1
    CanvasColor colors[3];
    uint8_t positions[3] = { 0, 0, 0 }; // percent

    // Three grey stops (byte levels) down the middle from y1 to y2, the second at middlePosition percent.
    static Gradient VerticalGreys (float y1, float y2, int middlePosition, int g1, int g2, int g3)
    {
        Gradient g;
        g.stopCount = 3;
        g.x1 = g.x2 = 0.5f;
        g.y1 = y1;
        g.y2 = y2;
        g.positions[0] = 0;
        g.positions[1] = (uint8_t) middlePosition;
        g.positions[2] = 100;
        g.colors[0] = CanvasColor::FromBytes (g1, g1, g1);
        g.colors[1] = CanvasColor::FromBytes (g2, g2, g2);
        g.colors[2] = CanvasColor::FromBytes (g3, g3, g3);
        return g;
    }
};

class DrawList
{
public:
    // Uniform bits: the content does not vary along x (bit 0) or y (bit 1), so the atlas may
    // store it 3 pixels wide or high.
    enum : int32_t
    {
        uniformX = 1,
        uniformY = 2,
        uniformBoth = 3
    };

    DrawList();
    ~DrawList();
    DrawList (const DrawList&) = delete;
    DrawList& operator= (const DrawList&) = delete;

    int32_t GetSize() const { return size; }
    int32_t GetCapacity() const { return capacity; }
    const uint8_t* GetData() const { return data; }
    bool IsChanged() const { return changed; }
    void SetChanged (bool isChanged) { changed = isChanged; }
    int32_t GetUniform() const { return uniform; }
    void SetUniform (int32_t bits) { uniform = bits; }

    void Clear();

    // Written only by the atlas packer into its batches.
    void Region (int32_t x, int32_t y, int32_t w, int32_t h);
    // Appends encoded commands as they are (a texture layer behind its Region header).
    void Append (const uint8_t* bytes, int32_t count);
    void Append (const DrawList& other) { Append (other.GetData(), other.GetSize()); }

    void SetColor (CanvasColor colour);
    void SetGradient (const Gradient& gradient);
    void Rectangle (float x, float y, float w, float h, float t);
    void ColorRectangle (float x, float y, float w, float h, float t, CanvasColor colour);
    void Dot (float x, float y);
    void Line (float x1, float y1, float x2, float y2, float t);
    void ColorLine (float x1, float y1, float x2, float y2, float t, CanvasColor colour);
    void Ellipse (float x, float y, float w, float h, float t);
    void ColorEllipse (float x, float y, float w, float h, float t, CanvasColor colour);
    void Text (const char* text, float x, float y, float w, float h, int alignment, int font);
    void ColorText (const char* text, float x, float y, float w, float h, CanvasColor colour);
    void ColorTextFull (const char* text, CanvasColor colour);
    void TextWithFont (const char* text, float x, float y, float w, float h, int alignment, const char* fontName);
    void RoundedRectangle (float x, float y, float w, float h, float c, float t);
    void ColorRoundedRectangle (float x, float y, float w, float h, float c, float t, CanvasColor colour);
    void SvgPath (const char* path, float x, float y, float w, float h);
    void Plot (float x, float y, float w, float h, float notUsed, const float* values, int32_t n);
    void PieSegment (float x, float y, float w, float h, float from, float to, float inner);
    void DimpledDome (float notUsed, float cy, float limit, float scale, float turn, int32_t count);
    void Polyline (std::span<const PointF> points, float t, CanvasColor colour);
    void Triangle (float x1, float y1, float x2, float y2, float x3, float y3, CanvasColor colour);
    void FilterCurve (float notUsed, float cutoff, float q, float notUsed2, CanvasColor colour);
    void ValueArc (float cx, float cy, float r, float value, float level);
    // The values are copied into the list: the caller's buffer may change or go before rasterising.
    void HeatMap (const float* values, int32_t columns, int32_t rows);
    void Pixels (const uint8_t* source, int32_t rowStride, int32_t width, int32_t height);
    void PushRotation (float angle, float cx, float cy);
    void ColorWheel (float hue, float saturationMark, float valueMark);
    void Keyboard (int32_t lowestNote, int32_t highestNote, float low, float high);
    void PopState();
    void HeightRectangle (float x, float y, float w, float h, float c, float sx, float sy, float l0, float l1);
    void HeightRectangle (float x, float y, float w, float h, float c, float s, float l0, float l1);
    void HeightMetalBrush (float x, float y, float w, float h, float p, float level);
    void HeightRoundedBox (float x, float y, float w, float h, float p, float l0, float l1);
    void LayeredPointer (float x, float y, float w, float h, float angle, float a, float b);
    void Pointer (float x, float y, float w, float h, float angle, float grey);
    void PointerAlternate (float x, float y, float w, float h, float angle, float grey);
    void LightRing (float cx, float cy, float inner, float outer, uint8_t mode);
    void LightRectangle (float x, float y, float w, float h, float level);
    void LightEllipse (float x, float y, float w, float h, float level);
    void CylinderShade (float x, float y, float w, float h, float level);
    void FramedLevelRectangle (float x, float y, float w, float h, float level);

    // Whether a Text command with exactly this text is recorded; label routines skip redrawing then.
    bool ContainsText (const char* text) const;

    static CanvasColor ShadeColor (CanvasColor colour, float k);

private:
    void reserve (int64_t bytes);
    void putByte (uint8_t value);
    void putF32 (float value);
    void putI32 (int32_t value);
    void putU16BE (int32_t value);
    void putColor (CanvasColor colour);
    void putText (const char* text);
    void putString (const char* text);
    void putFloats (uint8_t op, std::initializer_list<float> values);
    void drew()
    {
        changed = true;
        uniform = 0;
    }

    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
    bool changed = false;
    int32_t uniform = uniformBoth;
};
} // namespace strumvex
