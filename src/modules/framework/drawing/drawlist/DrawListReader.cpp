/*
 * Splits an encoded draw list into commands and decodes their fields. DrawListReader::Next
 * measures the command at its position with CommandSize, hands out a DrawCommand that points into
 * the same bytes, and steps on by that size. The typed accessors of DrawCommand rest on a few
 * bounds-checked field readers, so they also hold for commands built by hand. Nothing is copied
 * out of the list, so commands, string views and pixel rows are valid only while the list's buffer
 * stays in place and unchanged.
 */
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <algorithm>
#include <cstring>

namespace strumvex
{
namespace
{
// Assembles the value byte by byte, so host byte order and alignment do not matter. The casts to
// unsigned come before the shifts because a top byte of 0x80 or more would otherwise shift into
// the sign bit of an int.
int32_t readI32 (const uint8_t* p)
{
    return (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
}

// Length of a NUL-terminated string starting at p within available bytes, or -1 without a NUL.
int32_t stringLength (const uint8_t* p, int32_t available)
{
    if (available <= 0)
        return -1;
    const void* nul = std::memchr (p, 0, (size_t) available);
    return nul == nullptr ? -1 : (int32_t) ((const uint8_t*) nul - p);
}

// Fixed sizes by opcode, opcode byte included; 0 for commands with a counted or textual payload.
int32_t fixedSize (uint8_t op)
{
    // These sizes must match what the writer emits: one wrong entry makes the reader take argument
    // bytes for opcodes from there on. Rectangle is 1 + 5 * 4 = 21, Region with its 16-bit fields
    // 1 + 4 * 2 = 9, and LightRing 1 + 4 * 4 + 1 = 18 with its mode byte.
    switch (op)
    {
        case DrawOp::Region: return 9;
        case DrawOp::SetColor: return 5;
        case DrawOp::Rectangle: return 21;
        case DrawOp::Dot: return 5;
        case DrawOp::Line: return 21;
        case DrawOp::Ellipse: return 21;
        case DrawOp::RoundedRectangle: return 25;
        case DrawOp::PieSegment: return 29;
        case DrawOp::DimpledDome: return 25;
        case DrawOp::FilterCurve: return 9;
        case DrawOp::ValueArc: return 21;
        case DrawOp::PushRotation: return 13;
        case DrawOp::ColorWheel: return 13;
        case DrawOp::Keyboard: return 17;
        case DrawOp::PopState: return 1;
        case DrawOp::HeightRectangle: return 37;
        case DrawOp::HeightMetalBrush: return 25;
        case DrawOp::HeightRoundedBox: return 29;
        case DrawOp::LayeredPointer: return 29;
        case DrawOp::Pointer: return 21;
        case DrawOp::PointerAlternate: return 21;
        case DrawOp::LightRing: return 18;
        case DrawOp::LightRectangle: return 21;
        case DrawOp::LightEllipse: return 21;
        case DrawOp::CylinderShade: return 21;
        case DrawOp::FramedLevelRectangle: return 21;
        default: return 0;
    }
}

// Must name the same opcodes as the cases in CommandSize. One left out here would be stepped over
// as a single byte, and its payload read as commands.
bool hasPayload (uint8_t op)
{
    return op == DrawOp::SetGradient || op == DrawOp::Text || op == DrawOp::SvgPath || op == DrawOp::Plot
           || op == DrawOp::TextWithFont || op == DrawOp::Polyline || op == DrawOp::HeatMap || op == DrawOp::Pixels;
}

// A size computed in 64 bits, accepted only when it fits in the available bytes.
int32_t fitting (int64_t needed, int32_t available)
{
    // The comparison runs before the narrowing cast, so an accepted size is within int32_t.
    return needed <= available ? (int32_t) needed : -1;
}
} // namespace

// A result other than -1 is at least 1, which is what guarantees that Next moves forward and a
// walk ends.
int32_t DrawListReader::CommandSize (const uint8_t* p, int32_t available)
{
    if (available <= 0)
        return -1;
    const uint8_t op = p[0];
    if (const int32_t fixed = fixedSize (op); fixed > 0)
        return fitting (fixed, available);
    if (! hasPayload (op))
        return 1;

    switch (op)
    {
        case DrawOp::SetGradient:
            if (available < 2)
                return -1;
            // The count byte is taken as it stands, even above 3, so the step covers the stops
            // encoded. Three stops of a position byte and four colour bytes give 19 + 15 = 34.
            return fitting (19 + 5 * (int64_t) p[1], available);
        case DrawOp::Text:
        {
            if (available < 20)
                return -1;
            const int32_t len = stringLength (p + 19, available - 19);
            return len < 0 ? -1 : 20 + len;
        }
        case DrawOp::SvgPath:
        {
            if (available < 18)
                return -1;
            const int32_t len = stringLength (p + 17, available - 17);
            return len < 0 ? -1 : 18 + len;
        }
        case DrawOp::TextWithFont:
        {
            if (available < 20)
                return -1;
            const int32_t nameLength = stringLength (p + 18, available - 18);
            if (nameLength < 0)
                return -1;
            // The text begins after the font name's NUL. Name "Ab" and text "Hi" put it at 18 + 2
            // + 1 = 21, and the command takes 20 + 2 + 2 = 24 bytes, both NULs included.
            const int32_t textAt = 18 + nameLength + 1;
            if (textAt >= available)
                return -1;
            const int32_t len = stringLength (p + textAt, available - textAt);
            return len < 0 ? -1 : 20 + nameLength + len;
        }
        case DrawOp::Plot:
        {
            if (available < 25)
                return -1;
            const int32_t n = readI32 (p + 21);
            return n < 0 ? -1 : fitting (25 + 4 * (int64_t) n, available);
        }
        case DrawOp::Polyline:
        {
            if (available < 3)
                return -1;
            const int64_t n = ((int64_t) p[1] << 8) | p[2];
            return fitting (7 + 8 * n, available);
        }
        case DrawOp::HeatMap:
        case DrawOp::Pixels:
        {
            if (available < 9)
                return -1;
            const int32_t a = readI32 (p + 1), b = readI32 (p + 5);
            if (a < 0 || b < 0)
                return -1;
            // Both counts can be near 2^31: bound one by the other before multiplying.
            if (a != 0 && b > available / a)
                return -1;
            // With a zero the product is 0 and the command is just its 9-byte header, whatever the
            // other count says.
            return fitting (9 + 4 * (int64_t) a * (int64_t) b, available);
        }
        default:
            return 1;
    }
}

// A null pointer or negative size becomes an empty list, so Next returns false at once without
// reporting truncation.
DrawListReader::DrawListReader (const uint8_t* d, int32_t s) : data (d), size (d == nullptr ? 0 : (s < 0 ? 0 : s))
{
}

bool DrawListReader::Next (DrawCommand& command)
{
    if (truncated || position >= size)
        return false;
    const int32_t commandSize = CommandSize (data + position, size - position);
    if (commandSize < 0)
    {
        // The flag is sticky and position stays at the start of the cut command, so later calls
        // return false too. The caller's command keeps its previous content.
        truncated = true;
        return false;
    }
    command = DrawCommand (data + position, commandSize, position);
    position += commandSize;
    return true;
}

bool DrawCommand::IsKnown() const
{
    // Size alone cannot tell: PopState and an unknown byte are both one byte long.
    const uint8_t op = Op();
    return fixedSize (op) > 0 || hasPayload (op);
}

uint8_t DrawCommand::ByteAt (int32_t at) const
{
    return at >= 0 && at < size ? bytes[at] : 0;
}

uint16_t DrawCommand::U16At (int32_t at) const
{
    // Subtracting from size, rather than adding to at, keeps the test free of overflow for a huge
    // offset. A command shorter than the field gives a negative limit and also answers 0.
    if (at < 0 || at > size - 2)
        return 0;
    return (uint16_t) ((bytes[at] << 8) | bytes[at + 1]);
}

int32_t DrawCommand::I32At (int32_t at) const
{
    if (at < 0 || at > size - 4)
        return 0;
    return readI32 (bytes + at);
}

float DrawCommand::F32At (int32_t at) const
{
    // Reinterprets the bits rather than converting the integer: bytes 00 00 80 3F become 1.0. An
    // offset out of range yields zero bits, hence 0.0.
    const auto bits = (uint32_t) I32At (at);
    float value;
    std::memcpy (&value, &bits, 4);
    return value;
}

CanvasColor DrawCommand::ColorAt (int32_t at) const
{
    if (at < 0 || at > size - 4)
        return {};
    return CanvasColor::FromBytes (bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

std::string_view DrawCommand::StringAt (int32_t at) const
{
    if (at < 0 || at >= size)
        return {};
    // An unterminated string comes back empty, so callers cannot tell it from an empty one.
    const int32_t len = stringLength (bytes + at, size - at);
    return len < 0 ? std::string_view() : std::string_view ((const char*) bytes + at, (size_t) len);
}

std::string_view DrawCommand::Text() const
{
    switch (Op())
    {
        case DrawOp::Text: return StringAt (19);
        case DrawOp::SvgPath: return StringAt (17);
        case DrawOp::TextWithFont: return StringAt (18 + (int32_t) FontName().size() + 1);
        default: return {};
    }
}

std::string_view DrawCommand::FontName() const
{
    return Op() == DrawOp::TextWithFont ? StringAt (18) : std::string_view();
}

// Counts are limited to what the command's bytes hold, also for a command not made by the reader.
int32_t DrawCommand::PointCount() const
{
    if (Op() != DrawOp::Polyline || size < 7)
        return 0;
    // Points start at byte 7 and take 8 bytes, so a 23-byte command yields at most (23 - 7) / 8 =
    // 2, even if its count field says 500.
    return std::min ((int32_t) U16At (1), (size - 7) / 8);
}

PointF DrawCommand::Point (int32_t index) const
{
    if (index < 0 || index >= PointCount())
        return {};
    return { F32At (7 + 8 * index), F32At (11 + 8 * index) };
}

int32_t DrawCommand::ValueCount() const
{
    int64_t count = 0, room = 0;
    if (Op() == DrawOp::Plot)
    {
        count = I32At (21);
        room = (size - 25) / 4;
    }
    else if (Op() == DrawOp::HeatMap)
    {
        // Widened before multiplying, since two int32 counts can overflow 32 bits.
        count = (int64_t) I32At (1) * I32At (5);
        room = (size - 9) / 4;
    }
    // A negative count or a command shorter than its header ends up as 0. A 4 by 3 heat map of 9 +
    // 48 = 57 bytes has room for 12 values and reports 12.
    return (int32_t) std::clamp<int64_t> (count, 0, std::max<int64_t> (room, 0));
}

float DrawCommand::Value (int32_t index) const
{
    if (index < 0 || index >= ValueCount())
        return 0.0f;
    return F32At ((Op() == DrawOp::Plot ? 25 : 9) + 4 * index);
}

const uint8_t* DrawCommand::PixelRow (int32_t row) const
{
    if (Op() != DrawOp::Pixels || row < 0 || row >= PixelHeight())
        return nullptr;
    if (PixelWidth() < 0)
        return nullptr;
    // Rows are packed without padding, 4 bytes a pixel: at width 10, row 2 starts at 9 + 2 * 40 =
    // 89 and needs a command of at least 129 bytes. The pointer covers that one row and may not be
    // aligned for 32-bit access.
    const int64_t at = 9 + (int64_t) row * 4 * PixelWidth();
    return at + 4 * (int64_t) PixelWidth() <= size ? bytes + at : nullptr;
}

float GradientStopPosition (const Gradient& gradient, int32_t index)
{
    // The first stop always sits at the start, whatever its byte says.
    if (index <= 0)
        return 0.0f;
    // Indices past the third stop lie at the end, and bytes above 100 are capped: 40 gives 0.4,
    // 250 gives 1.0.
    const int position = index < 3 ? gradient.positions[index] : 100;
    return (float) (position > 100 ? 100 : position) / 100.0f;
}

Gradient DrawCommand::GradientRecord() const
{
    Gradient g;
    if (Op() != DrawOp::SetGradient)
        return g;
    // Keeps the encoded byte, which may be 0 or above 3, while at most three stops are filled
    // below. Callers must limit their index to 3 before using colors or positions.
    g.stopCount = ByteAt (1);
    g.x1 = F32At (2);
    g.y1 = F32At (6);
    g.x2 = F32At (10);
    g.y2 = F32At (14);
    g.radial = ByteAt (18);
    for (int32_t i = 0; i < 3 && i < g.stopCount; ++i)
    {
        g.positions[i] = ByteAt (19 + 5 * i);
        g.colors[i] = ColorAt (20 + 5 * i);
    }
    return g;
}
} // namespace strumvex
