/*
 * Checks decodeXz against fixture files, damaged copies of them and random input. The decoder is
 * called in two passes: with a null output it only reports the decoded size, and with a buffer it
 * writes the data. decodeBoth joins the passes the way most tests need them and also checks that
 * they agree on the size. Some tests call decodeXz directly, to see a single pass refuse or to
 * give it a buffer of a chosen size.
 */
#include "settings/XzDecoder.h"

#include "common/TestSupport.h"
#include <gtest/gtest.h>
#include <optional>
#include <random>

namespace strumvex
{
namespace
{
const uint8_t* bytes (const std::string& s) { return reinterpret_cast<const uint8_t*> (s.data()); }

// Both passes, as the file loader runs them; nullopt when either fails.
std::optional<std::string> decodeBoth (const std::string& packed)
{
    uint32_t size = 0;
    if (! decodeXz (bytes (packed), uint32_t (packed.size()), nullptr, size))
        return std::nullopt;
    std::string out (size, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    uint32_t length = size;
    if (! decodeXz (bytes (packed), uint32_t (packed.size()), reinterpret_cast<uint8_t*> (out.data()), length))
        return std::nullopt;
    EXPECT_EQ (length, size) << "the sizing and decoding passes disagree";
    out.resize (length);
    return out;
}

std::string xzFixture (const char* name) { return test::readFixture (juce::String ("settings/xz/") + name); }

// The same bytes the fixture script makes with its perl generator.
std::string lcgBytes (size_t count, int64_t seed)
{
    std::string s;
    int64_t x = seed;
    for (size_t i = 0; i < count; ++i)
    {
        // The mask keeps x below 2^31, so the product fits in 64 bits; a 32-bit seed fits too.
        // Seed 99 gives x = 1873839200, whose bits 16 to 23 make the first byte, 0xB0.
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF;
        // The low bits of such a generator repeat after short periods, so the byte is taken from
        // higher up.
        s.push_back (char ((x >> 16) & 0xFF));
    }
    return s;
}
} // namespace

TEST (XzDecoder, DecodesFixturesByteExact)
{
    struct Case
    {
        const char* packed;
        const char* original;
        size_t originalSize = std::string::npos; // a prefix of the original file
    };
    const Case cases[] = {
        { "text-check-none.xz", "text.txt" },
        { "text-crc32.xz", "text.txt" },
        { "text-crc64.xz", "text.txt" },
        { "text-sha256.xz", "text.txt" },
        { "text-preset0.xz", "text.txt" },
        { "text-preset9e.xz", "text.txt" },
        { "text-blocks.xz", "text.txt" },
        { "text-sized.xz", "text.txt" },
        { "noise.xz", "noise.bin" },
        { "noise123-sha256.xz", "noise.bin", 123 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.packed);
        const auto packed = xzFixture (c.packed);
        // The default size, npos, makes substr keep the whole file; noise123 is compared with the
        // first 123 bytes only.
        const auto original = xzFixture (c.original).substr (0, c.originalSize);
        ASSERT_FALSE (packed.empty());
        const auto decoded = decodeBoth (packed);
        ASSERT_TRUE (decoded.has_value());
        EXPECT_EQ (*decoded, original);

        // One byte too little room fails, and reports only whole chunks.
        std::string out (original.size() - 1, '\0');
        uint32_t length = uint32_t (out.size());
        EXPECT_FALSE (decodeXz (bytes (packed), uint32_t (packed.size()), reinterpret_cast<uint8_t*> (out.data()), length));
        EXPECT_LT (length, original.size());
    }
}

TEST (XzDecoder, DecodesSeveralChunksOfOneBlock)
{
    // The 1000-byte block is repeated 3145 times and then cut after 728 bytes to reach 3 MiB. An
    // LZMA2 chunk holds at most 2 MiB of output, so this data needs more than one.
    const std::string block = lcgBytes (1000, 99);
    std::string expected;
    while (expected.size() < 3u * 1024 * 1024)
        expected += block;
    expected.resize (3u * 1024 * 1024);

    const auto decoded = decodeBoth (xzFixture ("repeat-3mib.xz"));
    ASSERT_TRUE (decoded.has_value());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    EXPECT_TRUE (*decoded == expected);
}

TEST (XzDecoder, EmptyStreamDecodesToNothing)
{
    const auto decoded = decodeBoth (xzFixture ("empty.xz"));
    // Success with no bytes is not the same as failure: the optional must hold a value, and that
    // value is empty.
    ASSERT_TRUE (decoded.has_value());
    EXPECT_TRUE (decoded->empty());
}

TEST (XzDecoder, RefusesOtherLiteralSettingsAndFilters)
{
    for (const char* name : { "text-lc0.xz", "text-lp1.xz", "text-pb0.xz", "noise-delta.xz" })
    {
        SCOPED_TRACE (name);
        const auto packed = xzFixture (name);
        // An empty input is refused as well, so without this check a fixture that read as empty
        // would let the test pass for the wrong reason.
        ASSERT_FALSE (packed.empty());
        uint32_t size = 0;
        // The sizing pass must already refuse, before a caller allocates anything for the output.
        EXPECT_FALSE (decodeXz (bytes (packed), uint32_t (packed.size()), nullptr, size));
        EXPECT_FALSE (decodeBoth (packed).has_value());
    }
}

TEST (XzDecoder, EveryTruncationFails)
{
    for (const char* name : { "text-crc64.xz", "empty.xz", "text-blocks.xz" })
    {
        const auto packed = xzFixture (name);
        // Runs over every proper prefix, from no bytes at all to one byte short of the file.
        for (size_t cut = 0; cut < packed.size(); ++cut)
        {
            SCOPED_TRACE (std::string (name) + " cut at " + std::to_string (cut));
            // An exact-size copy, so that the sanitizer sees any read past the end.
            std::vector<uint8_t> head (packed.begin(), packed.begin() + std::ptrdiff_t (cut));
            uint32_t size = 0;
            EXPECT_FALSE (decodeXz (head.data(), uint32_t (head.size()), nullptr, size));
            // The decoding pass is tried on its own with a fixed buffer, since decodeBoth would
            // stop at the failed sizing pass and never reach it.
            std::vector<uint8_t> out (4096);
            uint32_t length = uint32_t (out.size());
            EXPECT_FALSE (decodeXz (head.data(), uint32_t (head.size()), out.data(), length));
        }
    }
}

TEST (XzDecoder, EverySingleBitFlipIsDetected)
{
    // Headers, index and footer carry CRC32s and the data carries its check, so no flipped bit
    // may pass unnoticed when the file is decoded.
    for (const char* name : { "text-crc32.xz", "text-crc64.xz", "text-sha256.xz", "text-sized.xz" })
    {
        // text-check-none.xz is not in the list: it carries no check over its data, so a flipped
        // bit there could go unseen.
        const auto packed = xzFixture (name);
        for (size_t i = 0; i < packed.size(); ++i)
            for (int b = 0; b < 8; ++b)
            {
                auto damaged = packed;
                damaged[i] = char (damaged[i] ^ (1 << b));
                EXPECT_FALSE (decodeBoth (damaged).has_value()) << name << " byte " << i << " bit " << b;
            }
    }
}

TEST (XzDecoder, TrailingBytesMustBeStreamPadding)
{
    // Stream padding is made of zero bytes in multiples of four, so eight are accepted and three
    // are not.
    const auto packed = xzFixture ("text-crc64.xz");
    EXPECT_TRUE (decodeBoth (packed + std::string (8, '\0')).has_value());
    EXPECT_FALSE (decodeBoth (packed + std::string (3, '\0')).has_value());
    EXPECT_FALSE (decodeBoth (packed + "\1\0\0\0").has_value());
}

TEST (XzDecoder, RandomAndMutatedInputNeverCrashes)
{
    // The fixed seed lets a failing round be repeated.
    std::mt19937 rng (20261216);
    std::vector<std::string> seeds;
    for (const char* name : { "text-crc64.xz", "text-sized.xz", "noise.xz", "text-blocks.xz", "empty.xz" })
        seeds.push_back (xzFixture (name));

    for (int round = 0; round < 3000; ++round)
    {
        std::string input = seeds[size_t (rng()) % seeds.size()];
        const int edits = 1 + int (rng() % 4);
        // Erasing or cutting can empty the input, and the remainder by its size below would then
        // divide by zero.
        for (int e = 0; e < edits && ! input.empty(); ++e)
        {
            const size_t at = rng() % input.size();
            switch (rng() % 4)
            {
                case 0: input[at] = char (rng()); break;
                case 1: input.erase (at, 1 + rng() % 8); break;
                case 2: input.insert (at, 1, char (rng())); break;
                default: input.resize (at); break;
            }
        }
        // These rounds, 300 of the 3000, throw away the edits made above.
        if (round % 10 == 0) // now and then pure noise behind a valid stream header
            input = seeds[0].substr (0, 12) + lcgBytes (rng() % 200, int64_t (rng()));

        std::vector<uint8_t> exact (input.begin(), input.end());
        uint32_t size = 0;
        const bool sized = decodeXz (exact.data(), uint32_t (exact.size()), nullptr, size);
        // Refusing a damaged input is a good outcome; only accepted sizes are followed further.
        if (! sized)
            continue;
        // Stops the test before a size above the limit is allocated.
        ASSERT_LE (size, kXzMaxDecodedSize);
        std::vector<uint8_t> out (size);
        uint32_t length = size;
        // Decoding may still fail after the sizing pass succeeded. Only when it succeeds must the
        // two lengths agree.
        if (decodeXz (exact.data(), uint32_t (exact.size()), out.data(), length))
            EXPECT_EQ (length, size);
    }
}
} // namespace strumvex
