#pragma once
// Reading the processor's state chunk as a host hands it back. It has two forms: the standalone
// build's name form (StateChunkHeader, the patch's name, a NUL) and the plug-in builds' archive form
// (the whole patch as one zstd frame, without a header). Reading only tells the forms apart and
// finds the name; loading is up to the caller. Allocates (the name), so not for the audio thread.
#include <string>

namespace strumvex
{
// The name form's header: a text ending in a blank, stored without a terminator.
constexpr const char* StateChunkHeader = "com.velmora.strumvex.patch : ";

struct StateChunk
{
    enum class Form { none, name, archive };
    Form form = Form::none;
    // The name form's name: the bytes after the header up to the first NUL or the end, never empty.
    std::string name;
};

// A chunk no longer than the header is none. One that begins with the header is the name form, or
// none when its name is empty. Any other chunk is the archive form: the whole chunk is the archive.
StateChunk ReadStateChunk (const void* data, int size);
} // namespace strumvex
