/*
 * Records drawing calls as a byte stream in one growing buffer, to be walked later by
 * DrawListReader. A call appends an operation byte and then its arguments in a fixed order without
 * padding, so the order of the put calls is the format and has to match the reader. Colours are
 * records of their own, written before the shape that uses them. Alongside the bytes the list
 * tracks whether it changed and whether its content is still uniform; calls that only set state
 * leave both flags alone.
 */
#include "modules/framework/drawing/drawlist/DrawList.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace strumvex
{
namespace
{
// Must be above zero, because reserve grows the buffer by doubling.
constexpr int32_t initialCapacity = 64;

bool isLineBreakOrTab (char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

// Truncates towards zero and clamps to a 16-bit field; NaN reads as 0.
int32_t pixelToU16 (float value)
{
    // The negated test catches NaN as well as zero and negative values.
    if (! (value > 0.0f))
        return 0;
    // Large values and infinity are caught before the cast, which is undefined for a float outside
    // the integer's range.
    if (value >= 65535.0f)
        return 65535;
    return (int32_t) value;
}
} // namespace

DrawList::DrawList() : data (new uint8_t[initialCapacity]), capacity (initialCapacity)
{
}

DrawList::~DrawList()
{
    delete[] data;
}

// Keeps the allocated buffer, so recording again after a clear reuses the memory. The list counts
// as changed even if nothing is drawn afterwards.
void DrawList::Clear()
{
    size = 0;
    changed = true;
    uniform = uniformBoth;
}

// Keeps at least one spare byte after every field, as the byte-buffer writers do.
void DrawList::reserve (int64_t bytes)
{
    // The strict comparison is what leaves the spare byte: with size 63 and capacity 64, one more
    // byte already doubles the buffer to 128.
    if ((int64_t) size + bytes < capacity)
        return;
    // Doubling runs in 64 bits so that it can pass the 32-bit limit and be caught below instead of
    // overflowing.
    int64_t newCapacity = capacity;
    while ((int64_t) size + bytes >= newCapacity)
        newCapacity *= 2;
    // Thrown before anything is allocated or freed, so the old buffer stays valid.
    if (newCapacity > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    auto* grown = new uint8_t[(size_t) newCapacity];
    std::memcpy (grown, data, (size_t) size);
    delete[] data;
    data = grown;
    capacity = (int32_t) newCapacity;
}

void DrawList::putByte (uint8_t value)
{
    reserve (1);
    data[size++] = value;
}

// Stores the exact bit pattern, NaN included, through the integer writer; 1.0 becomes the bytes 00
// 00 80 3F.
void DrawList::putF32 (float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, 4);
    putI32 ((int32_t) bits);
}

// The shifts put the low byte first whatever the byte order of the machine.
void DrawList::putI32 (int32_t value)
{
    reserve (4);
    const auto bits = (uint32_t) value;
    data[size++] = (uint8_t) (bits & 0xff);
    data[size++] = (uint8_t) ((bits >> 8) & 0xff);
    data[size++] = (uint8_t) ((bits >> 16) & 0xff);
    data[size++] = (uint8_t) ((bits >> 24) & 0xff);
}

// Unlike the 32-bit fields, these go high byte first: 300 becomes 01 2C. Values outside the range
// saturate, so -5 is stored as 0 and 70000 as 65535.
void DrawList::putU16BE (int32_t value)
{
    const auto clamped = (uint32_t) std::clamp (value, 0, 65535);
    reserve (2);
    data[size++] = (uint8_t) (clamped >> 8);
    data[size++] = (uint8_t) (clamped & 0xff);
}

void DrawList::putColor (CanvasColor colour)
{
    reserve (4);
    data[size++] = colour.r;
    data[size++] = colour.g;
    data[size++] = colour.b;
    data[size++] = colour.a;
}

// Drops tabs and line breaks, so "A\tB" is stored as "AB", and ends with a zero byte. The text
// must not be null; the public text methods check that first.
void DrawList::putText (const char* text)
{
    for (const char* p = text; *p != 0; ++p)
        if (! isLineBreakOrTab (*p))
            putByte ((uint8_t) *p);
    putByte (0);
}

// Keeps every character, and writes null as an empty string so that the record still has its
// terminator.
void DrawList::putString (const char* text)
{
    if (text != nullptr)
        for (const char* p = text; *p != 0; ++p)
            putByte ((uint8_t) *p);
    putByte (0);
}

void DrawList::putFloats (uint8_t op, std::initializer_list<float> values)
{
    putByte (op);
    for (float v : values)
        putF32 (v);
}

void DrawList::Region (int32_t x, int32_t y, int32_t w, int32_t h)
{
    putByte (DrawOp::Region);
    putU16BE (x);
    putU16BE (y);
    putU16BE (w);
    putU16BE (h);
}

// Copies ready-made records as they are, so the bytes must hold whole records in this format. They
// must not point into this list's own buffer, which reserve may free before the copy. The changed
// and uniform flags are not touched.
void DrawList::Append (const uint8_t* bytes, int32_t count)
{
    if (bytes == nullptr || count <= 0)
        return;
    reserve (count);
    std::memcpy (data + size, bytes, (size_t) count);
    size += count;
}

void DrawList::SetColor (CanvasColor colour)
{
    putByte (DrawOp::SetColor);
    putColor (colour);
}

void DrawList::SetGradient (const Gradient& gradient)
{
    // The record holds three stops at most; a larger count would read past them.
    const int32_t stops = std::clamp (gradient.stopCount, 0, 3);
    putByte (DrawOp::SetGradient);
    putByte ((uint8_t) stops);
    putF32 (gradient.x1);
    putF32 (gradient.y1);
    putF32 (gradient.x2);
    putF32 (gradient.y2);
    putByte (gradient.radial);
    // Each stop takes five bytes, a position and a colour. The record's length therefore depends
    // on the count written above: 34 bytes with three stops, 19 with none.
    for (int32_t i = 0; i < stops; ++i)
    {
        putByte (gradient.positions[i]);
        putColor (gradient.colors[i]);
    }
}

void DrawList::Rectangle (float x, float y, float w, float h, float t)
{
    putFloats (DrawOp::Rectangle, { x, y, w, h, t });
    // Set here directly because uniformity is decided separately, by t.
    changed = true;
    // A filled rectangle keeps whatever uniformity the texture already has.
    if (t > 0.0f)
        uniform = 0;
}

void DrawList::ColorRectangle (float x, float y, float w, float h, float t, CanvasColor colour)
{
    SetColor (colour);
    Rectangle (x, y, w, h, t);
}

// The coordinates are cut to whole numbers in 16-bit fields, so 12.9 is stored as 12, whereas the
// other shapes keep floats.
void DrawList::Dot (float x, float y)
{
    putByte (DrawOp::Dot);
    putU16BE (pixelToU16 (x));
    putU16BE (pixelToU16 (y));
    changed = true;
}

void DrawList::Line (float x1, float y1, float x2, float y2, float t)
{
    putFloats (DrawOp::Line, { x1, y1, x2, y2, t });
    drew();
}

void DrawList::ColorLine (float x1, float y1, float x2, float y2, float t, CanvasColor colour)
{
    SetColor (colour);
    Line (x1, y1, x2, y2, t);
}

void DrawList::Ellipse (float x, float y, float w, float h, float t)
{
    putFloats (DrawOp::Ellipse, { x, y, w, h, t });
    drew();
}

void DrawList::ColorEllipse (float x, float y, float w, float h, float t, CanvasColor colour)
{
    SetColor (colour);
    Ellipse (x, y, w, h, t);
}

void DrawList::Text (const char* text, float x, float y, float w, float h, int alignment, int font)
{
    if (text == nullptr)
        return;
    putFloats (DrawOp::Text, { x, y, w, h });
    // Alignment and font get one byte each, so only values 0..255 survive.
    putByte ((uint8_t) alignment);
    putByte ((uint8_t) font);
    putText (text);
    drew();
}

void DrawList::ColorText (const char* text, float x, float y, float w, float h, CanvasColor colour)
{
    // Checked here too, although Text does the same, so that a null text does not leave a colour
    // change behind in the list.
    if (text == nullptr)
        return;
    SetColor (colour);
    Text (text, x, y, w, h, 1, 0);
}

void DrawList::ColorTextFull (const char* text, CanvasColor colour)
{
    ColorText (text, 0.0f, 0.0f, 1.0f, 1.0f, colour);
}

void DrawList::TextWithFont (const char* text, float x, float y, float w, float h, int alignment, const char* fontName)
{
    if (text == nullptr)
        return;
    putFloats (DrawOp::TextWithFont, { x, y, w, h });
    putByte ((uint8_t) alignment);
    // The font name precedes the text and is stored unfiltered; a null name becomes an empty
    // string.
    putString (fontName);
    putText (text);
    drew();
}

void DrawList::RoundedRectangle (float x, float y, float w, float h, float c, float t)
{
    putFloats (DrawOp::RoundedRectangle, { x, y, w, h, c, t });
    drew();
}

void DrawList::ColorRoundedRectangle (float x, float y, float w, float h, float c, float t, CanvasColor colour)
{
    SetColor (colour);
    RoundedRectangle (x, y, w, h, c, t);
}

void DrawList::SvgPath (const char* path, float x, float y, float w, float h)
{
    putFloats (DrawOp::SvgPath, { x, y, w, h });
    // Uses putString because line breaks can separate numbers in path data; dropping the one in
    // "10\n20" would join them into 1020.
    putString (path);
    drew();
}

void DrawList::Plot (float x, float y, float w, float h, float notUsed, const float* values, int32_t n)
{
    // A curve needs two points; with fewer, nothing is recorded.
    if (n < 2 || values == nullptr)
        return;
    putFloats (DrawOp::Plot, { x, y, w, h, notUsed });
    putI32 (n);
    for (int32_t i = 0; i < n; ++i)
        putF32 (values[i]);
    drew();
}

void DrawList::PieSegment (float x, float y, float w, float h, float from, float to, float inner)
{
    putFloats (DrawOp::PieSegment, { x, y, w, h, from, to, inner });
    drew();
}

void DrawList::DimpledDome (float notUsed, float cy, float limit, float scale, float turn, int32_t count)
{
    putFloats (DrawOp::DimpledDome, { notUsed, cy, limit, scale, turn });
    putI32 (count);
    drew();
}

void DrawList::Polyline (std::span<const PointF> points, float t, CanvasColor colour)
{
    // The count is stored in 16 bits. The same limited count drives the loop, so the header and
    // the points agree; of 70000 points the first 65535 are kept.
    const size_t count = std::min<size_t> (points.size(), 65535);
    SetColor (colour);
    putByte (DrawOp::Polyline);
    putU16BE ((int32_t) count);
    putF32 (t);
    for (size_t i = 0; i < count; ++i)
    {
        putF32 (points[i].x);
        putF32 (points[i].y);
    }
    drew();
}

void DrawList::Triangle (float x1, float y1, float x2, float y2, float x3, float y3, CanvasColor colour)
{
    // The first corner is repeated to close the path.
    const PointF points[] = { { x1, y1 }, { x2, y2 }, { x3, y3 }, { x1, y1 } };
    Polyline (points, 0.0f, colour);
}

// The first and fourth arguments are ignored; only cutoff and q reach the record.
void DrawList::FilterCurve (float, float cutoff, float q, float, CanvasColor colour)
{
    SetColor (colour);
    putFloats (DrawOp::FilterCurve, { cutoff, q });
    drew();
}

void DrawList::ValueArc (float cx, float cy, float r, float value, float level)
{
    SetColor (ColorGrey (level));
    putFloats (DrawOp::ValueArc, { cx, cy, r, value, level });
    drew();
}

void DrawList::HeatMap (const float* values, int32_t columns, int32_t rows)
{
    columns = std::max (columns, 0);
    rows = std::max (rows, 0);
    // Multiplied in 64 bits, as two large 32-bit dimensions could overflow before the limit is
    // checked.
    const int64_t cells = values == nullptr ? 0 : (int64_t) columns * rows;
    if (cells > std::numeric_limits<int32_t>::max() / 8)
        return;
    // An empty or missing grid is still recorded, as 0 by 0, so the header never announces cells
    // that do not follow; 5 columns by 0 rows becomes 0 by 0.
    if (cells == 0)
        columns = rows = 0;
    putByte (DrawOp::HeatMap);
    putI32 (columns);
    putI32 (rows);
    // Makes room for all cells at once, which avoids repeated doubling and copying in the loop.
    reserve (cells * 4);
    for (int64_t i = 0; i < cells; ++i)
        putF32 (values[i]);
    drew();
}

// Copies an image of four bytes per pixel. rowStride is the distance in bytes between source rows
// and may exceed 4 * width; the rows are stored without that padding.
void DrawList::Pixels (const uint8_t* source, int32_t rowStride, int32_t width, int32_t height)
{
    if (source == nullptr || width < 0 || height < 0)
        return;
    if ((int64_t) width * height > std::numeric_limits<int32_t>::max() / 8)
        return;
    putByte (DrawOp::Pixels);
    putI32 (width);
    putI32 (height);
    const int32_t rowBytes = 4 * width;
    for (int32_t row = 0; row < height; ++row)
    {
        // Image rows grow the list by exactly what is missing rather than doubling it.
        if (size + rowBytes >= capacity)
        {
            // One step is enough: size is below capacity, so the row fits and a spare byte
            // remains.
            const int32_t newCapacity = capacity + rowBytes;
            auto* grown = new uint8_t[(size_t) newCapacity];
            std::memcpy (grown, data, (size_t) size);
            delete[] data;
            data = grown;
            capacity = newCapacity;
        }
        std::memcpy (data + size, source + (ptrdiff_t) row * rowStride, (size_t) rowBytes);
        size += rowBytes;
    }
    drew();
}

// Changes state without drawing, so it does not mark the list as changed.
void DrawList::PushRotation (float angle, float cx, float cy)
{
    putFloats (DrawOp::PushRotation, { angle, cx, cy });
}

void DrawList::ColorWheel (float hue, float saturationMark, float valueMark)
{
    putFloats (DrawOp::ColorWheel, { hue, saturationMark, valueMark });
    drew();
}

void DrawList::Keyboard (int32_t lowestNote, int32_t highestNote, float low, float high)
{
    putByte (DrawOp::Keyboard);
    putI32 (lowestNote);
    putI32 (highestNote);
    putF32 (low);
    putF32 (high);
    drew();
}

void DrawList::PopState()
{
    putByte (DrawOp::PopState);
}

void DrawList::HeightRectangle (float x, float y, float w, float h, float c, float sx, float sy, float l0, float l1)
{
    putFloats (DrawOp::HeightRectangle, { x, y, w, h, c, sx, sy, l0, l1 });
    drew();
}

void DrawList::HeightRectangle (float x, float y, float w, float h, float c, float s, float l0, float l1)
{
    HeightRectangle (x, y, w, h, c, s, s, l0, l1);
}

void DrawList::HeightMetalBrush (float x, float y, float w, float h, float p, float level)
{
    putFloats (DrawOp::HeightMetalBrush, { x, y, w, h, p, level });
    drew();
}

void DrawList::HeightRoundedBox (float x, float y, float w, float h, float p, float l0, float l1)
{
    putFloats (DrawOp::HeightRoundedBox, { x, y, w, h, p, l0, l1 });
    drew();
}

void DrawList::LayeredPointer (float x, float y, float w, float h, float angle, float a, float b)
{
    putFloats (DrawOp::LayeredPointer, { x, y, w, h, angle, a, b });
    drew();
}

// The grey travels in the colour record written first; the pointer record holds only the box and
// the angle.
void DrawList::Pointer (float x, float y, float w, float h, float angle, float grey)
{
    SetColor (ColorGrey (grey));
    putFloats (DrawOp::Pointer, { x, y, w, h, angle });
    drew();
}

void DrawList::PointerAlternate (float x, float y, float w, float h, float angle, float grey)
{
    SetColor (ColorGrey (grey));
    putFloats (DrawOp::PointerAlternate, { x, y, w, h, angle });
    drew();
}

void DrawList::LightRing (float cx, float cy, float inner, float outer, uint8_t mode)
{
    putFloats (DrawOp::LightRing, { cx, cy, inner, outer });
    putByte (mode);
    drew();
}

void DrawList::LightRectangle (float x, float y, float w, float h, float level)
{
    // The box is shortened so that it ends inside the region.
    if (x + w > 1.0f) w = 1.0f - x;
    // With y 0.75 and h 0.5 the recorded height is 0.25.
    if (y + h > 1.0f) h = 1.0f - y;
    putFloats (DrawOp::LightRectangle, { x, y, w, h, level });
    // Like a filled Rectangle, this leaves the uniform flag as it is.
    changed = true;
}

void DrawList::LightEllipse (float x, float y, float w, float h, float level)
{
    if (x + w > 1.0f) w = 1.0f - x;
    if (y + h > 1.0f) h = 1.0f - y;
    putFloats (DrawOp::LightEllipse, { x, y, w, h, level });
    drew();
}

void DrawList::CylinderShade (float x, float y, float w, float h, float level)
{
    putFloats (DrawOp::CylinderShade, { x, y, w, h, level });
    drew();
}

void DrawList::FramedLevelRectangle (float x, float y, float w, float h, float level)
{
    putFloats (DrawOp::FramedLevelRectangle, { x, y, w, h, level });
    drew();
}

// Replays the list from the start and looks for an exact, case-sensitive match of a whole text.
// Only Text records count, not TextWithFont. Text was stored without tabs and line breaks, so a
// wanted string containing them finds nothing.
bool DrawList::ContainsText (const char* text) const
{
    if (text == nullptr || size == 0)
        return false;
    const std::string_view wanted (text);
    DrawListReader reader (*this);
    DrawCommand command;
    while (reader.Next (command))
        if (command.Op() == DrawOp::Text && command.Text() == wanted)
            return true;
    return false;
}

// Divides the colour channels by 1 + k and keeps alpha: k = 0.5 turns 150 into 100. A k between -1
// and 0 brightens, with FromBytes capping the result, so 200 at k = -0.5 gives 255. k must not be
// -1, which would divide by zero.
CanvasColor DrawList::ShadeColor (CanvasColor colour, float k)
{
    const auto shade = [k] (uint8_t channel) { return (int) std::lround ((float) channel / (1.0f + k)); };
    return CanvasColor::FromBytes (shade (colour.r), shade (colour.g), shade (colour.b), colour.a);
}
} // namespace strumvex
