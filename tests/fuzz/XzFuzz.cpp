// The .xz decoder: sizing, decoding into the size it gave, and decoding into too small an output.
#include "FuzzCheck.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/XzDecoder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // The loader's own path: sizing, then decoding into a buffer of that size.
    strumvex::ByteBuffer decoded;
    const bool loaded = strumvex::DecompressToBuffer (data, (int64_t) size, strumvex::compressionXz, decoded).empty();

    const auto needed = (uint32_t) decoded.size;
    if (! loaded || needed == 0 || needed > (1u << 20))
        return 0;
    // One byte short of the size: the decoder stops inside its output and says so.
    std::vector<uint8_t> output (needed - 1);
    uint32_t length = needed - 1;
    FUZZ_CHECK (! strumvex::decodeXz (data, (uint32_t) size, output.data(), length));
    FUZZ_CHECK (length <= needed - 1);
    return 0;
}
