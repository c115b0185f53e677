/*
 * Feeds the decompressor and the archive opener small inputs that expand to, or claim, huge
 * contents, and checks both the refusal and the memory used on the way. The heavy cases run in a
 * measured child process, so the peak belongs to that one call. Content within the limit must
 * still decode exactly, which keeps the refusals from being too broad.
 */
#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/ByteBuffer.h"

#include "common/HostileInput.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace strumvex
{
namespace
{
// Lies above the 64 MiB limit passed below, leaving 36 MiB for the decoder's own needs, yet far
// below the 1 GiB that the inputs expand to.
constexpr int64_t kHundredMegabytes = int64_t (100) << 20;

const uint8_t* bytesOf (const std::string& s) { return reinterpret_cast<const uint8_t*> (s.data()); }

// Decompresses in a child process: the error text's emptiness and the memory it took.
test::MemoryRun decompressMeasured (const std::string& packed, CompressionKind kind, int64_t limit)
{
    // The callback can hand back only a number, so success is coded as 1 and an error text as 0.
    return test::PeakResidentGrowth ([&]() -> int64_t {
        ByteBuffer out;
        return DecompressToBuffer (bytesOf (packed), (int64_t) packed.size(), kind, out, limit).empty() ? 1 : 0;
    });
}

TEST (HostileDecompression, ContentOverTheLimitIsRefusedBeforeItIsAllocated)
{
    struct Case
    {
        const char* name;
        std::string packed;
        CompressionKind kind;
    };
    const Case cases[] = {
        { "zstd, 1 GiB of zeros in 32 KB", test::ZeroRunZstdFrame (uint64_t (1) << 30), compressionZstd },
        { "xz, 1 GiB of zeros in 191 KB", test::ZeroRunXzStream (512), compressionXz },
    };
    for (const auto& c : cases)
    {
        ASSERT_LT (c.packed.size(), 200u * 1024) << c.name;
        const auto run = decompressMeasured (c.packed, c.kind, int64_t (64) << 20);
        EXPECT_EQ (run.result, 0) << c.name;
        // A negative growth would slip under the upper bound that follows, so it is ruled out
        // first.
        ASSERT_GE (run.peakGrowth, 0) << c.name;
        EXPECT_LT (run.peakGrowth, kHundredMegabytes) << c.name;
    }
}

TEST (HostileDecompression, ContentWithinTheLimitDecodesExactly)
{
    for (const auto& [packed, kind] : { std::pair { test::ZeroRunZstdFrame (3 << 20), compressionZstd },
                                        std::pair { test::ZeroRunXzStream (2), compressionXz } })
    {
        ByteBuffer out;
        // Decompressing replaces earlier content: if "old" survived, the check for all zeros would
        // fail.
        out.WriteText ("old");
        ASSERT_EQ (DecompressToBuffer (bytesOf (packed), (int64_t) packed.size(), kind, out, int64_t (8) << 20), "");
        ASSERT_GE (out.size, 3 << 20);
        EXPECT_TRUE (std::all_of (out.data, out.data + out.size, [] (uint8_t b) { return b == 0; }));
        ByteBuffer tight;
        // A limit just one byte below the real size must already be refused.
        EXPECT_NE (DecompressToBuffer (bytesOf (packed), (int64_t) packed.size(), kind, tight, out.size - 1), "");
    }
}

TEST (HostileDecompression, ZstdFrameDeclaringMoreThanItsBlocksCouldHoldIsRefusedUnread)
{
    // 200 MB declared, one 128 KiB block there: within the limit, but no frame of 17 bytes holds it.
    const auto packed = test::ZeroRunZstdFrame (uint64_t (200) << 20).substr (0, 13 + 4);
    // No limit is passed, so the default one applies. The exact message shows which check refused
    // the frame, and the capacity under 1 MiB shows that the declared size was not reserved.
    ByteBuffer out;
    EXPECT_EQ (DecompressToBuffer (bytesOf (packed), (int64_t) packed.size(), compressionZstd, out),
               "Impossible decompression condition");
    EXPECT_LT (out.capacity, 1 << 20);
}

TEST (HostileDecompression, ArchiveOrStateChunkDeclaringAGigabyteIsRefusedWithLittleMemory)
{
    // What a host hands back as the plug-in's state chunk, or a patch file holds.
    const auto chunk = test::ZeroRunZstdFrame (uint64_t (1) << 30);
    ASSERT_LT (chunk.size(), 40u * 1024);
    // Opening takes no limit argument, so this checks that the archive path applies a bound of its
    // own.
    const auto run = test::PeakResidentGrowth ([&]() -> int64_t {
        return OpenArchiveFromZstdMemory (bytesOf (chunk), chunk.size()) != nullptr ? 1 : 0;
    });
    EXPECT_EQ (run.result, 0);
    ASSERT_GE (run.peakGrowth, 0);
    EXPECT_LT (run.peakGrowth, kHundredMegabytes);
}
} // namespace
} // namespace strumvex
