/*
 * Keeps a growable byte block and prints its NUL-separated pieces as indented text. The writers
 * check for room before storing and leave size below capacity, so one spare byte remains after the
 * content. Small writes reach makeRoomByDoubling, while WriteBytes grows by the length it needs;
 * both end in reallocate, which enforces the size limit. The text writers end pieces with a NUL,
 * which ToIndentedText later uses to find where indentation belongs. Growing replaces the block,
 * so a pointer taken from data is stale after a write that grows it.
 */
#include "settings/ByteBuffer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

namespace strumvex
{
ByteBuffer::ByteBuffer()
    : data (new uint8_t[initialCapacity]), size (0), capacity (initialCapacity)
{
}

ByteBuffer::ByteBuffer (const ByteBuffer& other)
    : data (new uint8_t[(size_t) other.capacity]), size (other.size), capacity (other.capacity)
{
    std::memcpy (data, other.data, (size_t) other.capacity);
}

// The new block is allocated before the old one is freed, so a failed allocation throws with this
// buffer unchanged.
ByteBuffer& ByteBuffer::operator= (const ByteBuffer& other)
{
    if (this != &other)
    {
        auto* block = new uint8_t[(size_t) other.capacity];
        std::memcpy (block, other.data, (size_t) other.capacity);
        delete[] data;
        data = block;
        size = other.size;
        capacity = other.capacity;
    }
    return *this;
}

ByteBuffer::~ByteBuffer()
{
    delete[] data;
}

// Replaces the block and keeps the content. The new capacity must exceed size by at least one,
// which preserves the spare byte. Nothing is altered until the allocation has succeeded, which
// lets Reserve and Grow report false with the buffer intact.
void ByteBuffer::reallocate (int64_t newCapacity)
{
    if (newCapacity > maxCapacity || newCapacity < size + 1)
        throw std::bad_alloc();
    auto* block = new uint8_t[(size_t) newCapacity];
    if (size > 0)
        std::memcpy (block, data, (size_t) size);
    delete[] data;
    data = block;
    capacity = (int32_t) newCapacity;
}

void ByteBuffer::makeRoomByDoubling (int64_t count)
{
    // One spare byte must stay after the write.
    if (size + count < capacity)
        return;
    if (size + count >= maxCapacity)
        throw std::bad_alloc();
    // Doubles until the write and the spare byte fit: with size 60, capacity 64 and 200 more
    // bytes, 260 needs 512, reached through 128 and 256. The cap cannot cause an endless loop,
    // because totals of maxCapacity or more were refused above.
    int64_t newCapacity = capacity;
    while (size + count >= newCapacity)
        newCapacity = std::min (newCapacity * 2, maxCapacity);
    reallocate (newCapacity);
}

void ByteBuffer::appendRaw (const void* bytes, int length)
{
    if (length <= 0)
        return;
    // The source may lie inside this buffer's own block, which a reallocation frees.
    const auto* source = static_cast<const uint8_t*> (bytes);
    const bool inside = source >= data && source < data + capacity;
    const auto offset = inside ? source - data : 0;
    makeRoomByDoubling (length);
    // The old address is gone after growth, but the same offset in the new block holds the copied
    // bytes.
    if (inside)
        source = data + offset;
    std::memmove (data + size, source, (size_t) length);
    size += length;
}

void ByteBuffer::WriteByte (uint8_t value)
{
    makeRoomByDoubling (1);
    data[size++] = value;
}

// Example: 258 is stored as the bytes 1, 2, and 70000 is clamped to 65535.
void ByteBuffer::WriteUInt16BE (int value)
{
    const auto v = (uint32_t) std::clamp (value, 0, 65535);
    makeRoomByDoubling (2);
    data[size++] = (uint8_t) (v >> 8);
    data[size++] = (uint8_t) v;
}

void ByteBuffer::WriteInt16LE (int value)
{
    const auto v = (uint16_t) (int16_t) std::clamp (value, -32000, 32000);
    makeRoomByDoubling (2);
    data[size++] = (uint8_t) v;
    data[size++] = (uint8_t) (v >> 8);
}

// Stores the bit pattern, not a converted number: 1.0f is 0x3F800000 and becomes the bytes 00 00
// 80 3F.
void ByteBuffer::WriteFloat (float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    WriteUInt32 (bits);
}

void ByteBuffer::WriteInt32 (int32_t value)
{
    WriteUInt32 ((uint32_t) value);
}

void ByteBuffer::WriteUInt32 (uint32_t value)
{
    // Room for all four bytes is secured first, so a failed growth leaves no partial integer
    // behind. The shifts give the same byte order on any host.
    makeRoomByDoubling (4);
    for (int i = 0; i < 4; ++i)
        data[size++] = (uint8_t) (value >> (8 * i));
}

void ByteBuffer::WriteUInt64 (uint64_t value)
{
    makeRoomByDoubling (8);
    for (int i = 0; i < 8; ++i)
        data[size++] = (uint8_t) (value >> (8 * i));
}

// Writes no count in front. The values must lie outside this buffer, because growing between two
// of them frees the old block.
void ByteBuffer::WriteInt32Array (const int32_t* values, int count)
{
    for (int i = 0; i < count; ++i)
        WriteInt32 (values[i]);
}

// Unlike appendRaw, growth adds length to the whole capacity. Since size is below capacity, the
// sum also leaves the spare byte: size 60, capacity 64 and length 100 give capacity 164 for 160
// bytes.
void ByteBuffer::WriteBytes (const void* bytes, int length)
{
    if (length <= 0)
        return;
    const auto* source = static_cast<const uint8_t*> (bytes);
    const bool inside = source >= data && source < data + capacity;
    const auto offset = inside ? source - data : 0;
    // Large blocks grow by exactly their length rather than doubling.
    if ((int64_t) size + length >= capacity)
        reallocate ((int64_t) capacity + length);
    if (inside)
        source = data + offset;
    std::memmove (data + size, source, (size_t) length);
    size += length;
}

// Writes a length prefix and then the bytes. A 10-byte buffer written into itself ends at 24
// bytes: its content, the prefix 10 and the first 10 bytes again. Reading the size after the
// prefix would give 14 instead.
void ByteBuffer::WriteSizedBuffer (const ByteBuffer& other)
{
    const auto otherSize = other.size; // other may be this buffer
    WriteInt32 (otherSize);
    WriteBytes (other.data, otherSize);
}

void ByteBuffer::Append (const ByteBuffer& other)
{
    appendRaw (other.data, other.size);
}

// An empty text still adds its NUL and so forms an empty piece.
void ByteBuffer::WriteString (std::string_view text)
{
    appendRaw (text.data(), (int) text.size());
    WriteByte (0);
}

void ByteBuffer::WriteIntString (int value)
{
    char text[16];
    const auto written = std::snprintf (text, sizeof (text), "%d", value);
    WriteString (std::string_view (text, (size_t) written));
}

void ByteBuffer::WriteFloatString (float value, bool newline)
{
    // Independent of the C locale: the decimal point is always '.'.
    char text[64];
    // Two decimals, so 0.5 becomes "0.50". The largest float has 39 digits before the point, which
    // fits in the array.
    const auto result = std::to_chars (text, text + sizeof (text), (double) value, std::chars_format::fixed, 2);
    WriteString (std::string_view (text, (size_t) (result.ptr - text)));
    if (newline)
        WriteString ("\n");
}

// Dropping the key's NUL joins key and value into one piece; otherwise the printer would put
// indentation between them. No separator is added, so the key must bring its own: "a " with 5 and
// newline set gives "a 5", NUL, line feed, NUL.
void ByteBuffer::WriteKeyInt (std::string_view key, int value, bool newline)
{
    WriteString (key);
    if (size > 0)
        DropBack (1);
    WriteIntString (value);
    if (newline)
        WriteString ("\n");
}

void ByteBuffer::WriteKeyFloat (std::string_view key, float value, bool newline)
{
    WriteString (key);
    if (size > 0)
        DropBack (1);
    WriteFloatString (value, newline);
}

void ByteBuffer::WriteKeyText (std::string_view key, std::string_view text, bool newline)
{
    WriteString (key);
    if (size > 0)
        DropBack (1);
    WriteString (text);
    if (newline)
        WriteString ("\n");
}

void ByteBuffer::WriteText (std::string_view text)
{
    appendRaw (text.data(), (int) text.size());
}

// Pads with blanks on the left for widths 2 to 4, so 7 at width 3 is "  7". Other widths give the
// bare number, and a number wider than its field is not cut.
void ByteBuffer::WriteIntText (int value, int width)
{
    // clang-format off
    const char* format = width == 2 ? "%2d" : width == 3 ? "%3d" : width == 4 ? "%4d" : "%d";
    // clang-format on
    char text[16];
    const auto written = std::snprintf (text, sizeof (text), format, value);
    WriteText (std::string_view (text, (size_t) written));
}

namespace
{
bool isBlank (uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A piece opens or closes a block only when it is a lone brace (blanks around it allowed, as in
// "{\n"). A brace inside a value, such as a quoted name, is text.
bool isBlockPiece (const uint8_t* begin, const uint8_t* end)
{
    int braces = 0;
    for (auto* p = begin; p < end; ++p)
    {
        if (*p == '{' || *p == '}')
            ++braces;
        else if (! isBlank (*p))
            return false;
    }
    // Exactly one brace counts, so "{}" is printed as text and leaves the depth alone.
    return braces == 1;
}
} // namespace

// Walks the pieces, indenting at the start and after each NUL that has bytes behind it. From depth
// 0, the pieces "{\n", "a 5\n" and "}" print as "{\n   a 5\n}".
std::string ByteBuffer::ToIndentedText (int& depth) const
{
    std::string out;
    if (size == 0)
        return out;
    const auto indent = [&out, &depth] {
        if (depth > 0)
            out.append ((size_t) depth * 3, ' ');
    };
    indent();

    const auto* end = data + size;
    for (const auto* piece = data; piece < end;)
    {
        const auto* pieceEnd = static_cast<const uint8_t*> (std::memchr (piece, 0, (size_t) (end - piece)));
        // The last piece may lack its NUL, as after WriteText; it then runs to the end of the
        // data.
        if (pieceEnd == nullptr)
            pieceEnd = end;
        const bool block = isBlockPiece (piece, pieceEnd);
        for (const auto* p = piece; p < pieceEnd; ++p)
        {
            if (block && *p == '{')
            {
                ++depth;
                out += '{';
            }
            else if (block && *p == '}')
            {
                --depth;
                // The indentation before this piece was made at the inner depth, so one level of
                // three blanks is taken back to line the brace up with its opener.
                out.resize (out.size() >= 3 ? out.size() - 3 : out.size());
                out += '}';
            }
            else
            {
                out += (char) *p;
            }
        }
        // The NUL that ends a piece starts the indentation of what follows it.
        if (pieceEnd < end && pieceEnd + 1 < end)
            indent();
        piece = pieceEnd + 1;
    }
    return out;
}

std::string ByteBuffer::ToText() const
{
    int depth = 0;
    return ToIndentedText (depth);
}

// Adds n bytes to the capacity, not to the size: capacity 64 and n 100 give 164, however much is
// already free.
bool ByteBuffer::Reserve (int n)
{
    if (n < 0 || (int64_t) capacity + n > maxCapacity)
        return false;
    if (n == 0)
        return true;
    try
    {
        reallocate ((int64_t) capacity + n);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

bool ByteBuffer::Grow()
{
    if ((int64_t) capacity * 2 > maxCapacity)
        return false;
    try
    {
        reallocate ((int64_t) capacity * 2);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

bool ByteBuffer::HasRoom (int n) const
{
    // Uses the writers' own test, spare byte included: with size 60 and capacity 64, three bytes
    // fit but four do not.
    return (int64_t) size + n < capacity;
}

void ByteBuffer::Clear()
{
    // The block is kept, so refilling the buffer needs no new allocation until it outgrows the old
    // capacity.
    size = 0;
}

int32_t ByteBuffer::DropBack (int n)
{
    // Clamping makes a negative n drop nothing and an n beyond size empty the buffer.
    size -= std::clamp (n, 0, size);
    return size;
}

std::string ByteBuffer::ToStdString() const
{
    return std::string (reinterpret_cast<const char*> (data), (size_t) size);
}

int64_t ByteBuffer::Hash() const
{
    if (size == 0)
        return 0;
    // Starting from the size separates runs of zero bytes that differ only in length. Overflow
    // wraps, as the arithmetic is unsigned.
    uint64_t h = (uint64_t) size;
    int i = 0;
    // One step of four bytes equals four steps of the loop below, since the factors are powers of
    // 101. The single byte 65 hashes to 1 * 101 + 65 = 166.
    for (; i + 4 <= size; i += 4)
        h = h * 104060401u + data[i] * 1030301u + data[i + 1] * 10201u + data[i + 2] * 101u + data[i + 3];
    for (; i < size; ++i)
        h = h * 101u + data[i];
    return (int64_t) h;
}
} // namespace strumvex
