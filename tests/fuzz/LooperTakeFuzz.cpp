// The looper's take file as a patch hands it over: read into a fresh take; what reads must write and
// read back to the same notes, and nothing may read past the data.
#include "modules/looper/LooperTakeFile.h"
#include "modules/looper/StackAllocator.h"
#include "settings/ByteBuffer.h"

#include "FuzzCheck.h"

#include <array>
#include <memory>

namespace
{
struct Take
{
    strumvex::ByteVector::StackAllocator arena { 1 << 20 };
    std::array<strumvex::LooperNote, 256> notes {};
    int count = 0;
    std::unique_ptr<float[]> laneA { new float[strumvex::LiveTracks::kLaneSize] {} };
    std::unique_ptr<float[]> laneB { new float[strumvex::LiveTracks::kLaneSize] {} };

    strumvex::LiveTracks::TakeFileStatus read (const uint8_t* data, size_t size)
    {
        return strumvex::LiveTracks::ReadTakeFile (data, size, arena, notes.data(), (int) notes.size(), count,
                                                   laneA.get(), laneB.get());
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace strumvex::LiveTracks;
    Take first;
    const auto status = first.read (data, size);
    if (status != TakeFileStatus::ok)
    {
        FUZZ_CHECK (first.count == 0 && first.arena.Used() == 0);
        return 0;
    }
    strumvex::ByteBuffer again;
    WriteTakeFile (again, first.notes.data(), first.count, kLaneSize, first.laneA.get(), first.laneB.get());
    Take second;
    FUZZ_CHECK (second.read (again.data, (size_t) again.size) == TakeFileStatus::ok);
    FUZZ_CHECK (second.count == first.count);
    for (int i = 0; i < first.count; ++i)
        FUZZ_CHECK (second.notes[(size_t) i].count == first.notes[(size_t) i].count
                    && second.notes[(size_t) i].start == first.notes[(size_t) i].start);
    return 0;
}
