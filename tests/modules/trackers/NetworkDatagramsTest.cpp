// The note and audio datagrams: the bytes each layout gives, and decoding that takes only datagrams
// whose length, kind and marks agree (foreign, truncated and garbled bytes are refused without reading
// past them).
#include "modules/trackers/NetworkDatagrams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
using namespace datagram;

// Id, age and pitch differ from voice to voice, so a decoded record can be traced to its source:
// voice 2 has id 5002, age 3 and pitch 42.25. The remainder by 6 keeps string indices within 0 to
// 5 even for 16 voices.
OstinelFrame FrameOf (int voices)
{
    OstinelFrame frame;
    for (int v = 0; v < voices; ++v)
    {
        OstinelFrame::Voice voice (5000 + v, 40 + v, 40.25f + (float) v, 80.0f, 0.4f, false, v % 6);
        voice.age = 1 + v;
        for (int k = 0; k < kNumPartials; ++k)
            voice.partials[k].frequency = 100.0 * (k + 1);
        frame.voices[frame.numVoices++] = voice;
    }
    return frame;
}
} // namespace

// Full scale is 32000. Clamping comes first, so 1.5 and 1.0e30 both give 32000 and never overflow
// the integer. Truncation goes toward zero: -0.99999 scales to -31999.68 and becomes -31999, while
// -0.00002 scales to -0.64 and becomes 0. Not-a-number has no place in the range and gives 0.
TEST (NetworkDatagrams, SamplesAreScaledClampedThenTruncated)
{
    // clang-format off
    const std::pair<float, int> cases[] { { 1.0f, 32000 },  { 1.5f, 32000 },   { -1.5f, -32000 }, { -0.00002f, 0 },
                                          { 0.5f, 16000 },  { -0.99999f, -31999 }, { 1.0e30f, 32000 },
                                          { std::numeric_limits<float>::quiet_NaN(), 0 },
                                          { -std::numeric_limits<float>::infinity(), -32000 } };
    // clang-format on
    for (const auto& [x, s] : cases)
        EXPECT_EQ (EncodeSample (x), s) << x;
}

TEST (NetworkDatagrams, AudioLengthsByLayoutAndTheirSamples)
{
    uint8_t bytes[kMaxBytes];
    AudioBus bus;
    bus.sampleCount = 128;
    std::fill_n (bus.MakeMono().samples, 128, 1.0f);
    // The length is 8 header bytes plus 2 bytes for each of 128 samples per channel: 264 for one
    // channel, 520 for two and 1544 for six.
    ASSERT_EQ (EncodeAudioDatagram (bus, 7, bytes, kMaxBytes), 264);
    EXPECT_EQ (bytes[0], 1);
    EXPECT_EQ (bytes[4], 7);
    float decoded[6][kSamples];
    ASSERT_EQ (DecodeAudioDatagram (bytes, 264, decoded), 1);
    EXPECT_EQ (decoded[0][127], 1.0f);

    // The same bus changes layout here and keeps its sampleCount. -0.25 scales to exactly -8000,
    // so it comes back without rounding error.
    StereoBlock& stereo = bus.MakeStereo();
    stereo.right[3] = -0.25f;
    EXPECT_EQ (EncodeAudioDatagram (bus, 1, bytes, kMaxBytes), 520);
    ASSERT_EQ (DecodeAudioDatagram (bytes, 520, decoded), 2);
    EXPECT_EQ (decoded[1][3], -0.25f);

    HexAudioBlock& strings = bus.MakeStrings();
    strings.Channel (5)[9] = 0.5f;
    strings.Channel (6)[9] = 0.75f; // not carried
    EXPECT_EQ (EncodeAudioDatagram (bus, 1, bytes, kMaxBytes), 1544);
    ASSERT_EQ (DecodeAudioDatagram (bytes, 1544, decoded), 6);
    EXPECT_EQ (decoded[5][9], 0.5f);

    // One byte less than needed gives 0 rather than a shortened datagram. A block of 64 samples is
    // refused too, as the layout has a fixed 128.
    EXPECT_EQ (EncodeAudioDatagram (bus, 1, bytes, 1543), 0);
    bus.sampleCount = 64;
    EXPECT_EQ (EncodeAudioDatagram (bus, 1, bytes, kMaxBytes), 0);
}

TEST (NetworkDatagrams, NoteLengthsAndTheVoiceRecords)
{
    uint8_t bytes[kMaxBytes];
    const OstinelFrame empty;
    ASSERT_EQ (EncodeNoteDatagram (empty, 0x01020304u, bytes, kMaxBytes), 8);
    // The head is the kind 8, two marks of 42, the record count, then the sender time with its
    // lowest byte first.
    const uint8_t head[8] { 8, 42, 42, 0, 4, 3, 2, 1 };
    EXPECT_EQ (std::memcmp (bytes, head, 8), 0);
    // Each record adds 112 bytes, so 13 voices give 8 + 1456 = 1464. The six-channel audio length,
    // 1544, falls between 13 and 14 records, so these counts check that a note datagram is not
    // taken for audio.
    for (const auto& [voices, length] : { std::pair { 13, 1464 }, std::pair { 14, 1576 }, std::pair { 16, 1800 } })
    {
        EXPECT_EQ (EncodeNoteDatagram (FrameOf (voices), 1, bytes, kMaxBytes), length);
        EXPECT_EQ (AudioChannelsOfLength (length), 0);
    }

    const OstinelFrame frame = FrameOf (3);
    const int length = EncodeNoteDatagram (frame, 99, bytes, kMaxBytes);
    Notes notes;
    ASSERT_TRUE (DecodeNoteDatagram (bytes, length, notes));
    EXPECT_EQ (notes.senderTime, 99u);
    ASSERT_EQ (notes.count, 3);
    EXPECT_EQ (notes.records[2].id, 5002);
    EXPECT_EQ (notes.records[2].age, 3);
    EXPECT_EQ (notes.records[2].stringIndex, 2);
    EXPECT_EQ (notes.records[2].pitch, 42.25f);
    EXPECT_EQ (notes.records[2].level, 80.0f);
    EXPECT_EQ (notes.records[2].brightness, 0.4f);
    float partial;
    // The offset skips the 8-byte head, one record of 112 and the 24 bytes before the partials,
    // then ten partials of 8 bytes. That reaches the last partial of voice 1, as 24 + 8 * 11 =
    // 112. Copying avoids reading a float from an address that may be unaligned.
    std::memcpy (&partial, bytes + 8 + 112 + 24 + 8 * 10, 4);
    EXPECT_EQ (partial, 1100.0f);
}

TEST (NetworkDatagrams, ForeignTruncatedAndGarbledDatagramsAreRefused)
{
    uint8_t note[kMaxBytes];
    const int noteLength = EncodeNoteDatagram (FrameOf (3), 5, note, kMaxBytes);
    uint8_t audio[kMaxBytes];
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeStereo();
    const int audioLength = EncodeAudioDatagram (bus, 5, audio, kMaxBytes);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The entries for wrong kind and wrong mark begin as intact copies and are spoiled below by
    // index, so the order of this list matters.
    std::vector<Case> notes {
        { "empty", {} },
        { "header only, cut", std::vector<uint8_t> (note, note + 5) },
        { "wrong kind", std::vector<uint8_t> (note, note + noteLength) },
        { "a count beyond the records", std::vector<uint8_t> (note, note + noteLength - 112) },
        { "a record cut short", std::vector<uint8_t> (note, note + noteLength - 1) },
        { "wrong mark", std::vector<uint8_t> (note, note + noteLength) },
        { "seventeen records", std::vector<uint8_t> (8 + 17 * 112, 0) },
    };
    notes[2].bytes[0] = 9;
    notes[5].bytes[2] = 43;
    // Kind, marks and count agree with the length of 8 + 17 * 112 bytes, which leaves the limit on
    // records as the ground for refusal.
    notes[6].bytes[0] = 8;
    notes[6].bytes[1] = notes[6].bytes[2] = 42;
    notes[6].bytes[3] = 17;
    for (const auto& c : notes)
    {
        Notes decoded;
        // An empty vector may hand over a null pointer with size 0, so the length has to be
        // checked before a byte is read.
        EXPECT_FALSE (DecodeNoteDatagram (c.bytes.data(), (int) c.bytes.size(), decoded)) << c.what;
        EXPECT_EQ (decoded.count, 0) << c.what;
    }

    std::vector<Case> audios {
        { "wrong kind byte", std::vector<uint8_t> (audio, audio + audioLength) },
        { "wrong mark", std::vector<uint8_t> (audio, audio + audioLength) },
        { "one byte short", std::vector<uint8_t> (audio, audio + audioLength - 1) },
        { "a note length", std::vector<uint8_t> (note, note + noteLength) },
    };
    // 6 is a valid kind by itself, but this datagram has the stereo length of 520, and the two
    // must agree. Byte 3 is a mark in audio datagrams, whereas note datagrams keep their count
    // there.
    audios[0].bytes[0] = 6;
    audios[1].bytes[3] = 0;
    for (const auto& c : audios)
    {
        float decoded[6][kSamples];
        EXPECT_EQ (DecodeAudioDatagram (c.bytes.data(), (int) c.bytes.size(), decoded), 0) << c.what;
    }
}

TEST (NetworkDatagrams, RecordsThatAreNotNumbersAreLeftOut)
{
    uint8_t bytes[kMaxBytes];
    const int length = EncodeNoteDatagram (FrameOf (4), 5, bytes, kMaxBytes);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Record r starts at 8 + r * 112, with the string index at byte 8, the pitch at 12 and the
    // level at 16. Three records are each spoiled in a different field.
    std::memcpy (bytes + 8 + 0 * 112 + 12, &nan, 4); // pitch
    std::memcpy (bytes + 8 + 1 * 112 + 16, &inf, 4); // level
    const int32_t badString = 9;
    std::memcpy (bytes + 8 + 2 * 112 + 8, &badString, 4);
    Notes notes;
    ASSERT_TRUE (DecodeNoteDatagram (bytes, length, notes));
    // A bad record costs only itself: decoding still succeeds, and the fourth voice moves up to
    // index 0.
    ASSERT_EQ (notes.count, 1);
    EXPECT_EQ (notes.records[0].id, 5003);
}

TEST (NetworkDatagrams, SeededRandomBytesNeverDecodeBeyondTheirLength)
{
    // The fixed seed repeats the same bytes on every run, so a failure can be reproduced.
    std::mt19937 random (20261217);
    for (int round = 0; round < 2000; ++round)
    {
        const int lengths[] { 0, 1, 7, 8, 120, 264, 520, 1544, 1800, 2048 };
        // Every third round takes any size from 0 to 2048; the others pick from the table, which
        // holds the exact audio lengths and note lengths such as 120, one record.
        const int size = round % 3 == 0 ? (int) (random() % 2049) : lengths[random() % 10];
        std::vector<uint8_t> bytes ((size_t) size);
        for (auto& b : bytes)
            b = (uint8_t) random();
        if (size >= 4 && round % 2 == 0)
        {
            // Valid heads with random bodies reach the record checks.
            // clang-format off
            bytes[0] = size == 264 ? 1 : size == 520 ? 2 : size == 1544 ? 6 : 8;
            // clang-format on
            bytes[1] = bytes[2] = 42;
            // The division drops a remainder: size 300 gives a count of 2 with 68 bytes left over,
            // while 120 gives exactly 1. At 2048 the count is 18, more than the 16 records of the
            // longest note datagram above.
            bytes[3] = size >= 8 && bytes[0] == 8 ? (uint8_t) ((size - 8) / 112) : 42;
        }
        Notes notes;
        if (DecodeNoteDatagram (bytes.data(), size, notes))
        {
            // Records left out make the count smaller than the head's, so the length is an upper
            // bound here and not an exact match.
            ASSERT_LE (8 + 112 * notes.count, size);
            for (int r = 0; r < notes.count; ++r)
                ASSERT_TRUE (std::isfinite (notes.records[r].pitch));
        }
        float audio[6][kSamples];
        const int channels = DecodeAudioDatagram (bytes.data(), size, audio);
        if (channels > 0)
            ASSERT_EQ (size, AudioLength (channels));
    }
}
} // namespace strumvex
