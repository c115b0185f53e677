/*
 * Encodes a take's notes and two lanes into bytes and decodes them again. The layout is a version,
 * a note count, each note's start, entry count and 16-bit rows for pitch, level and 11 partials,
 * then both lanes as counted bytes. Reading makes two passes: the first only checks that all sizes
 * fit, the second fills the arena, the note list and the lanes. The second pass leans on the first
 * for its bounds, so a change to the layout must be made in the writer and in both passes.
 */
#include "modules/looper/LooperTakeFile.h"

#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/looper/StackAllocator.h"
#include "settings/ByteBuffer.h"

#include <algorithm>
#include <cmath>

namespace strumvex::LiveTracks
{
namespace
{
constexpr float kFloorDb = -100.0f;

// A cursor over bytes it does not own. U32 and Skip check the bounds and leave the position alone
// on failure; U16BE and U8 do not check, so the caller must have proved that the bytes are there.
class Reader
{
public:
    Reader (const uint8_t* d, size_t n) : data (d), size (n) {}

    size_t Remaining() const { return size - at; }
    // Takes 64 bits so that a size computed from a file's count can be compared without being cut
    // down first.
    bool Has (uint64_t bytes) const { return bytes <= Remaining(); }
    bool Skip (uint64_t bytes)
    {
        if (! Has (bytes))
            return false;
        at += (size_t) bytes;
        return true;
    }
    bool U32 (uint32_t& v)
    {
        if (! Has (4))
            return false;
        v = (uint32_t) data[at] | (uint32_t) data[at + 1] << 8 | (uint32_t) data[at + 2] << 16 | (uint32_t) data[at + 3] << 24;
        at += 4;
        return true;
    }
    // Only after Has.
    int U16BE()
    {
        const int v = (int) data[at] << 8 | (int) data[at + 1];
        at += 2;
        return v;
    }
    int U8() { return data[at++]; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

int Quantise (double value)
{
    // NaN and negative infinity become 0, positive infinity 65535.
    if (! std::isfinite (value))
        return value > 0.0 ? 65535 : 0;
    // Rounds halves up. The clamp works on the double, because converting one outside int's range
    // is undefined.
    return (int) std::clamp (std::floor (value + 0.5), -1.0, 65536.0);
}

// The lanes after the notes: absent, or a count and its bytes, for A and then B.
bool CheckLanes (Reader& r)
{
    // Data may end before either lane, but a cut-off count or a lane longer than kLaneSize fails
    // the file.
    for (int lane = 0; lane < 2 && r.Remaining() > 0; ++lane)
    {
        uint32_t count = 0;
        if (! r.U32 (count) || count > (uint32_t) kLaneSize || ! r.Skip (count))
            return false;
    }
    return true;
}

// Relies on CheckLanes having accepted the same bytes, hence the unchecked reads. Lane entries
// past the stored count keep their old values.
void ReadLanes (Reader& r, float* laneA, float* laneB)
{
    float* lanes[2] { laneA, laneB };
    for (int lane = 0; lane < 2 && r.Remaining() > 0; ++lane)
    {
        uint32_t count = 0;
        r.U32 (count);
        for (uint32_t i = 0; i < count; ++i)
            lanes[lane][i] = (float) r.U8() / 255.0f;
    }
}
} // namespace

void WriteTakeFile (ByteBuffer& out, const LooperNote* notes, int noteCount, int length, const float* laneA,
                    const float* laneB)
{
    out.WriteUInt32 (kTakeFileVersion);
    out.WriteUInt32 ((uint32_t) std::max (noteCount, 0));
    for (int n = 0; n < noteCount; ++n)
    {
        const LooperNote& note = notes[n];
        const int count = std::max (note.count, 0);
        out.WriteInt32 (note.start);
        out.WriteUInt32 ((uint32_t) count);
        // Pitch and level are kept in hundredths: 60.25 is stored as 6025.
        for (int j = 0; j < count; ++j)
            out.WriteUInt16BE (Quantise ((double) note.pitch[j] * 100.0));
        for (int j = 0; j < count; ++j)
            out.WriteUInt16BE (Quantise ((double) note.level[j] * 100.0));
        // Partials are stored in whole decibels above the floor, so gain 1 becomes 100 and silence
        // 0. The rows run partial by partial, whereas memory holds 12 floats per entry; the unused
        // float 0 is not written.
        for (int k = 1; k < LooperNote::kPartialFloats; ++k)
            for (int j = 0; j < count; ++j)
                out.WriteUInt16BE (std::max (0, Quantise ((double) GainToDB (note.PartialEntry (j)[k], kFloorDb) + 100.0)));
    }
    const int laneCount = std::clamp (length, 0, kLaneSize);
    for (const float* lane : { laneA, laneB })
    {
        out.WriteUInt32 ((uint32_t) laneCount);
        // A lane value of 0.5 becomes 128 and reads back as about 0.502.
        for (int i = 0; i < laneCount; ++i)
            out.WriteByte ((uint8_t) std::clamp (Quantise ((double) lane[i] * 255.0), 0, 255));
    }
}

// Appends to `notes` from the incoming noteCount on, so the caller resets it for a fresh take. Any
// status but ok leaves the arena, notes and lanes untouched. The arrays of the notes read belong
// to the arena.
TakeFileStatus ReadTakeFile (const uint8_t* data, size_t size, ByteVector::StackAllocator& arena, LooperNote* notes,
                             int capacity, int& noteCount, float* laneA, float* laneB)
{
    // First pass: the whole file must hold together before anything is taken from it.
    Reader check (data, size);
    uint32_t version = 0, numNotes = 0;
    if (! check.U32 (version))
        return TakeFileStatus::malformed;
    if (version != kTakeFileVersion)
        return TakeFileStatus::wrongVersion;
    if (! check.U32 (numNotes))
        return TakeFileStatus::malformed;
    for (uint32_t n = 0; n < numNotes; ++n)
    {
        uint32_t start = 0, count = 0;
        // An entry takes 26 bytes: 2 for pitch, 2 for level and 22 for 11 partials. The 64-bit
        // product matters, as a count of 200 million would wrap in 32 bits.
        if (! check.U32 (start) || ! check.U32 (count) || ! check.Skip ((uint64_t) count * 26u))
            return TakeFileStatus::malformed;
    }
    if (! CheckLanes (check))
        return TakeFileStatus::malformed;

    Reader r (data, size);
    // Steps over the version and note count, already read in the first pass.
    r.Skip (8);
    for (uint32_t n = 0; n < numNotes; ++n)
    {
        uint32_t start = 0, count = 0;
        r.U32 (start);
        r.U32 (count);
        // Empty notes, and notes beyond the list's capacity or the arena's space, are dropped
        // while the rest of the file is still read.
        const bool fits = count > 0 && noteCount < capacity && arena.Available() > kNoteEntryBytes * (size_t) count;
        LooperNote note;
        if (fits)
        {
            note.pitch = arena.AllocateFloats (count);
            note.level = arena.AllocateFloats (count);
            // 48 bytes are the 12 floats of one entry.
            note.partials = static_cast<float*> (arena.Allocate ((size_t) count * 48u));
        }
        if (note.pitch == nullptr || note.level == nullptr || note.partials == nullptr)
        {
            // The dropped note's data must still be passed over, or the next header would be read
            // from the middle of it.
            r.Skip ((uint64_t) count * 26u);
            continue;
        }
        // The cast restores a negative start, which the writer stored as a signed value.
        note.start = (int32_t) start;
        note.count = (int32_t) count;
        for (uint32_t j = 0; j < count; ++j)
            note.pitch[j] = (float) r.U16BE() / 100.0f;
        for (uint32_t j = 0; j < count; ++j)
            note.level[j] = (float) r.U16BE() / 100.0f;
        for (uint32_t j = 0; j < count; ++j)
            note.partials[j * LooperNote::kPartialFloats] = 0.0f;
        for (int k = 1; k < LooperNote::kPartialFloats; ++k)
            for (uint32_t j = 0; j < count; ++j)
            {
                const int stored = r.U16BE();
                // 0 is read as true silence instead of the floor's gain; 100 gives 0 dB, which is
                // gain 1.
                note.partials[j * LooperNote::kPartialFloats + (uint32_t) k] =
                    stored == 0 ? 0.0f : DBToGain ((float) (stored - 100), kFloorDb);
            }
        notes[noteCount++] = note;
    }
    ReadLanes (r, laneA, laneB);
    return TakeFileStatus::ok;
}
} // namespace strumvex::LiveTracks
