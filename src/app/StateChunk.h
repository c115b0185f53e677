#pragma once
// Reading the processor's state chunk as a host hands it back. It has two forms: the standalone
// build's name form (StateChunkHeader, the patch's name, a NUL) and the plug-in builds' archive form
// (the whole patch as one zstd frame, without a header). Reading only tells the forms apart and
// finds the name; loading is up to the caller. Allocates (the name), so not for the audio thread.
//
// The archive form may carry the host parameters' values after the archive, in a zstd skippable
// frame, so that every zstd reader, and so every earlier version of the plug-in, reads the archive
// alone and passes over them. Its bytes, little-endian:
//   uint32 0x184D2A5E (a skippable frame's magic), uint32 n (the bytes after this field),
//   the four characters SVPV, uint8 version, uint8 count, count float32 values (0 to 1).
// Version 1 holds the nine parameters. A later version keeps this layout and adds after the values,
// so every version's values are read the same way.
#include <array>
#include <string>

namespace strumvex
{
// The name form's header: a text ending in a blank, stored without a terminator.
constexpr const char* StateChunkHeader = "com.velmora.strumvex.patch : ";

constexpr int kStateParameterCount = 9;
constexpr int kStateParametersVersion = 1;

struct StateChunk
{
    enum class Form
    {
        none,
        name,
        archive
    };
    Form form = Form::none;
    // The name form's name: the bytes after the header up to the first NUL or the end, never empty.
    std::string name;
    // The archive form's archive without what follows it: the bytes of its zstd frame, or the whole
    // chunk when no whole frame begins it.
    int archiveSize = 0;
    // The archive form's parameter values; count is 0 when the chunk stores none (as chunks written
    // before the values were stored). Values beyond the nine are not kept.
    int parameterCount = 0;
    std::array<float, kStateParameterCount> parameters {};
};

// A chunk no longer than the header is none. One that begins with the header is the name form, or
// none when its name is empty. Any other chunk is the archive form: the whole chunk is the archive,
// whose parameter values are read when they follow the archive's frame. A value that is no number
// ends the values read.
StateChunk ReadStateChunk (const void* data, int size);

// The bytes that follow the archive to store count values (the first count of values).
std::string StateParametersFrame (const float* values, int count);
} // namespace strumvex
