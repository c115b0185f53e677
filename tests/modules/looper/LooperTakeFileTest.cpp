// The take file alone: bytes in, take out, and the same bytes back.
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/looper/LooperTakeFile.h"
#include "modules/looper/StackAllocator.h"
#include "settings/ByteBuffer.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace strumvex::LiveTracks
{
namespace
{
// A take to write: notes with their own arrays, and the two lanes.
struct Take
{
    explicit Take (size_t arenaBytes = 1 << 20) : arena (arenaBytes) {}

    // Each entry takes 14 floats or 56 bytes of the arena: pitch, level and 12 partials. Neither
    // the arena nor the 64 note slots are checked here, so callers must stay within both.
    void addNote (int start, const std::vector<float>& pitches, float level, float partial)
    {
        const int count = (int) pitches.size();
        LooperNote n;
        n.start = start;
        n.count = count;
        n.pitch = arena.AllocateFloats ((size_t) count);
        n.level = arena.AllocateFloats ((size_t) count);
        n.partials = arena.AllocateFloats ((size_t) count * 12);
        for (int j = 0; j < count; ++j)
        {
            n.pitch[j] = pitches[(size_t) j];
            // The level rises by 1 per entry, so entries that change places would be noticed.
            n.level[j] = level + (float) j;
            // Partials lie together per entry, at j * 12 + k. Slot 0 stays zero, and the others
            // fall off as partial / k.
            for (int k = 0; k < 12; ++k)
                n.partials[j * 12 + k] = k == 0 ? 0.0f : partial / (float) k;
        }
        notes[(size_t) count_++] = n;
    }

    std::vector<uint8_t> write (int length) const
    {
        ByteBuffer out;
        WriteTakeFile (out, notes.data(), count_, length, laneA.data(), laneB.data());
        // The bytes are copied out because the buffer is gone when the function returns.
        return std::vector<uint8_t> (out.data, out.data + out.size);
    }

    // The size is separate from the vector so that a test can offer only the first part of a
    // complete file.
    TakeFileStatus read (const std::vector<uint8_t>& bytes, size_t size)
    {
        return ReadTakeFile (bytes.data(), size, arena, notes.data(), (int) notes.size(), count_, laneA.data(), laneB.data());
    }
    TakeFileStatus read (const std::vector<uint8_t>& bytes) { return read (bytes, bytes.size()); }

    ByteVector::StackAllocator arena;
    std::array<LooperNote, 64> notes {};
    int count_ = 0;
    std::array<float, kLaneSize> laneA {}, laneB {};
};

void FillSample (Take& t)
{
    t.addNote (3, { 60.0f, 60.25f, 61.5f }, 80.0f, 0.5f);
    // A start before the loop, a level above those of the first note and silent partials, to cover
    // the less usual values.
    t.addNote (-2, { 45.0f }, 300.0f, 0.0f);
    t.laneA[0] = 1.0f;
    t.laneA[2] = 0.2f;
    t.laneB[5] = 0.5f;
}

std::vector<uint8_t> SampleBytes (int length)
{
    Take t;
    FillSample (t);
    return t.write (length);
}

// Overwrites one 32-bit field, low byte first as the file stores it. The four bytes must already
// exist.
void PutU32 (std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (uint8_t) (v >> (8 * i));
}
} // namespace

TEST (LooperTakeFile, ReadsBackWhatItWroteAndWritesTheSameBytes)
{
    const auto bytes = SampleBytes (6);
    // version, count; note 1: 8 + 3 x 26; note 2: 8 + 26; two lanes of 6
    EXPECT_EQ (bytes.size(), 8u + 86u + 34u + 2u * 10u);

    Take loaded;
    ASSERT_EQ (loaded.read (bytes), TakeFileStatus::ok);
    ASSERT_EQ (loaded.count_, 2);
    EXPECT_EQ (loaded.notes[0].start, 3);
    EXPECT_EQ (loaded.notes[1].start, -2);
    EXPECT_FLOAT_EQ (loaded.notes[0].pitch[1], 60.25f);
    EXPECT_FLOAT_EQ (loaded.notes[0].level[2], 82.0f);
    // Partial 2 was 0.5 / 2 = 0.25, or -12.04 dB, and is stored as -12 dB. Rounding to whole
    // decibels is off by at most half a decibel, about 6 percent.
    EXPECT_NEAR (loaded.notes[0].partials[12 + 2], 0.25f, 0.25f * 0.06f); // whole decibels
    EXPECT_EQ (loaded.notes[1].partials[12 * 0 + 5], 0.0f);               // silence stays silence
    EXPECT_NEAR (loaded.laneA[2], 51.0f / 255.0f, 1e-6);
    // Lane values are stored in steps of 1/255: 0.5 is 127.5 steps and rounds up to 128, while the
    // 0.2 above is exactly 51.
    EXPECT_FLOAT_EQ (loaded.laneB[5], 128.0f / 255.0f);
    // What was read is already rounded, so writing it must not round it any further.
    EXPECT_EQ (loaded.write (6), bytes);
}

TEST (LooperTakeFile, LaneCountsNeverReachPastTheLanes)
{
    const auto bytes = SampleBytes (50000);
    Take loaded;
    ASSERT_EQ (loaded.read (bytes), TakeFileStatus::ok);
    // The length of 50000 goes beyond the lanes, so each count is cut to kLaneSize and the writer
    // does not read past the arrays.
    EXPECT_EQ (bytes.size(), 8u + 86u + 34u + 2u * (4u + (size_t) kLaneSize));
}

TEST (LooperTakeFile, ValuesBeyondTheFieldsSaturate)
{
    // The 16-bit fields hold 0..655.35: a larger level is stored as 655.35, a negative pitch as 0.
    Take t;
    t.addNote (1, { -3.0f }, 900.0f, 0.0f);
    t.notes[0].pitch[0] = std::nanf ("");
    Take loaded;
    ASSERT_EQ (loaded.read (t.write (1)), TakeFileStatus::ok);
    EXPECT_FLOAT_EQ (loaded.notes[0].level[0], 655.35f);
    // A pitch that is not a number has no place in the field and is stored as 0.
    EXPECT_EQ (loaded.notes[0].pitch[0], 0.0f);
}

TEST (LooperTakeFile, OtherVersionsAreReportedApart)
{
    auto bytes = SampleBytes (4);
    PutU32 (bytes, 0, 2);
    Take loaded;
    // Kept apart from malformed because the caller reacts differently: another version refuses the
    // whole state, while a damaged file is only reported.
    EXPECT_EQ (loaded.read (bytes), TakeFileStatus::wrongVersion);
}

TEST (LooperTakeFile, AFileCutAnywhereButAtALaneBoundaryIsRefusedWhole)
{
    const auto bytes = SampleBytes (6);
    // The notes end at byte 128 and lane A at 138. A file may stop at either point, and the lanes
    // that follow are then simply absent.
    const size_t notesEnd = 8 + 86 + 34, laneAEnd = notesEnd + 10;
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        Take loaded;
        // A marker value: if it is still there after a refused read, the lanes were not touched
        // before the error was found.
        loaded.laneA[0] = 0.7f;
        const auto status = loaded.read (bytes, cut);
        if (cut == notesEnd || cut == laneAEnd)
        {
            EXPECT_EQ (status, TakeFileStatus::ok) << "cut at " << cut;
            continue;
        }
        EXPECT_EQ (status, TakeFileStatus::malformed) << "cut at " << cut;
        EXPECT_EQ (loaded.count_, 0) << "cut at " << cut;
        // Notes read before the cut must give their space back, or each damaged file would use up
        // some of the arena.
        EXPECT_EQ (loaded.arena.Used(), 0u) << "cut at " << cut;
        EXPECT_EQ (loaded.laneA[0], 0.7f) << "cut at " << cut;
    }
}

TEST (LooperTakeFile, HugeCountsAreRefused)
{
    const auto good = SampleBytes (6);
    const size_t notesEnd = 8 + 86 + 34;
    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Byte 4 holds the note count and byte 12 the entry count of the first note, after its start
    // at 8. The count 2^31 turns negative as a signed int, and sizes computed from such counts
    // could overflow.
    const Case cases[] = {
        { "note count 2^32-1", 4, 0xffffffffu },
        { "entry count 2^32-1", 12, 0xffffffffu },
        { "entry count 2^31", 12, 0x80000000u },
        { "lane A count 2^32-1", notesEnd, 0xffffffffu },
        { "lane B count 2^32-1", notesEnd + 10, 0xffffffffu },
    };
    for (const auto& c : cases)
    {
        auto bytes = good;
        PutU32 (bytes, c.at, c.value);
        Take loaded;
        EXPECT_EQ (loaded.read (bytes), TakeFileStatus::malformed) << c.what;
        EXPECT_EQ (loaded.count_, 0) << c.what;
    }

    // A lane longer than the lanes are, even with all its bytes present.
    Take t;
    auto bytes = t.write (0);
    // Without notes the count of lane A follows directly at byte 8.
    PutU32 (bytes, 8, (uint32_t) kLaneSize + 1);
    bytes.resize (8 + 4 + kLaneSize + 1, 7);
    Take loaded;
    EXPECT_EQ (loaded.read (bytes), TakeFileStatus::malformed);
    PutU32 (bytes, 8, (uint32_t) kLaneSize);
    // One byte less fits the lane exactly. The file then ends after lane A, which is allowed, and
    // the last filler byte lands in the lane's last slot.
    bytes.resize (8 + 4 + kLaneSize);
    EXPECT_EQ (loaded.read (bytes), TakeFileStatus::ok);
    EXPECT_FLOAT_EQ (loaded.laneA[kLaneSize - 1], 7.0f / 255.0f);
}

TEST (LooperTakeFile, NotesTheArenaCannotHoldAreSkippedWithTheirData)
{
    Take t;
    t.addNote (1, std::vector<float> (100, 50.0f), 10.0f, 0.1f);
    t.addNote (2, { 70.0f }, 10.0f, 0.1f);
    const auto bytes = t.write (3);
    // Room for the short note only: more than 56 bytes, fewer than 56 x 100.
    Take small (1000);
    ASSERT_EQ (small.read (bytes), TakeFileStatus::ok);
    ASSERT_EQ (small.count_, 1);
    // The long note's 100 entries must be stepped over in the file although they are not kept.
    // Otherwise the short note would be read from the middle of them.
    EXPECT_EQ (small.notes[0].start, 2);
    EXPECT_FLOAT_EQ (small.notes[0].pitch[0], 70.0f);
}

TEST (LooperTakeFile, PartialsAreStoredPartialByPartial)
{
    // The fixture script stores 10 k + j for partial k of entry j.
    juce::MemoryBlock block;
    ASSERT_TRUE (juce::File (STRUMVEX_FIXTURES_DIR "/looper/partial-order.bin").loadFileAsData (block));
    const std::vector<uint8_t> bytes ((const uint8_t*) block.getData(), (const uint8_t*) block.getData() + block.getSize());
    Take loaded;
    ASSERT_EQ (loaded.read (bytes), TakeFileStatus::ok);
    ASSERT_EQ (loaded.count_, 1);
    const LooperNote& n = loaded.notes[0];
    ASSERT_EQ (n.count, 3);
    EXPECT_EQ (n.start, 12);
    EXPECT_FLOAT_EQ (n.pitch[1], 60.5f);
    EXPECT_FLOAT_EQ (n.level[1], 50.25f);
    // The file holds all entries of one partial before the next: 10, 11, 12, then 20, 21, 22. Read
    // entry by entry, the second value would put 11 where partial 2 of entry 0 needs 20. A stored
    // value v stands for v - 100 dB, so 10 means -90 dB.
    for (int j = 0; j < 3; ++j)
        for (int k = 1; k <= 11; ++k)
            EXPECT_FLOAT_EQ (n.partials[j * 12 + k], DBToGain ((float) (10 * k + j - 100), -100.0f)) << "entry " << j << " partial " << k;
    EXPECT_FLOAT_EQ (loaded.laneA[1], 51.0f / 255.0f);
    EXPECT_FLOAT_EQ (loaded.laneB[3], 1.0f / 255.0f);
    // Written again, the same bytes.
    EXPECT_EQ (loaded.write (4), bytes);
}
} // namespace strumvex::LiveTracks
