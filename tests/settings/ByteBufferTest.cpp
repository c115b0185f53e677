/*
 * Pins down how a growable byte buffer sizes its block, encodes values, hashes and copies itself.
 * Most cases sit in tables: each row writes into a fresh buffer, and the loop below it compares
 * the size and capacity or the exact bytes. The capacities are checked as exact numbers because
 * single values double the block while raw blocks extend it by their length. The last tests cover
 * separate storage after copying, a buffer used as its own source, and embedded NULs.
 */
#include "settings/ByteBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
std::vector<uint8_t> bytesOf (const ByteBuffer& b)
{
    return std::vector<uint8_t> (b.data, b.data + b.size);
}

ByteBuffer bufferOf (const std::vector<uint8_t>& bytes)
{
    ByteBuffer b;
    b.WriteBytes (bytes.data(), (int) bytes.size());
    return b;
}

// Holds 0, 1, 2 and so on, wrapping after 255, so that a shifted or lost byte shows up. Writing
// byte by byte makes the capacity double: 100 bytes end in a block of 128.
ByteBuffer filled (int count)
{
    ByteBuffer b;
    for (int i = 0; i < count; ++i)
        b.WriteByte ((uint8_t) i);
    return b;
}
} // namespace

// Room means that size plus count stays below the capacity, not equal to it: 0 + 63 < 64 holds, 0
// + 64 < 64 does not.
TEST (ByteBuffer, StartsEmptyWithRoomFor63Bytes)
{
    ByteBuffer b;
    EXPECT_EQ (b.size, 0);
    EXPECT_EQ (b.capacity, 64);
    EXPECT_TRUE (b.HasRoom (63));
    EXPECT_FALSE (b.HasRoom (64));
    EXPECT_EQ (b.ToText(), "");
    EXPECT_EQ (b.Hash(), 0);
}

// The block must grow as soon as a write would fill it completely. Fifteen int32 make 60 bytes and
// fit in 64, while the sixteenth would reach 64 and doubles the block to 128.
TEST (ByteBuffer, GrowthKeepsOneSpareByte)
{
    struct Case
    {
        const char* name;
        std::function<void (ByteBuffer&)> write;
        int size, capacity;
    };
    const std::string seventy (70, 'x');
    // A block that does not fit adds its length to the capacity, so 100 bytes give 64 + 100 = 164,
    // whereas text and Append go byte by byte and double: 200 bytes end at 256. WriteString also
    // stores a NUL, hence 71 for seventy characters; WriteText does not. Reserve adds its argument
    // even when there is room, 64 + 1000 = 1064. For 0x7fffffff the sum would exceed a 32-bit int,
    // so it fails and leaves the block alone. DropBack returns the new size and limits its count
    // at both ends.
    const Case cases[] = {
        { "63 single bytes", [] (ByteBuffer& b) { for (int i = 0; i < 63; ++i) b.WriteByte (1); }, 63, 64 },
        { "64 single bytes double", [] (ByteBuffer& b) { for (int i = 0; i < 64; ++i) b.WriteByte (1); }, 64, 128 },
        { "15 int32", [] (ByteBuffer& b) { for (int i = 0; i < 15; ++i) b.WriteInt32 (i); }, 60, 64 },
        { "16 int32 double", [] (ByteBuffer& b) { for (int i = 0; i < 16; ++i) b.WriteInt32 (i); }, 64, 128 },
        { "8 uint64 double", [] (ByteBuffer& b) { for (int i = 0; i < 8; ++i) b.WriteUInt64 (i); }, 64, 128 },
        { "block of 63", [] (ByteBuffer& b) { b.WriteBytes (std::string (63, 'a').data(), 63); }, 63, 64 },
        { "block of 64 grows by its length", [] (ByteBuffer& b) { b.WriteBytes (std::string (64, 'a').data(), 64); }, 64, 128 },
        { "block of 100 grows by its length", [] (ByteBuffer& b) { b.WriteBytes (std::string (100, 'a').data(), 100); }, 100, 164 },
        { "text doubles per byte", [&] (ByteBuffer& b) { b.WriteString (seventy); }, 71, 128 },
        { "plain text of 200", [] (ByteBuffer& b) { b.WriteText (std::string (200, 'a')); }, 200, 256 },
        { "append doubles", [] (ByteBuffer& b) { b.Append (filled (200)); }, 200, 256 },
        { "sized buffer: count doubles, data grows by length", [] (ByteBuffer& b) { b.WriteSizedBuffer (filled (100)); }, 104, 164 },
        { "reserve adds whatever the size", [] (ByteBuffer& b) { b.WriteByte (1); EXPECT_TRUE (b.Reserve (1000)); }, 1, 1064 },
        { "grow doubles", [] (ByteBuffer& b) { EXPECT_TRUE (b.Grow()); }, 0, 128 },
        { "clear keeps the block", [] (ByteBuffer& b) { b.WriteText (std::string (200, 'a')); b.Clear(); }, 0, 256 },
        { "drop back past the start empties", [] (ByteBuffer& b) { b.WriteText ("abc"); EXPECT_EQ (b.DropBack (10), 0); }, 0, 64 },
        { "drop back a negative count drops nothing", [] (ByteBuffer& b) { b.WriteText ("abc"); EXPECT_EQ (b.DropBack (-2), 3); }, 3, 64 },
        { "empty or negative block writes nothing", [] (ByteBuffer& b) { b.WriteBytes ("x", 0); b.WriteBytes ("x", -4); }, 0, 64 },
        { "reserve beyond 2^31 fails", [] (ByteBuffer& b) { EXPECT_FALSE (b.Reserve (0x7fffffff)); }, 0, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ByteBuffer b;
        c.write (b);
        EXPECT_EQ (b.size, c.size);
        EXPECT_EQ (b.capacity, c.capacity);
        // This is the invariant behind all the rows: one byte past the content is still inside the
        // block.
        EXPECT_LT (b.size, b.capacity);
    }
}

// Multi-byte values are stored low byte first, except by the writer marked BE. Out-of-range
// numbers are limited instead of being cut to their low bits.
TEST (ByteBuffer, BinaryWritersClampAndOrderBytes)
{
    struct Case
    {
        const char* name;
        std::function<void (ByteBuffer&)> write;
        std::vector<uint8_t> bytes;
    };
    const int32_t values[] = { 1, -1 };
    // The signed 16-bit writer stops at 32000 and not at the type's own limit, so even 32767 comes
    // out as 0x7D00, stored 00 7D; -32000 is 0x8300, stored 00 83. In the text row, widths 2, 3
    // and 4 pad the 5 with spaces on the left, width 7 adds no padding, and 12345 at width 2 is
    // written whole.
    const Case cases[] = {
        { "int16 le in range", [] (ByteBuffer& b) { b.WriteInt16LE (-2); }, { 0xFE, 0xFF } },
        { "int16 le clamps high to 32000", [] (ByteBuffer& b) { b.WriteInt16LE (40000); }, { 0x00, 0x7D } },
        { "int16 le clamps low to -32000", [] (ByteBuffer& b) { b.WriteInt16LE (-40000); }, { 0x00, 0x83 } },
        { "int16 le 32767 is clamped too", [] (ByteBuffer& b) { b.WriteInt16LE (32767); }, { 0x00, 0x7D } },
        { "uint16 be", [] (ByteBuffer& b) { b.WriteUInt16BE (0x1234); }, { 0x12, 0x34 } },
        { "uint16 be clamps negative to 0", [] (ByteBuffer& b) { b.WriteUInt16BE (-5); }, { 0x00, 0x00 } },
        { "uint16 be clamps high to 65535", [] (ByteBuffer& b) { b.WriteUInt16BE (70000); }, { 0xFF, 0xFF } },
        { "float", [] (ByteBuffer& b) { b.WriteFloat (1.0f); }, { 0x00, 0x00, 0x80, 0x3F } },
        { "int32", [] (ByteBuffer& b) { b.WriteInt32 (-2); }, { 0xFE, 0xFF, 0xFF, 0xFF } },
        { "uint32", [] (ByteBuffer& b) { b.WriteUInt32 (0xFFFFFFFEu); }, { 0xFE, 0xFF, 0xFF, 0xFF } },
        { "uint64", [] (ByteBuffer& b) { b.WriteUInt64 (0x0102030405060708ull); }, { 8, 7, 6, 5, 4, 3, 2, 1 } },
        { "int32 array", [&] (ByteBuffer& b) { b.WriteInt32Array (values, 2); }, { 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF } },
        { "sized buffer", [] (ByteBuffer& b) { b.WriteSizedBuffer (bufferOf ({ 9, 8 })); }, { 2, 0, 0, 0, 9, 8 } },
        { "empty sized buffer is only its count", [] (ByteBuffer& b) { b.WriteSizedBuffer (ByteBuffer()); }, { 0, 0, 0, 0 } },
        // clang-format off
        { "int text widths", [] (ByteBuffer& b) { b.WriteIntText (5, 2); b.WriteIntText (5, 3); b.WriteIntText (5, 4); b.WriteIntText (5, 7); b.WriteIntText (12345, 2); },
          { ' ', '5', ' ', ' ', '5', ' ', ' ', ' ', '5', '5', '1', '2', '3', '4', '5' } },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ByteBuffer b;
        c.write (b);
        EXPECT_EQ (bytesOf (b), c.bytes);
    }
}

// The values agree with a hash that starts from the byte count and, for each byte, multiplies by
// 101 and adds it. For 1, 2, 3: 3 * 101 + 1 = 304, 304 * 101 + 2 = 30706, 30706 * 101 + 3 =
// 3101309. Starting from the count is why a single zero byte gives 101 and differs from an empty
// buffer.
TEST (ByteBuffer, HashValues)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        int64_t hash;
    };
    const Case cases[] = {
        { {}, 0 },
        { { 0 }, 101 },
        { { 1, 2, 3 }, 3101309 },
        { { 1, 2, 3, 4 }, 417292614 },
        { { 1, 2, 3, 4, 5 }, 52656654520 },
        { { 's', 'e', 't', 't', 'i', 'n', 'g', 's' }, 99066537886666589 },
        { std::vector<uint8_t> (16, 0xFF), -9065578885705467104 }, // wraps around 64 bits
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.bytes));
        EXPECT_EQ (bufferOf (c.bytes).Hash(), c.hash);
    }
}

TEST (ByteBuffer, CopiesAreIndependent)
{
    ByteBuffer a = filled (100);
    ByteBuffer b (a);
    ByteBuffer c;
    c.WriteText ("old");
    c = a;
    // Each of the three buffers is now changed in its own way. If two shared a block, the 7 put
    // into a would show up in the others, whose first byte must remain 0.
    b.WriteByte (42);
    c.DropBack (1);
    a.data[0] = 7;
    EXPECT_EQ (a.size, 100);
    EXPECT_EQ (b.size, 101);
    // The copy takes over the capacity too, 128 here, so the extra byte written to b fits without
    // growing.
    EXPECT_EQ (b.capacity, a.capacity);
    EXPECT_EQ (b.data[0], 0);
    EXPECT_EQ (b.data[100], 42);
    EXPECT_EQ (c.size, 99);
    EXPECT_EQ (c.data[0], 0);

    const ByteBuffer& same = c;
    // This is a self-assignment made through a reference. An operator that released its block
    // before copying would lose the content here.
    c = same;
    EXPECT_EQ (c.size, 99);
}

TEST (ByteBuffer, WritingItsOwnBytesSurvivesGrowth)
{
    ByteBuffer b = filled (60);
    // The source grows while it is being read, so the count must be fixed at the start; a loop
    // checking the current size would never finish.
    b.Append (b);
    // The pointer refers to the block being replaced: 120 + 120 bytes do not fit in 128, so the
    // old bytes must stay readable until they are copied.
    b.WriteBytes (b.data, b.size);
    // The stored count has to be the size before the count itself is written: 240, not 244. The
    // result is 240 old bytes, 4 for the count and 240 copied ones.
    b.WriteSizedBuffer (b);
    ASSERT_EQ (b.size, 240 + 4 + 240);
    for (int i = 0; i < 240; ++i)
        ASSERT_EQ (b.data[i], i % 60) << i;
    // The count 240 fits in the low byte, so the next byte is zero; the copied content then begins
    // at 240 + 4 = 244.
    EXPECT_EQ (b.data[240], 240);
    EXPECT_EQ (b.data[241], 0);
    for (int i = 0; i < 240; ++i)
        ASSERT_EQ (b.data[244 + i], i % 60) << i;
}

// WriteString ends its text with a NUL and WriteText adds none, so the content is a, b, NUL, c.
// The conversion must go by the size, because stopping at the NUL would return only "ab".
TEST (ByteBuffer, ToStdStringKeepsNulBytes)
{
    ByteBuffer b;
    b.WriteString ("ab");
    b.WriteText ("c");
    EXPECT_EQ (b.ToStdString(), std::string ("ab\0c", 4));
}
} // namespace strumvex
