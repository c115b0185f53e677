#include "app/StateChunk.h"

#include <algorithm>
#include <cstring>

namespace strumvex
{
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
} // namespace strumvex
