#include "media/AudioFileChunks.h"

#include <cstring>

namespace strumvex
{
namespace
{
uint32_t chunkLE32 (const uint8_t* p)
{
    return uint32_t (p[0]) | (uint32_t (p[1]) << 8) | (uint32_t (p[2]) << 16) | (uint32_t (p[3]) << 24);
}

uint32_t chunkBE32 (const uint8_t* p)
{
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
}

void putLE32 (uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t (v >> (8 * i));
}

void putBE32 (uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t (v >> (24 - 8 * i));
}

bool isId (const uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }
} // namespace

void StripAudioFileMetadata (uint8_t* data, size_t& size)
{
    if (data == nullptr || size < 12)
        return;
    const bool wav = (isId (data, "RIFF") || isId (data, "RF64")) && isId (data + 8, "WAVE");
    const bool aiff = isId (data, "FORM") && (isId (data + 8, "AIFF") || isId (data + 8, "AIFC"));
    if (! wav && ! aiff)
        return;
    const bool rf64 = isId (data, "RF64");

    size_t read = 12, write = 12;
    while (size - read >= 8)
    {
        const uint8_t* header = data + read;
        const uint64_t length = wav ? chunkLE32 (header + 4) : chunkBE32 (header + 4);
        const bool audio = wav ? (isId (header, "fmt ") || isId (header, "ds64") || isId (header, "data"))
                               : (isId (header, "COMM") || isId (header, "SSND"));
        const size_t available = size - read - 8;
        // An RF64 data chunk states its size in "ds64" alone: it runs to the end of the image.
        const bool toEnd = rf64 && isId (header, "data") && length == 0xFFFFFFFFu;
        const uint64_t padded = length + (length & 1);
        if (toEnd || padded > available)
        {
            if (audio)
            {
                std::memmove (data + write, header, size - read);
                write += size - read;
            }
            break;
        }
        if (audio)
        {
            std::memmove (data + write, header, (size_t) (8 + padded));
            write += (size_t) (8 + padded);
        }
        read += (size_t) (8 + padded);
    }
    // A lone byte or two after the last whole chunk is padding: dropped with the rest.
    size = write;
    // RF64 keeps its outer size in "ds64"; its own field stays as it was.
    if (! rf64)
    {
        const auto outer = (uint32_t) (write - 8);
        if (wav)
            putLE32 (data + 4, outer);
        else
            putBE32 (data + 4, outer);
    }
}
} // namespace strumvex
