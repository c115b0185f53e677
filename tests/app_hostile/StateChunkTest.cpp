// The parameter values after a state chunk's patch archive, read from well-formed, damaged and
// foreign frames (in the address build, a read past the chunk fails the run).
#include "HostileChunks.h"
#include "app/StateChunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace strumvex
{
namespace
{
// The read-back test joins one call's result with a frame and takes the size from another call, so
// each call has to give an archive of the same length.
std::string archive() { return test::ArchiveChunk ("Saved.patch", "\"Saved\" : Patch\n{\n}"); }

// Shifting the value out from its low byte gives the same order on any host: 0x184D2A5E becomes 5E
// 2A 4D 18.
std::string littleEndian32 (uint32_t v)
{
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back ((char) ((v >> shift) & 0xff));
    return out;
}

std::string floatBytes (float value)
{
    // The bit pattern is copied rather than converted, so a NaN can be written too; 0.5f is
    // 0x3F000000 and goes out as 00 00 00 3F.
    uint32_t word;
    std::memcpy (&word, &value, sizeof (word));
    return littleEndian32 (word);
}

// A skippable frame of the given magic around the payload.
std::string skippable (uint32_t magic, const std::string& payload)
{
    // The length field counts the payload alone, without the 8 bytes of magic and length before
    // it.
    return littleEndian32 (magic) + littleEndian32 ((uint32_t) payload.size()) + payload;
}

// The count is written as given, not taken from values, so a case can claim more values than it
// holds. Version and count take one byte each, which puts the first value at payload offset 6.
std::string parametersPayload (int version, int count, const std::vector<float>& values, const std::string& after = {})
{
    std::string payload = "SVPV";
    payload.push_back ((char) version);
    payload.push_back ((char) count);
    for (float v : values)
        payload += floatBytes (v);
    return payload + after;
}
} // namespace

TEST (StateChunk, ParametersWrittenAfterTheArchiveAreReadBack)
{
    // All values lie within 0 to 1, so clamping leaves them alone and the exact comparison below
    // holds even for 0.1f.
    const float values[kStateParameterCount] = { 0.0f, 0.1f, 0.5f, 0.0f, 0.0f, 0.0f, 0.25f, 0.9f, 1.0f };
    const auto frame = StateParametersFrame (values, kStateParameterCount);
    // The joined string is a temporary that lives until the end of this statement, so its pointer
    // is good only during the call.
    const auto chunk = ReadStateChunk ((archive() + frame).data(), (int) (archive().size() + frame.size()));
    ASSERT_EQ (chunk.form, StateChunk::Form::archive);
    ASSERT_EQ (chunk.parameterCount, kStateParameterCount);
    for (int k = 0; k < kStateParameterCount; ++k)
        EXPECT_EQ (chunk.parameters[(size_t) k], values[k]) << k;
    // A zstd reader passes over the frame: the archive opens as it does without it.
    const auto whole = archive() + frame;
    EXPECT_NE (OpenArchiveFromZstdMemory (reinterpret_cast<const uint8_t*> (whole.data()), whole.size()), nullptr);
}

TEST (StateChunk, DamagedOrForeignParameterFramesGiveWhatTheyHoldAndNoMore)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto ours = [] (const std::string& payload) { return skippable (0x184D2A5E, payload); };
    // Two cases turn on sizes. With a count of 9 and two values the payload is 6 + 8 = 14 bytes,
    // so only two values can be read. The frame cut to 18 bytes still holds its 8-byte header, the
    // 6 bytes before the values and one whole value, yet nothing is expected from it, because its
    // declared 14 bytes run past the chunk.
    const struct
    {
        std::string after; // what follows the archive
        // Its size is also the parameter count the case expects.
        std::vector<float> expected;
        const char* what;
    } cases[] = {
        { "", {}, "no frame: a chunk written before the values were stored" },
        { ours (parametersPayload (1, 2, { 0.5f, 0.25f })), { 0.5f, 0.25f }, "two values" },
        { ours (parametersPayload (2, 2, { 0.5f, 0.25f }, "later fields")), { 0.5f, 0.25f }, "a later version's additions pass by" },
        { ours (parametersPayload (1, 12, std::vector<float> (12, 0.5f))), std::vector<float> (9, 0.5f), "more values than parameters" },
        { ours (parametersPayload (1, 9, { 0.5f, 0.25f })), { 0.5f, 0.25f }, "a count above the values the frame holds" },
        { ours (parametersPayload (1, 3, { 0.5f, nan, 0.25f })), { 0.5f }, "a value that is no number ends the values" },
        { ours (parametersPayload (1, 2, { -3.0f, 7.0f })), { 0.0f, 1.0f }, "values outside 0 to 1 are clamped" },
        { ours (parametersPayload (0, 2, { 0.5f, 0.25f })), {}, "version 0 is none of ours" },
        { ours ("SVPX" + std::string ("\x01\x01", 2) + floatBytes (0.5f)), {}, "another tag" },
        { ours (parametersPayload (1, 2, { 0.5f, 0.25f })).substr (0, 18), {}, "a frame cut short" },
        // clang-format off
        { skippable (0x184D2A50, "someone else's") + ours (parametersPayload (1, 1, { 0.75f })), { 0.75f },
          "after a foreign skippable frame" },
        // clang-format on
        { "garbage" + ours (parametersPayload (1, 1, { 0.75f })), {}, "after bytes that are no frame" },
        { littleEndian32 (0x184D2A5E) + littleEndian32 (0xFFFFFFFF) + "SVPV", {}, "a length past the chunk" },
    };
    const auto packed = archive();
    for (const auto& c : cases)
    {
        const auto bytes = packed + c.after;
        const auto chunk = ReadStateChunk (bytes.data(), (int) bytes.size());
        ASSERT_EQ (chunk.form, StateChunk::Form::archive) << c.what;
        EXPECT_EQ (chunk.archiveSize, (int) packed.size()) << c.what << ": the archive ends where its frame ends";
        // A wrong count ends the test here, before the loop could index values that were not read.
        ASSERT_EQ (chunk.parameterCount, (int) c.expected.size()) << c.what;
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ (chunk.parameters[k], c.expected[k]) << c.what << ", value " << k;
    }
    // Random bytes, or an archive cut short, are an archive form without values, the whole chunk its archive.
    const auto noise = test::HostileChunks (packed).front().bytes;
    // Without its last byte the archive's frame is incomplete, so there is no frame end to report
    // and the expected size is all the bytes given.
    const auto cut = packed.substr (0, packed.size() - 1);
    for (const auto& bytes : { noise, cut })
    {
        const auto chunk = ReadStateChunk (bytes.data(), (int) bytes.size());
        EXPECT_EQ (chunk.parameterCount, 0);
        EXPECT_EQ (chunk.archiveSize, (int) bytes.size());
    }
}
} // namespace strumvex
