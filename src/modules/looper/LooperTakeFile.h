#pragma once
// The looper's take file ("looper <host>.bin"): bytes in, take out, and back. All integers are
// little-endian except the 16-bit values, which are high byte first:
//
//   u32 version (1), u32 note count,
//   per note: i32 start, u32 count, count x u16 pitch x 100, count x u16 level x 100,
//             11 x count x u16 partial dB + 100 (partial by partial: all of partial 1, then partial 2...),
//   u32 lane A count, lane A bytes (value x 255), u32 lane B count, lane B bytes.
//
// The lanes are optional at the end of the data. A file is read only when all of it is well formed:
// every count fits the bytes that remain and no lane is longer than kLaneSize. Not for the audio thread.
#include "modules/looper/LooperNote.h"

#include <cstddef>
#include <cstdint>

namespace strumvex
{
class ByteBuffer;
namespace ByteVector
{
class StackAllocator;
}

namespace LiveTracks
{
inline constexpr uint32_t kTakeFileVersion = 1;
inline constexpr int kLaneSize = 20000;
// Arena bytes one note entry takes: pitch, level and 12 partial floats.
inline constexpr size_t kNoteEntryBytes = 56;

enum class TakeFileStatus
{
    ok,
    wrongVersion, // a readable version field other than 1
    malformed     // too short for a field, or a lane longer than kLaneSize
};

// Appends the take file of notes and lanes; each lane count is min(length, kLaneSize).
void WriteTakeFile (ByteBuffer& out, const LooperNote* notes, int noteCount, int length, const float* laneA,
                    const float* laneB);

// Checks the whole file, then reads it. Notes go into the arena and the note array (up to capacity);
// a note the arena or the array cannot hold is skipped, notes without entries are not added. Lane
// values go to laneA and laneB (kLaneSize floats each) from index 0. On any status but ok nothing
// was written.
TakeFileStatus ReadTakeFile (const uint8_t* data, size_t size, ByteVector::StackAllocator& arena, LooperNote* notes,
                             int capacity, int& noteCount, float* laneA, float* laneB);
} // namespace LiveTracks
} // namespace strumvex
