#pragma once
// Walks encoded draw-command lists (a texture's list or an atlas batch) command by command.
// Every length carried in the bytes (texts, point and value counts, image sizes) is checked
// against the bytes that are actually there, so a damaged list can end early but never makes
// the reader look outside its buffer. Field readers answer 0 or empty outside the command.
#include "modules/framework/drawing/drawlist/DrawList.h"

#include <cstdint>
#include <string_view>

namespace strumvex
{
class DrawCommand
{
public:
    DrawCommand() = default;
    DrawCommand (const uint8_t* bytes, int32_t size, int32_t offset) : bytes (bytes), size (size), offset (offset) {}

    uint8_t Op() const { return size > 0 ? bytes[0] : 0; }
    int32_t Size() const { return size; }
    int32_t Offset() const { return offset; }
    const uint8_t* Bytes() const { return bytes; }
    // Whether the opcode is one of the format's; other bytes are one-byte commands that draw nothing.
    bool IsKnown() const;

    // Raw fields at a byte offset from the opcode.
    uint8_t ByteAt (int32_t at) const;
    uint16_t U16At (int32_t at) const; // big-endian
    int32_t I32At (int32_t at) const;  // little-endian
    float F32At (int32_t at) const;    // little-endian
    CanvasColor ColorAt (int32_t at) const;
    std::string_view StringAt (int32_t at) const; // up to its NUL

    // The i-th f32 argument of a command whose arguments start with f32 values.
    float Float (int32_t index) const { return F32At (1 + 4 * index); }

    // Decoded views of the commands with counted or textual payloads.
    CanvasColor Colour() const { return ColorAt (1); } // SetColor
    std::string_view Text() const;                     // Text, TextWithFont, SvgPath (the path)
    std::string_view FontName() const;                 // TextWithFont
    uint8_t Alignment() const { return ByteAt (17); }  // Text, TextWithFont
    uint8_t Font() const { return ByteAt (18); }       // Text
    int32_t PointCount() const;                        // Polyline
    PointF Point (int32_t index) const;                // Polyline
    int32_t ValueCount() const;                        // Plot, HeatMap
    float Value (int32_t index) const;                 // Plot, HeatMap
    int32_t PixelWidth() const { return I32At (1); }   // Pixels
    int32_t PixelHeight() const { return I32At (5); }  // Pixels
    const uint8_t* PixelRow (int32_t row) const;       // Pixels; null outside
    Gradient GradientRecord() const;                   // SetGradient, stops as encoded

private:
    const uint8_t* bytes = nullptr;
    int32_t size = 0;
    int32_t offset = 0;
};

// Where stop index of a gradient lies, 0..1, as the rasteriser places it.
float GradientStopPosition (const Gradient& gradient, int32_t index);

class DrawListReader
{
public:
    DrawListReader (const uint8_t* data, int32_t size);
    explicit DrawListReader (const DrawList& list) : DrawListReader (list.GetData(), list.GetSize()) {}

    // The next command; false at the end, or when the next command is cut short (IsTruncated).
    bool Next (DrawCommand& command);
    bool IsTruncated() const { return truncated; }
    int32_t Position() const { return position; }

    // The full encoded size of the command at data, or -1 when it does not fit in available bytes.
    static int32_t CommandSize (const uint8_t* data, int32_t available);

private:
    const uint8_t* data;
    int32_t size;
    int32_t position = 0;
    bool truncated = false;
};
} // namespace strumvex
