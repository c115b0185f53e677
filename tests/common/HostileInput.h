#pragma once
// Small hostile inputs made at test time, and the memory a reader spends on them.
//  - ZeroRunZstdFrame: a zstd frame that truly holds `content` zero bytes in 128 KiB RLE blocks
//    (4 bytes each): a few tens of kilobytes that decompress to a gigabyte.
//  - ZeroRunXzStream: an .xz stream of `chunks` LZMA2 chunks of 2 MiB zeros each (liblzma encodes
//    one chunk; every copy resets the dictionary). Link liblzma to use it.
//  - PeakResidentGrowth: how far the resident set's peak rose while work ran, measured in a child
//    process (getrusage), so nothing an earlier test did is counted.
#include <lzma.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace strumvex::test
{
inline std::string ZeroRunZstdFrame (uint64_t content)
{
    std::string f = "\x28\xB5\x2F\xFD";
    f.push_back ((char) 0xE0); // 8-byte content size, single segment
    for (int i = 0; i < 8; ++i)
        f.push_back (char ((content >> (8 * i)) & 0xFF));
    constexpr uint64_t blockMax = 128 * 1024;
    for (uint64_t left = content; left > 0 || content == 0;)
    {
        const uint64_t n = std::min (left, blockMax);
        left -= n;
        const uint32_t header = (uint32_t) (n << 3) | (1u << 1) | (left == 0 ? 1u : 0u); // RLE block
        for (int i = 0; i < 3; ++i)
            f.push_back (char ((header >> (8 * i)) & 0xFF));
        f.push_back ('\0');
        if (content == 0)
            break;
    }
    return f;
}

inline void AppendLE32 (std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back (char ((v >> (8 * i)) & 0xFF));
}

inline void AppendVarint (std::string& s, uint64_t v)
{
    while (v >= 0x80)
    {
        s.push_back (char ((v & 0x7F) | 0x80));
        v >>= 7;
    }
    s.push_back (char (v));
}

inline uint32_t Crc32Of (const std::string& s, size_t from, size_t count)
{
    return lzma_crc32 (reinterpret_cast<const uint8_t*> (s.data()) + from, count, 0);
}

inline std::string ZeroRunXzStream (int chunks)
{
    constexpr size_t chunkBytes = size_t (2) << 20;
    const std::vector<uint8_t> zeros (chunkBytes, 0);
    lzma_options_lzma options {};
    lzma_lzma_preset (&options, 6);
    options.dict_size = (uint32_t) chunkBytes;
    const lzma_filter filters[] = { { LZMA_FILTER_LZMA2, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    std::vector<uint8_t> unit (64 * 1024);
    size_t unitSize = 0;
    if (lzma_raw_buffer_encode (filters, nullptr, zeros.data(), zeros.size(), unit.data(), &unitSize, unit.size()) != LZMA_OK)
        return {};
    unit.resize (unitSize - 1); // without the end marker

    std::string xz ("\xFD"
                    "7zXZ\0\x00\x01",
                    8); // CRC32 check
    AppendLE32 (xz, Crc32Of (xz, 6, 2));
    const size_t blockStart = xz.size();
    // Block header: 12 bytes, one LZMA2 filter, dictionary 2 MiB (property 18).
    xz += std::string ("\x02\x00\x21\x01\x12\x00\x00\x00", 8);
    AppendLE32 (xz, Crc32Of (xz, blockStart, 8));
    for (int i = 0; i < chunks; ++i)
        xz.append (reinterpret_cast<const char*> (unit.data()), unit.size());
    xz.push_back ('\0');
    const uint64_t unpadded = xz.size() - blockStart + 4;
    while ((xz.size() - blockStart) % 4 != 0)
        xz.push_back ('\0');
    uint32_t check = 0;
    for (int i = 0; i < chunks; ++i)
        check = lzma_crc32 (zeros.data(), zeros.size(), check);
    AppendLE32 (xz, check);

    const size_t indexStart = xz.size();
    xz.push_back ('\0');
    AppendVarint (xz, 1);
    AppendVarint (xz, unpadded);
    AppendVarint (xz, (uint64_t) chunks * chunkBytes);
    while ((xz.size() - indexStart) % 4 != 0)
        xz.push_back ('\0');
    AppendLE32 (xz, Crc32Of (xz, indexStart, xz.size() - indexStart));
    const size_t indexSize = xz.size() - indexStart;

    std::string footer;
    AppendLE32 (footer, (uint32_t) (indexSize / 4 - 1));
    footer += std::string ("\x00\x01", 2);
    AppendLE32 (xz, Crc32Of (footer, 0, footer.size()));
    xz += footer + "YZ";
    return xz;
}

struct MemoryRun
{
    int64_t peakGrowth = -1; // bytes; -1 when the child did not report
    int64_t result = 0;      // what work returned
};

inline MemoryRun PeakResidentGrowth (const std::function<int64_t()>& work)
{
    int fds[2];
    if (pipe (fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0)
    {
        close (fds[0]);
        rusage before {}, after {};
        getrusage (RUSAGE_SELF, &before);
        MemoryRun run;
        run.result = work();
        getrusage (RUSAGE_SELF, &after);
        run.peakGrowth = (int64_t) (after.ru_maxrss - before.ru_maxrss) * 1024;
        [[maybe_unused]] const auto written = write (fds[1], &run, sizeof (run));
        _exit (0);
    }
    close (fds[1]);
    MemoryRun run;
    if (child < 0 || read (fds[0], &run, sizeof (run)) != (ssize_t) sizeof (run))
        run = {};
    close (fds[0]);
    if (child > 0)
        waitpid (child, nullptr, 0);
    return run;
}
} // namespace strumvex::test
