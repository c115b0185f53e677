/*
 * Tells a host's state chunk apart by its leading bytes and takes out what it holds.
 * ReadStateChunk compares the header itself and passes any chunk without it to readArchive, which
 * measures the zstd frame and then walks the frames behind it. StateParametersFrame writes the
 * frame which that walk looks for, so the two must keep the same layout.
 */
#include "app/StateChunk.h"

#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace strumvex
{
namespace
{
constexpr uint32_t skippableMagic = 0x184D2A5E;
constexpr uint32_t skippableMask = 0xFFFFFFF0;
constexpr uint32_t skippableFirst = 0x184D2A50;
constexpr char parametersTag[4] = { 'S', 'V', 'P', 'V' };
// Tag, version and count.
constexpr size_t parametersHead = 6;

uint32_t readLittleEndian32 (const uint8_t* p)
{
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}

void appendLittleEndian32 (std::string& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back ((char) ((v >> shift) & 0xff));
}

// The archive's size and the values of the first parameters frame among the frames that follow the
// archive's.
void readArchive (const uint8_t* bytes, size_t size, StateChunk& chunk)
{
    chunk.archiveSize = (int) size;
    const size_t archive = ZSTD_findFrameCompressedSize (bytes, size);
    if (ZSTD_isError (archive))
        return;
    chunk.archiveSize = (int) archive;
    // The subtraction cannot wrap: at starts within size, and a frame is stepped over only after
    // its length has been checked against the bytes left. Frames with another tag are passed over;
    // a frame that is not skippable ends the walk.
    for (size_t at = archive; size - at >= 8;)
    {
        if ((readLittleEndian32 (bytes + at) & skippableMask) != skippableFirst)
            return;
        const size_t length = readLittleEndian32 (bytes + at + 4);
        const uint8_t* payload = bytes + at + 8;
        if (length > size - at - 8)
            return;
        if (length >= parametersHead && std::memcmp (payload, parametersTag, sizeof (parametersTag)) == 0 && payload[4] >= 1)
        {
            // A count larger than the payload can hold is cut down: nine values need 6 + 4 * 9 =
            // 42 bytes, and a 26-byte payload yields (26 - 6) / 4 = 5 whatever its count says.
            const size_t stored = std::min<size_t> (payload[5], (length - parametersHead) / 4);
            for (size_t k = 0; k < std::min<size_t> (stored, kStateParameterCount); ++k)
            {
                const uint32_t word = readLittleEndian32 (payload + parametersHead + 4 * k);
                float value;
                std::memcpy (&value, &word, sizeof (value));
                // Tested before the clamp, which would let a NaN through unchanged. The values
                // read before it are kept.
                if (! std::isfinite (value))
                    break;
                chunk.parameters[k] = std::clamp (value, 0.0f, 1.0f);
                chunk.parameterCount = (int) k + 1;
            }
            return;
        }
        at += 8 + length;
    }
}
} // namespace

StateChunk ReadStateChunk (const void* data, int size)
{
    StateChunk chunk;
    const auto headerLength = (int) std::strlen (StateChunkHeader);
    if (data == nullptr || size <= headerLength)
        return chunk;
    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, StateChunkHeader, (size_t) headerLength) != 0)
    {
        chunk.form = StateChunk::Form::archive;
        readArchive (reinterpret_cast<const uint8_t*> (bytes), (size_t) size, chunk);
        return chunk;
    }
    const char* begin = bytes + headerLength;
    const char* end = std::find (begin, bytes + size, '\0');
    if (begin != end)
    {
        chunk.form = StateChunk::Form::name;
        chunk.name.assign (begin, end);
    }
    return chunk;
}

std::string StateParametersFrame (const float* values, int count)
{
    // The count is stored in one byte, hence the limit of 255.
    count = std::clamp (count, 0, 255);
    std::string frame;
    appendLittleEndian32 (frame, skippableMagic);
    appendLittleEndian32 (frame, (uint32_t) (parametersHead + 4 * (size_t) count));
    frame.append (parametersTag, sizeof (parametersTag));
    frame.push_back ((char) kStateParametersVersion);
    frame.push_back ((char) count);
    for (int k = 0; k < count; ++k)
    {
        uint32_t word;
        std::memcpy (&word, &values[k], sizeof (word));
        appendLittleEndian32 (frame, word);
    }
    return frame;
}
} // namespace strumvex
