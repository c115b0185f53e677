#include "media/AudioFileChunks.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace strumvex
{
namespace
{
uint16_t le16 (const uint8_t* p) { return uint16_t (p[0] | (p[1] << 8)); }

uint16_t be16 (const uint8_t* p) { return uint16_t ((p[0] << 8) | p[1]); }

uint32_t le32 (const uint8_t* p)
{
    return uint32_t (p[0]) | (uint32_t (p[1]) << 8) | (uint32_t (p[2]) << 16) | (uint32_t (p[3]) << 24);
}

uint32_t be32 (const uint8_t* p)
{
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
}

uint64_t le64 (const uint8_t* p) { return uint64_t (le32 (p)) | (uint64_t (le32 (p + 4)) << 32); }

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

// The first 16 bytes of a WAVE64 file: its "riff" GUID.
constexpr uint8_t kWave64Riff[16] = { 'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                      0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00 };

// The smallest format chunks: a WAV "fmt " (PCM), its extensible form, an AIFF "COMM" and an AIFC
// "COMM" with its compression type; an "SSND" chunk's offset and block size; an RF64 "ds64" chunk.
constexpr uint64_t kWavFormatBytes = 16;
constexpr uint64_t kWavExtensibleBytes = 40;
constexpr uint64_t kAiffCommonBytes = 18;
constexpr uint64_t kAifcCommonBytes = 22;
constexpr uint64_t kSoundHeaderBytes = 8;
constexpr uint64_t kDs64Bytes = 28;

constexpr uint16_t kWavPcm = 1;
constexpr uint16_t kWavFloat = 3;
constexpr uint16_t kWavExtensible = 0xFFFE;

// Where a chunk's payload lies in the image, and how much of it is there.
struct Span
{
    size_t at = 0;
    size_t length = 0;
    bool found = false;
    uint32_t declared = 0; // the size field written for it
};

std::string widthRefusal (unsigned bits, bool floating)
{
    if (floating)
        return bits == 32 ? std::string() : "its floating-point samples are " + std::to_string (bits) + " bits wide (32 are read)";
    return bits == 8 || bits == 16 || bits == 24 || bits == 32
               ? std::string()
               : "its samples are " + std::to_string (bits) + " bits wide (8, 16, 24 or 32 are read)";
}

std::string wavFormatRefusal (const uint8_t* fmt, size_t length)
{
    uint16_t tag = le16 (fmt);
    const unsigned bits = le16 (fmt + 14);
    if (tag == kWavExtensible)
    {
        if (length < kWavExtensibleBytes)
            return "its extensible format chunk is cut short";
        // The sub-format GUID starts with the plain format tag it stands for.
        const uint32_t sub = le32 (fmt + 24);
        tag = sub <= 0xFFFFu ? (uint16_t) sub : 0;
    }
    if (tag != kWavPcm && tag != kWavFloat)
        return "its sample encoding (format " + std::to_string (tag) + ") is not read";
    return widthRefusal (bits, tag == kWavFloat);
}

std::string aiffFormatRefusal (const uint8_t* comm, size_t length)
{
    const unsigned bits = be16 (comm + 6);
    if (length <= kAiffCommonBytes)
        return widthRefusal (bits, false);
    if (length < kAifcCommonBytes)
        return "its common chunk is cut short";
    const uint8_t* type = comm + kAiffCommonBytes;
    if (isId (type, "NONE") || isId (type, "twos") || isId (type, "sowt"))
        return widthRefusal (bits, false);
    if (isId (type, "fl32") || isId (type, "FL32"))
        return widthRefusal (bits, true);
    std::string name;
    for (int i = 0; i < 4; ++i)
        name += (type[i] >= 32 && type[i] < 127) ? (char) type[i] : '?';
    return "its compression \"" + name + "\" is not read";
}

bool isWave64 (const uint8_t* data, size_t size)
{
    return size >= sizeof (kWave64Riff) && std::memcmp (data, kWave64Riff, sizeof (kWave64Riff)) == 0;
}

bool isWav (const uint8_t* data, size_t size)
{
    return size >= 12 && (isId (data, "RIFF") || isId (data, "RF64") || isId (data, "BW64")) && isId (data + 8, "WAVE");
}

bool isAiff (const uint8_t* data, size_t size)
{
    return size >= 12 && isId (data, "FORM") && (isId (data + 8, "AIFF") || isId (data + 8, "AIFC"));
}
} // namespace

bool IsChunkedAudioImage (const uint8_t* data, size_t size)
{
    return data != nullptr && (isWave64 (data, size) || isWav (data, size) || isAiff (data, size));
}

std::string StripAudioFileMetadata (uint8_t* data, size_t& size)
{
    if (data == nullptr)
        return {};
    if (isWave64 (data, size))
        return "WAVE64 files are not read";
    const bool wav = isWav (data, size);
    if (! wav && ! isAiff (data, size))
        return {};
    const bool sixtyFour = wav && ! isId (data, "RIFF");
    const auto chunkSize = [wav] (const uint8_t* header) { return wav ? le32 (header + 4) : be32 (header + 4); };
    const char* formatId = wav ? "fmt " : "COMM";
    const char* audioId = wav ? "data" : "SSND";

    size_t read = 12;
    uint64_t sixtyFourDataSize = 0;
    if (sixtyFour)
    {
        // The 64-bit sizes come first, in "ds64": outer size, data size, sample count.
        const uint64_t length = size - read >= 8 && isId (data + read, "ds64") ? chunkSize (data + read) : 0;
        if (length < kDs64Bytes || length + (length & 1) > size - read - 8)
            return "its RF64 size chunk is missing or cut short";
        sixtyFourDataSize = le64 (data + read + 8 + 8);
        read += (size_t) (8 + length + (length & 1));
    }

    Span format, audio;
    while (size - read >= 8)
    {
        const uint8_t* header = data + read;
        uint64_t length = chunkSize (header);
        // In RF64 a size of 0xFFFFFFFF is kept in "ds64": the data chunk's there, any other chunk's
        // in its table, which only sizes chunks far larger than a file held in memory.
        if (sixtyFour && length == 0xFFFFFFFFu && isId (header, "data"))
            length = sixtyFourDataSize;
        const size_t available = size - read - 8;
        const uint64_t padded = length + (length & 1);
        if (isId (header, formatId))
        {
            if (format.found)
                return "it has two format chunks";
            if (padded > available)
                return "its format chunk runs past the end of the file";
            format = { read + 8, (size_t) length, true };
        }
        else if (isId (header, audioId))
        {
            if (audio.found)
                return wav ? "it has two data chunks" : "it has two sound chunks";
            // Cut short, it keeps the size it declares (readers give silence past the bytes there)
            // unless that does not fit the size field.
            const auto kept = (size_t) std::min<uint64_t> (length, available);
            audio = { read + 8, kept, true, length <= 0xFFFFFFFFu ? (uint32_t) length : (uint32_t) kept };
        }
        if (padded > available)
            break;
        read += (size_t) (8 + padded);
    }
    if (! format.found)
        return "it has no format chunk";
    if (! audio.found)
        return wav ? "it has no data chunk" : "it has no sound chunk";
    if (wav ? format.length < kWavFormatBytes : format.length < kAiffCommonBytes)
        return "its format chunk is cut short";
    if (! wav && audio.length < kSoundHeaderBytes)
        return "its sound chunk is cut short";
    auto refusal = wav ? wavFormatRefusal (data + format.at, format.length)
                       : aiffFormatRefusal (data + format.at, format.length);
    if (! refusal.empty())
        return refusal;

    // The format chunk (padded to an even length), then the audio chunk, ending the image. Neither
    // is longer than it was and the chunks dropped are gone, so the image only shrinks; the audio is
    // moved first, since a format chunk that followed it may move in front of where it was.
    const std::vector<uint8_t> formatBytes (data + format.at, data + format.at + format.length);
    const size_t formatPadded = format.length + (format.length & 1);
    const size_t audioAt = 12 + 8 + formatPadded + 8;
    std::memmove (data + audioAt, data + audio.at, audio.length);
    const auto put32 = [wav] (uint8_t* p, uint32_t v) { wav ? putLE32 (p, v) : putBE32 (p, v); };
    if (wav)
        std::memcpy (data, "RIFF", 4);
    std::memcpy (data + 12, formatId, 4);
    put32 (data + 16, (uint32_t) format.length);
    std::memcpy (data + 20, formatBytes.data(), format.length);
    if (formatPadded != format.length)
        data[20 + format.length] = 0;
    std::memcpy (data + audioAt - 8, audioId, 4);
    put32 (data + audioAt - 4, audio.declared);
    size = audioAt + audio.length;
    put32 (data + 4, (uint32_t) (size - 8));
    return {};
}
} // namespace strumvex
