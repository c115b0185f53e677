/*
 * Checks DrawList by comparing the raw bytes its encoders write with byte strings spelled out by
 * hand. A table pairs an encoder call with the bytes, the changed flag and the uniform value it
 * must leave on a fresh list; one test runs the whole table and reads every result back through
 * DrawListReader, so writer and reader are held to the same command lengths. The remaining tests
 * take what a table row cannot show: clearing, refused input, the point limit, buffer growth, text
 * search and colour shading. Lists are local to their test, so the order of the tests does not
 * matter.
 */
#include "modules/framework/drawing/drawlist/DrawList.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// Little-endian f32 encodings of the values the table uses.
#define F0 " 00 00 00 00"
// The leading space matters in all these macros: adjacent string literals are joined without a
// gap, and the space keeps the last token of one piece apart from the first of the next. 0.25 is
// 0x3e800000, stored lowest byte first.
#define F025 " 00 00 80 3e"
#define F05 " 00 00 00 3f"
#define F1 " 00 00 80 3f"
#define F2 " 00 00 00 40"
#define FM1 " 00 00 80 bf"
// Has to match the four channels of the rgba constant below, in the same order, because rows pass
// the constant in and expect this text out.
#define RGBA " 01 02 03 04"

// Splits at whitespace and reads each token as one base 16 number, so leading or double spaces do
// no harm. A token that does not start as a hex number makes std::stoul throw, and a value above
// ff would keep only its low byte.
std::vector<uint8_t> hexBytes (const std::string& hex)
{
    std::vector<uint8_t> bytes;
    std::istringstream in (hex);
    std::string token;
    while (in >> token)
        bytes.push_back ((uint8_t) std::stoul (token, nullptr, 16));
    return bytes;
}

// Copies GetSize() bytes and not the capacity, so unused room behind the last command stays out of
// the comparison.
std::vector<uint8_t> bytesOf (const DrawList& list)
{
    return std::vector<uint8_t> (list.GetData(), list.GetData() + list.GetSize());
}

const CanvasColor rgba = CanvasColor::FromBytes (1, 2, 3, 4);

// One row of the table. Its expectations hold for a list that has seen nothing but this one encode
// call.
struct EncoderCase
{
    const char* name;
    std::function<void (DrawList&)> encode;
    std::string bytes;
    // False for commands that only set state, such as Region, SetColor or PopState, and true once
    // something is drawn.
    bool changed;
    // A fresh list reports 3. The rows expect 3 to survive state commands, dots and filled
    // rectangles, and 0 after an outline, a line or a text.
    int32_t uniform;
};

// Some rows pin adjustments made by the encoder. A LightRectangle at 0.5 with width 0.8 is cut to
// 0.5 so that it ends at 1. Triangle writes four points, the first one repeated to close the
// shape. The HeightRectangle call with fewer levels writes 0.25 twice. The two 9s given to
// FilterCurve do not appear in its bytes. Rows with a colour argument expect a separate 05 command
// in front of the shape.
const std::vector<EncoderCase>& encoderCases()
{
    // Two rows of two 4-byte pixels with a stride of 12. The 99s are padding behind each row; a 63
    // in the output would mean that the padding was copied too.
    static const uint8_t pixelSource[] = { 1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99, //
                                           9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99 };
    static const float plotValues[] = { 0.5f, 1.0f };
    static const PointF linePoints[] = { { 0.0f, 0.5f }, { 1.0f, 0.25f } };
    // The arrays above are static, which lets these lambdas use them without a capture. Mind the
    // two byte orders: floats and 32-bit counts are written lowest byte first, 16-bit values
    // highest byte first. Region shows the second kind and its clamping: 258 becomes 01 02, 70000
    // becomes ff ff and -5 becomes 00 00.
    static const std::vector<EncoderCase> cases = {
        { "Region", [] (DrawList& l) { l.Region (1, 258, 70000, -5); }, "01 00 01 01 02 ff ff 00 00", false, 3 },
        { "SetColor", [] (DrawList& l) { l.SetColor (rgba); }, "05" RGBA, false, 3 },
        { "SetGradient",
          [] (DrawList& l) {
              Gradient g;
              // Two stops count, although three are filled in below, so an encoder that wrote one
              // stop too many would be caught by the extra bytes.
              g.stopCount = 2;
              g.x1 = 0.0f;
              g.y1 = 0.5f;
              g.x2 = 1.0f;
              g.y2 = 0.25f;
              g.radial = 1;
              g.colors[0] = rgba;
              g.colors[1] = CanvasColor::FromBytes (5, 6, 7, 8);
              g.colors[2] = CanvasColor::FromBytes (9, 9, 9, 9);
              // A stop is written as its position byte followed by its colour: 40 gives 28 in hex
              // and 150 gives 96.
              g.positions[0] = 40;
              g.positions[1] = 150;
              g.positions[2] = 100;
              l.SetGradient (g);
          },
          "06 02" F0 F05 F1 F025 " 01 28" RGBA " 96 05 06 07 08", false, 3 },
        { "Rectangle filled", [] (DrawList& l) { l.Rectangle (0.5f, 0.25f, 1, 0, 0); }, "0b" F05 F025 F1 F0 F0, true, 3 },
        { "Rectangle outline", [] (DrawList& l) { l.Rectangle (0, 0, 1, 1, 0.25f); }, "0b" F0 F0 F1 F1 F025, true, 0 },
        { "ColorRectangle", [] (DrawList& l) { l.ColorRectangle (0, 0, 1, 1, 0, rgba); }, "05" RGBA " 0b" F0 F0 F1 F1 F0, true, 3 },
        { "Dot truncates", [] (DrawList& l) { l.Dot (3.9f, -2.0f); }, "0c 00 03 00 00", true, 3 },
        { "Dot clamps", [] (DrawList& l) { l.Dot (70000.0f, 258.5f); }, "0c ff ff 01 02", true, 3 },
        { "Line", [] (DrawList& l) { l.Line (0, 0.5f, 1, 2, 0.25f); }, "0d" F0 F05 F1 F2 F025, true, 0 },
        { "ColorLine", [] (DrawList& l) { l.ColorLine (0, 0, 1, 1, 0.5f, rgba); }, "05" RGBA " 0d" F0 F0 F1 F1 F05, true, 0 },
        { "Ellipse", [] (DrawList& l) { l.Ellipse (0.5f, 0, -1, 0.5f, 0); }, "0e" F05 F0 FM1 F05 F0, true, 0 },
        { "ColorEllipse", [] (DrawList& l) { l.ColorEllipse (0, 0, 1, 1, 0, rgba); }, "05" RGBA " 0e" F0 F0 F1 F1 F0, true, 0 },
        { "Text drops tabs and line breaks", [] (DrawList& l) { l.Text ("A\tB\r\n", 0, 0, 1, 1, 2, 1); },
          "0f" F0 F0 F1 F1 " 02 01 41 42 00", true, 0 },
        { "ColorText", [] (DrawList& l) { l.ColorText ("Hi", 0, 0.5f, 1, 0.5f, rgba); },
          "05" RGBA " 0f" F0 F05 F1 F05 " 01 00 48 69 00", true, 0 },
        { "ColorTextFull", [] (DrawList& l) { l.ColorTextFull ("", rgba); }, "05" RGBA " 0f" F0 F0 F1 F1 " 01 00 00", true, 0 },
        { "TextWithFont", [] (DrawList& l) { l.TextWithFont ("x", 0, 0, 1, 1, 2, "F"); },
          "1d" F0 F0 F1 F1 " 02 46 00 78 00", true, 0 },
        { "RoundedRectangle", [] (DrawList& l) { l.RoundedRectangle (0, 0, 1, 1, 0.5f, 0); }, "10" F0 F0 F1 F1 F05 F0, true, 0 },
        { "ColorRoundedRectangle", [] (DrawList& l) { l.ColorRoundedRectangle (0, 0, 1, 1, 0.5f, 0.25f, rgba); },
          "05" RGBA " 10" F0 F0 F1 F1 F05 F025, true, 0 },
        { "SvgPath keeps its bytes", [] (DrawList& l) { l.SvgPath ("M0\t0", 0, 0, 1, -1); }, "11" F0 F0 F1 FM1 " 4d 30 09 30 00", true, 0 },
        { "Plot", [] (DrawList& l) { l.Plot (0, 0, 1, 1, 2, plotValues, 2); }, "12" F0 F0 F1 F1 F2 " 02 00 00 00" F05 F1, true, 0 },
        { "PieSegment", [] (DrawList& l) { l.PieSegment (0, 0, 1, 1, 2, 0.5f, 0.25f); }, "13" F0 F0 F1 F1 F2 F05 F025, true, 0 },
        { "DimpledDome", [] (DrawList& l) { l.DimpledDome (0, 0.5f, 1, 0.25f, 2, 3); }, "16" F0 F05 F1 F025 F2 " 03 00 00 00", true, 0 },
        { "Polyline", [] (DrawList& l) { l.Polyline (linePoints, 2, rgba); }, "05" RGBA " 1e 00 02" F2 F0 F05 F1 F025, true, 0 },
        { "Triangle", [] (DrawList& l) { l.Triangle (0, 0, 1, 0, 0.5f, 1, rgba); },
          "05" RGBA " 1e 00 04" F0 F0 F0 F1 F0 F05 F1 F0 F0, true, 0 },
        { "FilterCurve", [] (DrawList& l) { l.FilterCurve (9, 2, 0.5f, 9, rgba); }, "05" RGBA " 1f" F2 F05, true, 0 },
        { "ValueArc", [] (DrawList& l) { l.ValueArc (0.5f, 0.5f, 0.25f, 1, 0.5f); }, "05 80 80 80 ff 20" F05 F05 F025 F1 F05, true, 0 },
        { "HeatMap copies its values", [] (DrawList& l) { l.HeatMap (plotValues, 2, 1); }, "2a 02 00 00 00 01 00 00 00" F05 F1, true, 0 },
        { "Pixels", [] (DrawList& l) { l.Pixels (pixelSource, 12, 2, 2); },
          "2b 02 00 00 00 02 00 00 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10", true, 0 },
        { "PushRotation", [] (DrawList& l) { l.PushRotation (0.5f, 0.25f, 1); }, "46" F05 F025 F1, false, 3 },
        { "ColorWheel", [] (DrawList& l) { l.ColorWheel (0.5f, 0.25f, 1); }, "4c" F05 F025 F1, true, 0 },
        { "Keyboard", [] (DrawList& l) { l.Keyboard (21, 108, 0.25f, 1); }, "4d 15 00 00 00 6c 00 00 00" F025 F1, true, 0 },
        { "PopState", [] (DrawList& l) { l.PopState(); }, "50", false, 3 },
        { "HeightRectangle", [] (DrawList& l) { l.HeightRectangle (0, 0, 1, 1, 0.5f, 0.25f, 2, 0, 1); },
          "74" F0 F0 F1 F1 F05 F025 F2 F0 F1, true, 0 },
        { "HeightRectangle four levels", [] (DrawList& l) { l.HeightRectangle (0, 0, 1, 1, 0.5f, 0.25f, 0, 1); },
          "74" F0 F0 F1 F1 F05 F025 F025 F0 F1, true, 0 },
        { "HeightMetalBrush", [] (DrawList& l) { l.HeightMetalBrush (0, 0, 1, 1, 0.5f, 0.25f); }, "75" F0 F0 F1 F1 F05 F025, true, 0 },
        { "HeightRoundedBox", [] (DrawList& l) { l.HeightRoundedBox (0, 0, 1, 1, 0.5f, 0, 1); }, "76" F0 F0 F1 F1 F05 F0 F1, true, 0 },
        { "LayeredPointer", [] (DrawList& l) { l.LayeredPointer (0, 0, 1, 1, 2, 0.5f, 0.25f); }, "77" F0 F0 F1 F1 F2 F05 F025, true, 0 },
        { "Pointer", [] (DrawList& l) { l.Pointer (0, 0, 1, 1, 2, 1); }, "05 ff ff ff ff 78" F0 F0 F1 F1 F2, true, 0 },
        { "PointerAlternate", [] (DrawList& l) { l.PointerAlternate (0, 0, 1, 1, 2, 0); }, "05 00 00 00 ff 79" F0 F0 F1 F1 F2, true, 0 },
        { "LightRing", [] (DrawList& l) { l.LightRing (0.5f, 0.5f, 0.25f, 1, 4); }, "7a" F05 F05 F025 F1 " 04", true, 0 },
        { "LightRectangle", [] (DrawList& l) { l.LightRectangle (0, 0.25f, 1, 0.5f, 1); }, "7b" F0 F025 F1 F05 F1, true, 3 },
        { "LightRectangle shortened", [] (DrawList& l) { l.LightRectangle (0.5f, 0.5f, 0.8f, 0.8f, 1); }, "7b" F05 F05 F05 F05 F1, true, 3 },
        { "LightEllipse shortened", [] (DrawList& l) { l.LightEllipse (0.5f, 0, 1, 1, 0.25f); }, "7c" F05 F0 F05 F1 F025, true, 0 },
        { "CylinderShade", [] (DrawList& l) { l.CylinderShade (0, 0, 1, 1, 0.25f); }, "7d" F0 F0 F1 F1 F025, true, 0 },
        { "FramedLevelRectangle", [] (DrawList& l) { l.FramedLevelRectangle (0, 0, 1, 1, 0.5f); }, "7e" F0 F0 F1 F1 F05, true, 0 },
    };
    return cases;
}

TEST (DrawList, EncodersWriteTheirGoldenBytesAndFlags)
{
    for (const auto& c : encoderCases())
    {
        SCOPED_TRACE (c.name);
        // A new list for each row keeps the flags and bytes of one case from leaking into the
        // next.
        DrawList list;
        c.encode (list);
        EXPECT_EQ (bytesOf (list), hexBytes (c.bytes));
        EXPECT_EQ (list.IsChanged(), c.changed);
        EXPECT_EQ (list.GetUniform(), c.uniform);

        // The reader walks each encoding exactly, command by command.
        DrawListReader reader (list);
        DrawCommand command;
        int32_t covered = 0;
        while (reader.Next (command))
        {
            EXPECT_TRUE (command.IsKnown());
            covered += command.Size();
        }
        EXPECT_FALSE (reader.IsTruncated());
        // The sizes must add up to the whole list. A row with a colour in front yields two
        // commands, for example 5 bytes and then the shape.
        EXPECT_EQ (covered, list.GetSize());
    }
}

TEST (DrawList, FreshAndClearedListsAreEmptyAndUniform)
{
    DrawList list;
    EXPECT_EQ (list.GetSize(), 0);
    EXPECT_EQ (list.GetCapacity(), 64);
    EXPECT_FALSE (list.IsChanged());
    EXPECT_EQ (list.GetUniform(), 3);
    EXPECT_FALSE (list.ContainsText (""));

    list.Text ("Gain", 0, 0, 1, 1, 1, 0);
    // The flag is lowered first, so the true expected below can only come from Clear() itself.
    list.SetChanged (false);
    list.Clear();
    EXPECT_EQ (list.GetSize(), 0);
    EXPECT_TRUE (list.IsChanged());
    EXPECT_EQ (list.GetUniform(), 3);
    EXPECT_FALSE (list.ContainsText ("Gain"));
}

TEST (DrawList, NullTextsAndShortPlotsWriteNothing)
{
    DrawList list;
    const float oneValue[] = { 1.0f };
    list.Text (nullptr, 0, 0, 1, 1, 1, 0);
    // With a null text the colour command is left out as well; otherwise 5 bytes would remain and
    // the size check would fail.
    list.ColorText (nullptr, 0, 0, 1, 1, rgba);
    list.ColorTextFull (nullptr, rgba);
    list.TextWithFont (nullptr, 0, 0, 1, 1, 1, "F");
    // One value makes no curve, so nothing is written; the table's Plot row shows that two are
    // enough.
    list.Plot (0, 0, 1, 1, 0, oneValue, 1);
    EXPECT_EQ (list.GetSize(), 0);
    EXPECT_FALSE (list.IsChanged());
}

TEST (DrawList, PolylineCountIsCutAt65535Points)
{
    DrawList list;
    const std::vector<PointF> points (70000, PointF { 0.25f, 0.5f });
    list.Polyline (points, 0, rgba);
    // 5 bytes of colour, then 7 of polyline header (op, 16-bit count, float width), then two
    // floats per point. The count field holds at most 65535; 70000 would wrap round to 4464 in it.
    ASSERT_EQ (list.GetSize(), 5 + 7 + 8 * 65535);
    // Bytes 0 to 4 are the colour command and byte 5 is the polyline op, so the count sits at 6
    // and 7.
    EXPECT_EQ (list.GetData()[6], 0xff);
    EXPECT_EQ (list.GetData()[7], 0xff);

    DrawListReader reader (list);
    DrawCommand command;
    ASSERT_TRUE (reader.Next (command));
    ASSERT_TRUE (reader.Next (command));
    EXPECT_EQ (command.PointCount(), 65535);
    EXPECT_EQ (command.Point (65534).y, 0.5f);
    EXPECT_FALSE (reader.Next (command));
    EXPECT_FALSE (reader.IsTruncated());
}

TEST (DrawList, GrowsByDoublingAndKeepsItsBytes)
{
    DrawList list;
    // PopState takes a single byte, so 63 of them leave one byte free in the initial 64.
    for (int i = 0; i < 63; ++i)
        list.PopState();
    EXPECT_EQ (list.GetCapacity(), 64);
    list.PopState();
    list.PopState();
    EXPECT_EQ (list.GetSize(), 65);
    // The 65th byte cannot fit in 64, so the buffer must have doubled by now; the loop below
    // checks that the old bytes moved along.
    EXPECT_EQ (list.GetCapacity(), 128);
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ (list.GetData()[i], DrawOp::PopState);
}

TEST (DrawList, PixelsGrowByTheMissingRow)
{
    std::vector<uint8_t> image (16 * 4 * 2, 7);
    DrawList list;
    list.Pixels (image.data(), 64, 16, 2);
    EXPECT_EQ (list.GetSize(), 9 + 128);
    // The 9 header bytes fit in the initial 64. With the first row 73 bytes are needed and with
    // the second 137, so two additions of 64 give 192, where doubling would have ended at 256.
    EXPECT_EQ (list.GetCapacity(), 64 + 64 + 64);
}

TEST (DrawList, ContainsTextFindsOnlyTextCommands)
{
    DrawList list;
    list.SetColor (rgba);
    list.TextWithFont ("Hidden", 0, 0, 1, 1, 1, "Font");
    list.SvgPath ("Path", 0, 0, 1, 1);
    list.PopState();
    list.Text ("Gain", 0, 0, 1, 1, 1, 0);

    EXPECT_TRUE (list.ContainsText ("Gain"));
    // The whole text has to match; a prefix does not count.
    EXPECT_FALSE (list.ContainsText ("Gai"));
    EXPECT_FALSE (list.ContainsText ("Hidden"));
    EXPECT_FALSE (list.ContainsText ("Path"));
    EXPECT_FALSE (list.ContainsText (nullptr));
}

TEST (DrawList, ShadeColorDividesTheChannels)
{
    // A shade of 0.5 divides by 1.5: 96 becomes 64, and 101 becomes 67.3, cut to 67. Alpha keeps
    // its 7.
    EXPECT_EQ (DrawList::ShadeColor (CanvasColor::FromBytes (96, 96, 101, 7), 0.5f), CanvasColor::FromBytes (64, 64, 67, 7));
}
} // namespace
} // namespace strumvex
