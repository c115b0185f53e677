/*
 * Checks that the reader turns the bytes written by a draw list back into the same commands, and
 * that it copes with bytes no list would write. Some tests write known commands and read their
 * fields in order; others cut a valid list at every length or feed in random bytes. The rules
 * under test are that commands follow each other without gaps, that each has at least one byte and
 * ends inside the buffer, and that an incomplete one stops the walk and sets the truncated flag.
 */
#include "modules/framework/drawing/drawlist/DrawList.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace strumvex
{
namespace
{
// The length must not exceed the list's size, as it is not checked here.
std::vector<uint8_t> copyOf (const DrawList& list, int32_t length)
{
    return std::vector<uint8_t> (list.GetData(), list.GetData() + length);
}

// A list that holds every kind of command with a counted or textual payload.
void fillWithPayloadCommands (DrawList& list)
{
    // The counts have to match the calls below: four values serve the plot and the 2 x 2 heat map,
    // and eight bytes make one row of two pixels at four bytes each. PayloadsDecode reads the
    // commands back in exactly this order, so a change here needs the same change there.
    const float values[] = { 0.1f, 0.2f, 0.3f, 0.4f };
    const PointF points[] = { { 0, 0 }, { 1, 1 }, { 0, 1 } };
    const uint8_t pixels[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    Gradient gradient;
    gradient.stopCount = 3;
    list.SetGradient (gradient);
    list.Text ("Level", 0, 0, 1, 1, 1, 0);
    list.TextWithFont ("Mix", 0, 0, 1, 1, 1, "Mono");
    list.SvgPath ("M 0 0 L 1 1", 0, 0, 1, 1);
    list.Plot (0, 0, 1, 1, 0, values, 4);
    list.Polyline (points, 1, {});
    list.HeatMap (values, 2, 2);
    list.Pixels (pixels, 8, 2, 1);
}

TEST (DrawListReader, UnknownOpcodesAreSkippedAsOneByte)
{
    DrawList list;
    list.Rectangle (0, 0, 1, 1, 0);
    std::vector<uint8_t> bytes = copyOf (list, list.GetSize());
    // An unknown opcode and a zero sit between two copies of the same rectangle. If either were
    // skipped by more or less than one byte, the second rectangle would not decode.
    bytes.push_back (200);
    bytes.push_back (0);
    bytes.insert (bytes.end(), list.GetData(), list.GetData() + list.GetSize());

    DrawListReader reader (bytes.data(), (int32_t) bytes.size());
    std::vector<std::pair<int, int>> seen;
    DrawCommand command;
    while (reader.Next (command))
        seen.emplace_back (command.Op(), command.Size());
    // Each pair is opcode and size. A rectangle is opcode 11 and takes 21 bytes: the opcode and
    // five floats.
    const std::vector<std::pair<int, int>> expected = { { 11, 21 }, { 200, 1 }, { 0, 1 }, { 11, 21 } };
    EXPECT_EQ (seen, expected);
    EXPECT_FALSE (reader.IsTruncated());
}

TEST (DrawListReader, RegionsAndFieldsDecode)
{
    DrawList list;
    // The value 300 does not fit in one byte, so it shows that each field takes two bytes. The
    // fields start right after the opcode, at 1, 3, 5 and 7.
    list.Region (10, 300, 64, 32);
    list.Ellipse (0.5f, 0, -1, 0.5f, 0);
    DrawListReader reader (list);
    DrawCommand command;
    ASSERT_TRUE (reader.Next (command));
    EXPECT_EQ (command.U16At (1), 10);
    EXPECT_EQ (command.U16At (3), 300);
    EXPECT_EQ (command.U16At (5), 64);
    EXPECT_EQ (command.U16At (7), 32);
    ASSERT_TRUE (reader.Next (command));
    EXPECT_EQ (command.Float (2), -1.0f);
    // An ellipse has five floats, 0 to 4, so index 5 is the first one past its end.
    EXPECT_EQ (command.Float (5), 0.0f) << "a field past the command reads as 0";
}

TEST (DrawListReader, GradientStopsArePlacedAsTheRasteriserReadsThem)
{
    DrawList list;
    Gradient gradient;
    gradient.stopCount = 3;
    // Positions are hundredths, deliberately out of order and out of range. The first stop always
    // reads as 0 whatever is stored, 150 is limited to 1, and the last keeps its 0.6 although it
    // lies before the one ahead of it.
    gradient.positions[0] = 40;
    gradient.positions[1] = 150;
    gradient.positions[2] = 60;
    list.SetGradient (gradient);
    DrawListReader reader (list);
    DrawCommand command;
    ASSERT_TRUE (reader.Next (command));
    const Gradient decoded = command.GradientRecord();
    EXPECT_EQ (decoded.stopCount, 3);
    EXPECT_EQ (GradientStopPosition (decoded, 0), 0.0f);
    EXPECT_EQ (GradientStopPosition (decoded, 1), 1.0f);
    EXPECT_FLOAT_EQ (GradientStopPosition (decoded, 2), 0.6f);
}

TEST (DrawListReader, PayloadsDecode)
{
    DrawList list;
    fillWithPayloadCommands (list);
    DrawListReader reader (list);
    DrawCommand c;
    // Steps over the gradient, the first command of the filled list.
    ASSERT_TRUE (reader.Next (c));
    ASSERT_TRUE (reader.Next (c));
    EXPECT_EQ (c.Text(), "Level");
    ASSERT_TRUE (reader.Next (c));
    EXPECT_EQ (c.FontName(), "Mono");
    EXPECT_EQ (c.Text(), "Mix");
    ASSERT_TRUE (reader.Next (c));
    EXPECT_EQ (c.Text(), "M 0 0 L 1 1");
    ASSERT_TRUE (reader.Next (c));
    ASSERT_EQ (c.ValueCount(), 4);
    EXPECT_EQ (c.Value (3), 0.4f);
    ASSERT_TRUE (reader.Next (c)); // SetColor of the polyline
    ASSERT_TRUE (reader.Next (c));
    ASSERT_EQ (c.PointCount(), 3);
    EXPECT_EQ (c.Point (2).y, 1.0f);
    ASSERT_TRUE (reader.Next (c));
    ASSERT_EQ (c.ValueCount(), 4);
    EXPECT_EQ (c.Value (2), 0.3f);
    ASSERT_TRUE (reader.Next (c));
    EXPECT_EQ (c.PixelWidth(), 2);
    ASSERT_NE (c.PixelRow (0), nullptr);
    // Byte 7 is the last of the row, 2 pixels * 4 bytes - 1. The only row is row 0, so asking for
    // row 1 gives null.
    EXPECT_EQ (c.PixelRow (0)[7], 8);
    EXPECT_EQ (c.PixelRow (1), nullptr);
    EXPECT_FALSE (reader.Next (c));
    EXPECT_FALSE (reader.IsTruncated());
}

// Every prefix of a valid list decodes to whole commands only: the one that is cut short ends the walk.
TEST (DrawListReader, CutListsEndAtTheLastWholeCommand)
{
    DrawList list;
    fillWithPayloadCommands (list);
    // Holds every offset at which a command ends, in rising order. The leading 0 stands for the
    // empty walk, the right answer for any prefix shorter than the first command.
    std::vector<int32_t> boundaries = { 0 };
    {
        DrawListReader reader (list);
        DrawCommand c;
        while (reader.Next (c))
            boundaries.push_back (c.Offset() + c.Size());
    }
    // Both ends matter: length 0 must not count as truncated, and the full length must decode to
    // the last command.
    for (int32_t length = 0; length <= list.GetSize(); ++length)
    {
        const std::vector<uint8_t> prefix = copyOf (list, length);
        DrawListReader reader (prefix.data(), length);
        DrawCommand c;
        int32_t end = 0;
        while (reader.Next (c))
            end = c.Offset() + c.Size();
        int32_t expectedEnd = 0;
        // The offsets rise, so the last one that fits within the prefix wins.
        for (int32_t b : boundaries)
            if (b <= length)
                expectedEnd = b;
        ASSERT_EQ (end, expectedEnd) << "length " << length;
        // Truncated means that bytes remain after the last whole command; a cut exactly between
        // two commands is a complete list.
        ASSERT_EQ (reader.IsTruncated(), end != length) << "length " << length;
    }
}

// Random bytes, biased towards opcodes with payloads, must never make the reader or its field
// readers step outside the buffer (run under AddressSanitizer with exactly sized buffers).
TEST (DrawListReader, RandomBytesStayInsideTheBuffer)
{
    // The fixed seed makes each run use the same bytes, so a failing round can be repeated.
    std::mt19937 random (20261216);
    const uint8_t payloadOps[] = { 6, 15, 17, 18, 29, 30, 42, 43 };
    for (int round = 0; round < 3000; ++round)
    {
        const int length = (int) (random() % 160);
        std::vector<uint8_t> bytes ((size_t) length);
        // A quarter of the bytes come from the table, one in eight of the others is zero, and the
        // rest are arbitrary.
        for (auto& b : bytes)
            // clang-format off
            b = (uint8_t) (random() % 4 == 0 ? payloadOps[random() % 8] : random() % 8 == 0 ? 0 : random());
        // clang-format on
        auto buffer = std::make_unique<uint8_t[]> ((size_t) length);
        std::copy (bytes.begin(), bytes.end(), buffer.get());

        DrawListReader reader (buffer.get(), length);
        DrawCommand c;
        int32_t previousEnd = 0;
        // Collects something from every read so that the compiler cannot drop the reads. Floats
        // are compared with themselves and add only 0 or 1, as random bytes may well form a NaN
        // that would spoil the sum.
        double sink = 0;
        while (reader.Next (c))
        {
            ASSERT_EQ (c.Offset(), previousEnd);
            // A size of 0 would keep the reader on the same spot and the loop would never end.
            ASSERT_GE (c.Size(), 1);
            ASSERT_LE (c.Offset() + c.Size(), length) << "op " << (int) c.Op() << " size " << c.Size() << " at " << c.Offset();
            previousEnd = c.Offset() + c.Size();
            // Goes below the first field and past the last one on purpose; every accessor below is
            // likewise called whatever the opcode is.
            for (int i = -1; i < 12; ++i)
                sink += c.Float (i) == c.Float (i) ? 1 : 0;
            sink += c.Text().size() + c.FontName().size() + c.Alignment() + c.Font() + c.Colour().a;
            for (int i = 0; i < c.PointCount(); ++i)
                sink += c.Point (i).x == c.Point (i).x ? 1 : 0;
            for (int i = 0; i < c.ValueCount(); ++i)
                sink += c.Value (i) == c.Value (i) ? 1 : 0;
            // The limit keeps a huge random height from stretching the run. Within a row the last
            // byte is read, as it is the one most likely to lie outside.
            for (int row = 0; row < c.PixelHeight() && row < 1000; ++row)
                if (const uint8_t* p = c.PixelRow (row); p != nullptr && c.PixelWidth() > 0)
                    sink += p[4 * c.PixelWidth() - 1];
            const Gradient g = c.GradientRecord();
            sink += g.colors[2].r + GradientStopPosition (g, g.stopCount - 1);
        }
        EXPECT_LE (reader.Position(), length);

        // A command laid over arbitrary bytes answers within them too.
        if (length > 0)
        {
            // This command is made directly at offset 0, without the size check that Next
            // performs, so the accessors have to respect the buffer length on their own. It needs
            // at least the opcode byte, hence the test for an empty buffer.
            const DrawCommand loose (buffer.get(), length, 0);
            for (int i = 0; i < loose.ValueCount(); ++i)
                sink += loose.Value (i) == loose.Value (i) ? 1 : 0;
            for (int i = 0; i < loose.PointCount(); ++i)
                sink += loose.Point (i).y == loose.Point (i).y ? 1 : 0;
            sink += loose.Text().size() + loose.FontName().size();
            if (const uint8_t* p = loose.PixelRow (0); p != nullptr && loose.PixelWidth() > 0)
                sink += p[4 * loose.PixelWidth() - 1];
        }
        EXPECT_GE (sink, 0.0);
    }
}
} // namespace
} // namespace strumvex
