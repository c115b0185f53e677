// Loading a zstd-compressed file: the frame decoder behind file loading, and the patch archive that
// such a file holds.
#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/ByteBuffer.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    strumvex::ByteBuffer decoded;
    (void) strumvex::DecompressToBuffer (data, (int64_t) size, strumvex::compressionZstd, decoded);
    (void) strumvex::OpenArchiveFromZstdMemory (data, size);
    return 0;
}
