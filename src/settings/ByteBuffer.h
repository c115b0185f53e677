#pragma once
// The growable byte block behind the settings-text writer, the archive images, loaded files and the
// binary records of modules, the network and drawing code.
//
// Not for the audio thread: every writer may allocate. A buffer belongs to one thread at a time.
// A writer that would take the buffer to 2^31 bytes throws std::bad_alloc, as a failed allocation
// does; Reserve and Grow report the same as false.
#include <cstdint>
#include <string>
#include <string_view>

namespace strumvex
{
class ByteBuffer
{
public:
    ByteBuffer();
    ByteBuffer (const ByteBuffer& other);
    ByteBuffer& operator= (const ByteBuffer& other);
    ~ByteBuffer();

    // Binary writers; little-endian means low byte first.
    void WriteByte (uint8_t value);
    void WriteUInt16BE (int value); // clamped to 0..65535, high byte first
    void WriteInt16LE (int value);  // clamped to -32000..32000
    void WriteFloat (float value);
    void WriteInt32 (int32_t value);
    void WriteUInt32 (uint32_t value);
    void WriteUInt64 (uint64_t value);
    void WriteInt32Array (const int32_t* values, int count);
    void WriteBytes (const void* bytes, int length);
    void WriteSizedBuffer (const ByteBuffer& other);
    void Append (const ByteBuffer& other);

    // Settings-text pieces: each writer below ends its piece with a NUL byte, so the printer can
    // tell the pieces apart.
    void WriteString (std::string_view text);
    void WriteIntString (int value);
    void WriteFloatString (float value, bool newline);
    void WriteKeyInt (std::string_view key, int value, bool newline);
    void WriteKeyFloat (std::string_view key, float value, bool newline);
    void WriteKeyText (std::string_view key, std::string_view text, bool newline);

    // Plain text without a NUL.
    void WriteText (std::string_view text);
    void WriteIntText (int value, int width);

    // Prints the NUL-separated pieces as indented text, three spaces per open block. depth is the
    // block level to start at and is left at the level reached.
    std::string ToIndentedText (int& depth) const;
    std::string ToText() const;

    bool Reserve (int n);
    bool Grow();
    bool HasRoom (int n) const;
    void Clear();
    int32_t DropBack (int n);
    std::string ToStdString() const;
    int64_t Hash() const;

    // Readers use these directly; bytes from size up to capacity are undefined.
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;

    static constexpr int32_t initialCapacity = 64;
    // Sizes are 32-bit: a block never reaches 2^31 bytes.
    static constexpr int64_t maxCapacity = 0x7fffffff;

private:
    void reallocate (int64_t newCapacity);
    void makeRoomByDoubling (int64_t count);
    void appendRaw (const void* bytes, int length);
};
} // namespace strumvex
